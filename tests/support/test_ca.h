#pragma once

// A certification authority for tests: GOST keys and signatures through OpenSSL's GOST engine,
// certificates with any subject (every ASN.1 string type, multi-valued RDNs) and extensions,
// certificates for given PKCS#10 requests, PKCS#7 bundles and PEM/Base64 texts.

#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::test {

using Der = std::vector<unsigned char>;

enum class StringType { utf8, printable, numeric, ia5, bmp, teletex };

struct NameEntry {
    std::string oid;   // dotted
    std::string value; // UTF-8; BMP values are written as UCS-2, teletex ones byte for byte
    StringType type = StringType::utf8;
    bool joinPrevious = false; // in the same RDN as the entry before it
};

enum class GostKey { gost2001, gost2012_256, gost2012_512 };

struct CertExtension {
    std::string oid; // dotted
    bool critical = false;
    Der value; // the DER that extnValue wraps
};

struct CertSpec {
    std::vector<NameEntry> subject;     // for a request: empty takes the request's subject
    Der serial{0x01};                   // big-endian, as the INTEGER's content octets
    std::time_t notBefore = 1767225600; // 2026-01-01 00:00:00 UTC
    std::time_t notAfter = 1798761600;  // 2027-01-01 00:00:00 UTC
    // Extensions in OpenSSL's configuration notation ("keyUsage", "critical,digitalSignature"),
    // made with this CA as issuer; then the raw ones, in the order given.
    std::vector<std::pair<std::string, std::string>> extensions;
    std::vector<CertExtension> rawExtensions;
    GostKey key = GostKey::gost2012_256;
};

class TestCa {
public:
    // A self-signed GOST 2012 CA with basic constraints, key identifiers and key usage.
    explicit TestCa(std::vector<NameEntry> subject = {{"2.5.4.6", "RU", StringType::printable},
                                                      {"2.5.4.10", "Тестовый УЦ"},
                                                      {"2.5.4.3", "Тестовый УЦ"}});
    TestCa(TestCa&&) noexcept;
    TestCa& operator=(TestCa&&) noexcept;
    ~TestCa();

    const Der& certificate() const;

    // A certificate for a fresh key of spec.key, signed by this CA.
    Der issue(const CertSpec& spec) const;
    // A certificate for the key of a DER PKCS#10 request; nothing when it cannot be read.
    std::optional<Der> signRequest(std::span<const unsigned char> requestDer,
                                   const CertSpec& spec) const;
    // A CA below this one.
    TestCa subordinate(std::vector<NameEntry> subject) const;

private:
    struct State;
    explicit TestCa(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The DER of a distinguished name made of these entries.
Der nameDer(const std::vector<NameEntry>& entries);
// A degenerate PKCS#7 signed message (no signers) holding the certificates in this order.
Der pkcs7Of(const std::vector<Der>& certificates);
// Standard Base64 in lines of lineLength characters joined by lineBreak, with no frame.
std::string base64Of(std::span<const unsigned char> bytes, std::size_t lineLength = 64,
                     const std::string& lineBreak = "\n");
// A PEM certificate block ending in a line break.
std::string pemOf(std::span<const unsigned char> der, const std::string& lineBreak = "\n");

} // namespace orvane::test
