#include "certservices/certificate.h"

#include "certservices/asn1_util.h"
#include "core/openssl_owners.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string_view>

namespace orvane {

namespace {

std::optional<std::time_t> timeOf(const ASN1_TIME* time) {
    std::tm broken{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1) {
        return std::nullopt;
    }
    return timegm(&broken);
}

// The INTEGER's content octets as they are encoded, reversed: the sign byte of a serial such as
// 00 80 stays, as the certificate stores it.
std::optional<Bytes> serialOf(const ASN1_INTEGER* serial) {
    auto der = derOf(i2d_ASN1_INTEGER, serial);
    if (!der) {
        return std::nullopt;
    }
    auto content = asn1Content(*der);
    if (!content) {
        return std::nullopt;
    }
    return Bytes(content->rbegin(), content->rend());
}

} // namespace

struct Certificate::Data {
    long version = 0;
    Bytes serial;
    std::string signatureOid;
    Bytes issuer;
    Bytes subject;
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;
    PublicKeyInfo key;
    std::vector<CertificateExtension> extensions;
    Bytes der;
};

namespace {

std::optional<Bytes> nameDer(const X509_NAME* name) {
    return derOf(i2d_X509_NAME, name);
}

bool readFields(Certificate::Data& fields, const X509& x509) {
    fields.version = X509_get_version(&x509);
    auto serial = serialOf(X509_get0_serialNumber(&x509));
    auto issuer = nameDer(X509_get_issuer_name(&x509));
    auto subject = nameDer(X509_get_subject_name(&x509));
    auto from = timeOf(X509_get0_notBefore(&x509));
    auto to = timeOf(X509_get0_notAfter(&x509));
    if (!serial || !issuer || !subject || !from || !to) {
        return false;
    }
    fields.serial = std::move(*serial);
    fields.issuer = std::move(*issuer);
    fields.subject = std::move(*subject);
    fields.notBefore = *from;
    fields.notAfter = *to;

    const X509_ALGOR* signature = nullptr;
    X509_get0_signature(nullptr, &signature, &x509);
    const ASN1_OBJECT* signatureOid = nullptr;
    X509_ALGOR_get0(&signatureOid, nullptr, nullptr, signature);
    fields.signatureOid = oidText(signatureOid);

    X509_PUBKEY* publicKey = X509_get_X509_PUBKEY(&x509);
    ASN1_OBJECT* keyOid = nullptr;
    const unsigned char* bits = nullptr;
    int bitsLength = 0;
    X509_ALGOR* keyAlgorithm = nullptr;
    if (publicKey == nullptr ||
        X509_PUBKEY_get0_param(&keyOid, &bits, &bitsLength, &keyAlgorithm, publicKey) != 1) {
        return false;
    }
    fields.key.algorithmOid = oidText(keyOid);
    if (bits != nullptr && bitsLength > 0) {
        fields.key.keyBits.assign(bits, bits + bitsLength);
    }
    int parameterType = V_ASN1_UNDEF;
    const void* parameter = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameter, keyAlgorithm);
    if (parameterType != V_ASN1_UNDEF) {
        Asn1TypeOwner any(ASN1_TYPE_new());
        if (any && ASN1_TYPE_set1(any.get(), parameterType, parameter) == 1) {
            if (auto parameterDer = derOf(i2d_ASN1_TYPE, any.get())) {
                fields.key.parameters = std::move(*parameterDer);
            }
        }
    }

    const int count = X509_get_ext_count(&x509);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* raw = X509_get_ext(&x509, i);
        const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(raw);
        CertificateExtension extension;
        extension.oid = oidText(X509_EXTENSION_get_object(raw));
        extension.critical = X509_EXTENSION_get_critical(raw) != 0;
        if (value != nullptr && ASN1_STRING_length(value) > 0) {
            const unsigned char* bytes = ASN1_STRING_get0_data(value);
            extension.value.assign(bytes, bytes + ASN1_STRING_length(value));
        }
        fields.extensions.push_back(std::move(extension));
    }
    return true;
}

std::optional<Certificate> fromX509(const X509& x509);

} // namespace

Certificate::Certificate(std::unique_ptr<Data> data) : data_(std::move(data)) {}
Certificate::Certificate(Certificate&&) noexcept = default;
Certificate& Certificate::operator=(Certificate&&) noexcept = default;
Certificate::~Certificate() = default;

std::optional<Certificate> Certificate::fromDer(std::span<const unsigned char> der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
        return std::nullopt;
    }
    const unsigned char* end = der.data();
    X509Owner x509(d2i_X509(nullptr, &end, static_cast<long>(der.size())));
    if (!x509) {
        ERR_clear_error();
        return std::nullopt;
    }
    auto data = std::make_unique<Data>();
    if (!readFields(*data, *x509)) {
        ERR_clear_error();
        return std::nullopt;
    }
    data->der.assign(der.data(), end);
    return Certificate(std::move(data));
}

