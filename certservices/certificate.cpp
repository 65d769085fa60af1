#include "certservices/certificate.h"

#include "certservices/asn1_util.h"
#include "core/openssl_owners.h"

#include <climits>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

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

// Every "-----BEGIN CERTIFICATE-----" block, whatever text, blank lines or CR LF surround it.
std::vector<Certificate> pemCertificates(std::span<const unsigned char> bytes) {
    std::vector<Certificate> out;
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return out;
    }
    BioOwner bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) {
        return out;
    }
    // A damaged block is passed over, so the blocks after it are still read; the loop ends when
    // no further frame line is found or nothing more is consumed.
    while (BIO_pending(bio.get()) > 0) {
        const auto before = BIO_pending(bio.get());
        X509Owner x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (x509) {
            if (auto certificate = fromX509(*x509)) {
                out.push_back(std::move(*certificate));
            }
            continue;
        }
        const bool noMoreFrames = ERR_GET_REASON(ERR_peek_last_error()) == PEM_R_NO_START_LINE;
        ERR_clear_error();
        if (noMoreFrames || BIO_pending(bio.get()) >= before) {
            break;
        }
    }
    ERR_clear_error();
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
    if (auto all = pkcs7Certificates(bytes); !all.empty()) {
        return std::move(all.back());
    }
    if (auto one = derOrBase64(bytes)) {
        return one;
    }
    if (auto pem = pemCertificates(bytes); !pem.empty()) {
        return std::move(pem.front());
    }
    return fixedFrameCut(bytes);
}

std::vector<Certificate> certificatesFromFileBytes(std::span<const unsigned char> bytes) {
    if (auto all = pkcs7Certificates(bytes); !all.empty()) {
        return all;
    }
    if (auto pem = pemCertificates(bytes); !pem.empty()) {
        return pem;
    }
    // No PKCS#7 message and no PEM block: only the single-certificate forms are left.
    auto one = derOrBase64(bytes);
    if (!one) {
        one = fixedFrameCut(bytes);
    }
    std::vector<Certificate> out;
    if (one) {
        out.push_back(std::move(*one));
    }
    return out;
}

} // namespace orvane
