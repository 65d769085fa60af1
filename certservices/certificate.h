#pragma once

// One X.509 certificate, read from the bytes of a file in any of the forms that certification
// authorities hand out. No OpenSSL type shows here: callers see bytes, texts and times.

#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane {

using Bytes = std::vector<unsigned char>;

struct PublicKeyInfo {
    std::string algorithmOid;
    Bytes parameters; // the DER of the algorithm parameters; empty when absent
    Bytes keyBits;    // the content of the subjectPublicKey bit string
};

struct CertificateExtension {
    std::string oid;
    bool critical = false;
    Bytes value; // the content of the extnValue octet string
};

// Move-only owner of one parsed certificate.
class Certificate {
public:
    // Nothing when the bytes do not begin with a certificate that can be read whole.
    static std::optional<Certificate> fromDer(std::span<const unsigned char> der);

    Certificate(Certificate&&) noexcept;
    Certificate& operator=(Certificate&&) noexcept;
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
    ~Certificate();

    // The stored version number: 2 for a version 3 certificate.
    long version() const;
    // The content octets of the serial number INTEGER, least significant byte first.
    const Bytes& serialNumber() const;
    const std::string& signatureAlgorithmOid() const;
    // The DER of the issuer and subject names, for the name texts of name_text.h.
    const Bytes& issuerName() const;
    const Bytes& subjectName() const;
    std::time_t notBefore() const;
    std::time_t notAfter() const;
    const PublicKeyInfo& publicKey() const;
    const std::vector<CertificateExtension>& extensions() const;
    // The certificate's own encoding, byte for byte as it was read.
    const Bytes& der() const;

    struct Data; // defined where the certificate is parsed

private:
    explicit Certificate(std::unique_ptr<Data> data);
    std::unique_ptr<Data> data_;
};

// The holder's certificate of a file (holderIndex of certificatesFromFileBytes); nothing when
// the file holds no certificate.
std::optional<Certificate> certificateFromFileBytes(std::span<const unsigned char> bytes);

// Every certificate of a file in file order: all of a PKCS#7 message (DER, PEM "PKCS7" or bare
// Base64) or of a PEM file, else the one certificate of DER, Base64 or the fixed PEM frame cut.
std::vector<Certificate> certificatesFromFileBytes(std::span<const unsigned char> bytes);

// Whether the certificate's basic constraints say it belongs to a certification authority.
bool hasCaConstraint(const Certificate& certificate);

// Which of a file's certificates is the holder's: the last that issued none of the others and
// is no authority's; the last of all when every one is. 0 for none.
std::size_t holderIndex(std::span<const Certificate> certificates);

// The program's own Base64 decoder: non-alphabet bytes are skipped, a trailing group of two or
// three characters gives one or two bytes, and a zero byte where a group would begin ends it.
// Never fails; the result is never longer than the input.
Bytes decodeBase64Leniently(std::span<const unsigned char> text);

} // namespace orvane