long Certificate::version() const {
    return data_->version;
}
const Bytes& Certificate::serialNumber() const {
    return data_->serial;
}
const std::string& Certificate::signatureAlgorithmOid() const {
    return data_->signatureOid;
}
const Bytes& Certificate::issuerName() const {
    return data_->issuer;
}
const Bytes& Certificate::subjectName() const {
    return data_->subject;
}
std::time_t Certificate::notBefore() const {
    return data_->notBefore;
}
std::time_t Certificate::notAfter() const {
    return data_->notAfter;
}
const PublicKeyInfo& Certificate::publicKey() const {
    return data_->key;
}
const std::vector<CertificateExtension>& Certificate::extensions() const {
    return data_->extensions;
}
const Bytes& Certificate::der() const {
    return data_->der;
}

namespace {

std::optional<Certificate> fromX509(const X509& x509) {
    auto der = derOf(i2d_X509, &x509);
    if (!der) {
        return std::nullopt;
    }
    return Certificate::fromDer(*der);
}

// The certificates of a PKCS#7 signed message in the order the message holds them.
std::vector<Certificate> pkcs7Certificates(std::span<const unsigned char> bytes) {
    std::vector<Certificate> out;
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX)) {
        return out;
    }
    const unsigned char* cursor = bytes.data();
    Pkcs7Owner message(d2i_PKCS7(nullptr, &cursor, static_cast<long>(bytes.size())));
    if (!message || !PKCS7_type_is_signed(message.get()) || message->d.sign == nullptr) {
        ERR_clear_error();
        return out;
    }
    const STACK_OF(X509)* certs = message->d.sign->cert;
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        if (auto certificate = fromX509(*sk_X509_value(certs, i))) {
            out.push_back(std::move(*certificate));
        }
    }
    return out;
}

std::string_view textOf(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The decoded bodies of every PEM block under one of labels, in file order, whatever text, blank
// lines or CR LF surround them. A block whose END line is missing ends where the next BEGIN line
// starts, so it hides nothing after it; it gives no body.
std::vector<Bytes> pemBodies(std::span<const unsigned char> bytes,
                             std::initializer_list<std::string_view> labels) {
    constexpr std::string_view dashes = "-----";
    constexpr std::string_view begin = "-----BEGIN ";
    constexpr std::string_view end = "-----END ";
    const std::string_view text = textOf(bytes);
    std::vector<Bytes> bodies;
    std::size_t at = text.find(begin);
    while (at != std::string_view::npos) {
        const std::size_t labelAt = at + begin.size();
        const std::size_t next = text.find(begin, labelAt);
        // Every search stays inside this block, so a file of broken blocks is read in one pass.
        const std::string_view block =
            text.substr(labelAt, next == std::string_view::npos ? text.npos : next - labelAt);
        at = next;
        const std::size_t labelEnd = block.find(dashes);
        if (labelEnd == std::string_view::npos) {
            continue;
        }
        const std::string_view label = block.substr(0, labelEnd);
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) {
            continue;
        }
        const std::size_t bodyAt = labelEnd + dashes.size();
        const std::string endLine = std::string(end) + std::string(label) + std::string(dashes);
        const std::size_t endAt = block.find(endLine, bodyAt);
        if (endAt != std::string_view::npos) {
            bodies.push_back(
                decodeBase64Leniently(bytes.subspan(labelAt + bodyAt, endAt - bodyAt)));
        }
    }
    return bodies;
}

// Every certificate of PKCS#7 messages in PEM blocks.
std::vector<Certificate> pemPkcs7Certificates(std::span<const unsigned char> bytes) {
    std::vector<Certificate> out;
    for (const Bytes& body : pemBodies(bytes, {"PKCS7", "PKCS #7 SIGNED DATA"})) {
        for (Certificate& certificate : pkcs7Certificates(body)) {
            out.push_back(std::move(certificate));
        }
    }
    return out;
}

// Every certificate block of a PEM file; a damaged block is passed over, the blocks after it are
// still read.
std::vector<Certificate> pemCertificates(std::span<const unsigned char> bytes) {
    std::vector<Certificate> out;
    for (const Bytes& body : pemBodies(bytes, {"CERTIFICATE", "X509 CERTIFICATE"})) {
        if (auto certificate = Certificate::fromDer(body)) {
            out.push_back(std::move(*certificate));
        }
    }
    return out;
}

