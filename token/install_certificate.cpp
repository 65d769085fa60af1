#include "token/install_certificate.h"

#include "certservices/name_text.h"
#include "core/form_fields.h"
#include "core/openssl_owners.h"
#include "core/text.h"
#include "token/request_content.h"

#include <openssl/asn1.h>
#include <vector>

namespace orvane {

namespace {

constexpr std::string_view innOid = "1.2.643.3.131.1.1";
constexpr std::string_view unstructuredNameOid = "1.2.840.113549.1.9.2";
constexpr std::string_view kppPrefix = "КПП=";

// The DER INTEGER of the serial number, as software that looks a certificate up by issuer and
// serial compares it.
Bytes serialNumberDer(const Certificate& certificate) {
    const Bytes& content = certificate.serialNumber(); // least significant byte first
    Bytes der{0x02};
    if (content.size() < 0x80) {
        der.push_back(static_cast<unsigned char>(content.size()));
    } else {
        Bytes length;
        for (std::size_t left = content.size(); left != 0; left >>= 8) {
            length.insert(length.begin(), static_cast<unsigned char>(left & 0xFF));
        }
        der.push_back(static_cast<unsigned char>(0x80 | length.size()));
        der.insert(der.end(), length.begin(), length.end());
    }
    der.insert(der.end(), content.rbegin(), content.rend());
    return der;
}

// The certificate object, attribute by attribute; every value points into this object.
struct CertificateObject {
    CertificateObject(const std::string& keyLabel, const Certificate& certificate)
        : id(toTokenUtf8(keyLabel)), issuer(certificate.issuerName()),
          serial(serialNumberDer(certificate)), subject(certificate.subjectName()),
          value(certificate.der()) {
        attributes = {{CKA_CLASS, &objectClass, sizeof objectClass},
                      {CKA_TOKEN, &onToken, sizeof onToken},
                      {CKA_PRIVATE, &isPrivate, sizeof isPrivate},
                      {CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType},
                      {CKA_LABEL, label.data(), label.size()},
                      {CKA_ID, id.data(), id.size()},
                      {CKA_ISSUER, issuer.data(), issuer.size()},
                      {CKA_SERIAL_NUMBER, serial.data(), serial.size()},
                      {CKA_SUBJECT, subject.data(), subject.size()},
                      {CKA_VALUE, value.data(), value.size()}};
    }
    CertificateObject(const CertificateObject&) = delete;
    CertificateObject& operator=(const CertificateObject&) = delete;

    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_BBOOL onToken = CK_TRUE;
    CK_BBOOL isPrivate = CK_FALSE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    std::string label = "Certificate";
    std::string id;
    Bytes issuer;
    Bytes serial;
    Bytes subject;
    Bytes value;
    std::vector<CK_ATTRIBUTE> attributes;
};

} // namespace

CK_RV createCertificateObject(const TokenSession& session, const std::string& keyLabel,
                              const Certificate& certificate) {
    CertificateObject object(keyLabel, certificate);
    CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
    return session.functions().C_CreateObject(session.handle(), object.attributes.data(),
                                              object.attributes.size(), &created);
}

std::string subjectValue(std::string_view subjectText, std::string_view oid) {
    const std::size_t at = subjectText.find(oid);
    if (at == std::string_view::npos) {
        return {};
    }
    // One character, the "=", follows the OID.
    std::size_t start = at + oid.size();
    if (start < subjectText.size()) {
        ++start;
        while (start < subjectText.size() && (subjectText[start] & 0xC0) == 0x80) {
            ++start;
        }
    }
    const std::string_view value = subjectText.substr(start);
    return std::string(value.substr(0, value.find(", ")));
}

std::string keyLabelSuffix(const Certificate& certificate) {
    const std::string subject = nameToText(certificate.subjectName(), NameForm::oidUnquoted);
    // In today's organisation certificates the key was named from the organisation's INN under
    // INNLE, while the INN attribute holds the holder's own.
    std::string inn = subjectValue(subject, innleOid);
    if (inn.empty()) {
        inn = subjectValue(subject, innOid);
    }
    if (inn.empty()) {
        return {};
    }
    if (charCount(inn) == 12 && startsWith(inn, "00")) {
        inn.erase(0, 2);
    }
    std::string kpp = subjectValue(subject, unstructuredNameOid);
    if (startsWith(kpp, kppPrefix)) {
        kpp.erase(0, kppPrefix.size());
    }
    return kpp.empty() ? inn : inn + "-" + kpp;
}

std::string keyLabelSuffix(std::span<const unsigned char> fileBytes) {
    const std::optional<Certificate> certificate = certificateFromFileBytes(fileBytes);
    return certificate ? keyLabelSuffix(*certificate) : std::string();
}

Bytes certificatePublicValue(const Certificate& certificate) {
    const Bytes& bits = certificate.publicKey().keyBits;
    const unsigned char* cursor = bits.data();
    const Asn1StringOwner point(
        d2i_ASN1_OCTET_STRING(nullptr, &cursor, static_cast<long>(bits.size())));
    if (!point || cursor != bits.data() + bits.size()) {
        return {};
    }
    const unsigned char* data = ASN1_STRING_get0_data(point.get());
    return Bytes(data, data + ASN1_STRING_length(point.get()));
}

} // namespace orvane