std::optional<Certificate> fixedFrameCut(std::span<const unsigned char> bytes) {
    constexpr std::size_t beginLine = 27; // "-----BEGIN CERTIFICATE-----"
    constexpr std::size_t endLine = 25;   // "-----END CERTIFICATE-----"
    if (bytes.size() <= beginLine + endLine) {
        return std::nullopt;
    }
    return Certificate::fromDer(
        decodeBase64Leniently(bytes.subspan(beginLine, bytes.size() - beginLine - endLine)));
}

// One certificate as DER, or as the Base64 of its DER.
std::optional<Certificate> derOrBase64(std::span<const unsigned char> bytes) {
    if (auto der = Certificate::fromDer(bytes)) {
        return der;
    }
    return Certificate::fromDer(decodeBase64Leniently(bytes));
}

} // namespace

Bytes decodeBase64Leniently(std::span<const unsigned char> text) {
    Bytes out;
    out.reserve(text.size() / 4 * 3 + 2);
    unsigned group = 0;
    int held = 0;
    for (unsigned char byte : text) {
        if (byte == 0 && held == 0) {
            break;
        }
        unsigned sextet = 0;
        if (byte >= 'A' && byte <= 'Z') {
            sextet = static_cast<unsigned>(byte - 'A');
        } else if (byte >= 'a' && byte <= 'z') {
            sextet = static_cast<unsigned>(byte - 'a') + 26;
        } else if (byte >= '0' && byte <= '9') {
            sextet = static_cast<unsigned>(byte - '0') + 52;
        } else if (byte == '+') {
            sextet = 62;
        } else if (byte == '/') {
            sextet = 63;
        } else {
            continue;
        }
        group = (group << 6) | sextet;
        if (++held == 4) {
            out.push_back(static_cast<unsigned char>(group >> 16));
            out.push_back(static_cast<unsigned char>(group >> 8));
            out.push_back(static_cast<unsigned char>(group));
            group = 0;
            held = 0;
        }
    }
    if (held == 3) {
        out.push_back(static_cast<unsigned char>(group >> 10));
        out.push_back(static_cast<unsigned char>(group >> 2));
    } else if (held == 2) {
        out.push_back(static_cast<unsigned char>(group >> 4));
    }
    return out;
}

std::optional<Certificate> certificateFromFileBytes(std::span<const unsigned char> bytes) {
    std::vector<Certificate> all = certificatesFromFileBytes(bytes);
    if (all.empty()) {
        return std::nullopt;
    }
    return std::move(all[holderIndex(all)]);
}

std::vector<Certificate> certificatesFromFileBytes(std::span<const unsigned char> bytes) {
    if (auto all = pkcs7Certificates(bytes); !all.empty()) {
        return all;
    }
    if (auto all = pemPkcs7Certificates(bytes); !all.empty()) {
        return all;
    }
    if (auto pem = pemCertificates(bytes); !pem.empty()) {
        return pem;
    }
    // No PKCS#7 message and no PEM block: only the single-certificate forms are left, and a
    // message in bare Base64.
    auto one = derOrBase64(bytes);
    if (!one) {
        if (auto all = pkcs7Certificates(decodeBase64Leniently(bytes)); !all.empty()) {
            return all;
        }
        one = fixedFrameCut(bytes);
    }
    std::vector<Certificate> out;
    if (one) {
        out.push_back(std::move(*one));
    }
    return out;
}

bool hasCaConstraint(const Certificate& certificate) {
    for (const CertificateExtension& extension : certificate.extensions()) {
        if (extension.oid != "2.5.29.19" ||
            extension.value.size() > static_cast<std::size_t>(LONG_MAX)) {
            continue;
        }
        const unsigned char* cursor = extension.value.data();
        const BasicConstraintsOwner constraints(
            d2i_BASIC_CONSTRAINTS(nullptr, &cursor, static_cast<long>(extension.value.size())));
        ERR_clear_error();
        return constraints && constraints->ca != 0;
    }
    return false;
}

std::size_t holderIndex(std::span<const Certificate> certificates) {
    const auto issuesAnother = [&](std::size_t i) {
        for (std::size_t j = 0; j < certificates.size(); ++j) {
            if (j != i && certificates[j].issuerName() == certificates[i].subjectName()) {
                return true;
            }
        }
        return false;
    };
    // The set of a PKCS#7 message has no order: what decides is who issued whom.
    for (std::size_t i = certificates.size(); i-- > 0;) {
        if (!hasCaConstraint(certificates[i]) && !issuesAnother(i)) {
            return i;
        }
    }
    return certificates.empty() ? 0 : certificates.size() - 1;
}

} // namespace orvane
