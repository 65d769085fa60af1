#include "token/request_notation.h"

#include "core/text.h"

#include <array>
#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <utility>
#include <vector>

namespace orvane {

namespace {

constexpr std::string_view numericPrefix = "NUMERICSTRING:";
constexpr std::string_view utf8Prefix = "UTF8STRING:";
constexpr std::string_view utf8Extension = "ASN1:FORMAT:UTF8,UTF8String:";

using BitString = OsslOwner<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using KeyUsages = OsslOwner<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using OctetString = OsslOwner<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string_view> commaList(std::string_view text) {
    std::vector<std::string_view> items;
    while (true) {
        const std::size_t comma = text.find(',');
        items.push_back(trimmed(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(comma + 1);
    }
}

// The value in exactly the string type of the mask; OpenSSL refuses what the type cannot hold.
Asn1String typedString(std::string_view utf8, unsigned long mask) {
    if (utf8.empty() || utf8.size() > 65536) {
        return nullptr;
    }
    ASN1_STRING* out = nullptr;
    const int type = ASN1_mbstring_copy(&out, reinterpret_cast<const unsigned char*>(utf8.data()),
                                        static_cast<int>(utf8.size()), MBSTRING_UTF8, mask);
    Asn1String owned(out);
    return type > 0 ? std::move(owned) : nullptr;
}

X509Extension keyUsage(std::string_view value) {
    static constexpr std::array<std::pair<std::string_view, int>, 10> bits{{
        {"digitalSignature", 0},
        {"nonRepudiation", 1},
        {"contentCommitment", 1},
        {"keyEncipherment", 2},
        {"dataEncipherment", 3},
        {"keyAgreement", 4},
        {"keyCertSign", 5},
        {"cRLSign", 6},
        {"encipherOnly", 7},
        {"decipherOnly", 8},
    }};
    const BitString usage(ASN1_BIT_STRING_new());
    if (!usage) {
        return nullptr;
    }
    for (std::string_view item : commaList(value)) {
        bool known = false;
        for (const auto& [name, bit] : bits) {
            if (item == name) {
                known = ASN1_BIT_STRING_set_bit(usage.get(), bit, 1) == 1;
            }
        }
        if (!known) {
            return nullptr;
        }
    }
    return X509Extension(
        static_cast<X509_EXTENSION*>(X509V3_EXT_i2d(NID_key_usage, 0, usage.get())));
}

X509Extension extendedKeyUsage(std::string_view value) {
    const KeyUsages usages(sk_ASN1_OBJECT_new_null());
    if (!usages) {
        return nullptr;
    }
    for (std::string_view item : commaList(value)) {
        Asn1Object object = dottedOid(item);
        if (!object || sk_ASN1_OBJECT_push(usages.get(), object.get()) <= 0) {
            return nullptr;
        }
        static_cast<void>(object.release());
    }
    return X509Extension(
        static_cast<X509_EXTENSION*>(X509V3_EXT_i2d(NID_ext_key_usage, 0, usages.get())));
}

X509Extension utf8TextExtension(std::string_view oid, std::string_view value) {
    const Asn1Object object = dottedOid(oid);
    if (!object || !startsWith(value, utf8Extension)) {
        return nullptr;
    }
    const Asn1String text = typedString(value.substr(utf8Extension.size()), B_ASN1_UTF8STRING);
    if (!text) {
        return nullptr;
    }
    const auto der = derOf(i2d_ASN1_UTF8STRING, text.get());
    const OctetString content(ASN1_OCTET_STRING_new());
    if (!der || !content ||
        ASN1_OCTET_STRING_set(content.get(), der->data(), static_cast<int>(der->size())) != 1) {
        return nullptr;
    }
    return X509Extension(X509_EXTENSION_create_by_OBJ(nullptr, object.get(), 0, content.get()));
}

} // namespace

Asn1Object dottedOid(std::string_view text) {
    if (text.empty() || text.size() > 100 ||
        text.find_first_not_of("0123456789.") != std::string_view::npos) {
        return nullptr;
    }
    const std::string copy(text);
    return Asn1Object(OBJ_txt2obj(copy.c_str(), 1));
}

std::string requestOidText(const ASN1_OBJECT* object) {
    std::array<char, 128> text{};
    const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        return "?";
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

Asn1String subjectValue(const ASN1_OBJECT* oid, std::string_view text) {
    unsigned long mask = B_ASN1_UTF8STRING;
    if (startsWith(text, numericPrefix)) {
        text.remove_prefix(numericPrefix.size());
        mask = B_ASN1_NUMERICSTRING;
    } else if (startsWith(text, utf8Prefix)) {
        text.remove_prefix(utf8Prefix.size());
    } else if (OBJ_obj2nid(oid) == NID_countryName) {
        mask = B_ASN1_PRINTABLESTRING;
    } else if (OBJ_obj2nid(oid) == NID_pkcs9_emailAddress) {
        mask = B_ASN1_IA5STRING;
    }
    return typedString(text, mask);
}

X509Extension extensionFromText(std::string_view name, std::string_view value) {
    if (name == "keyUsage") {
        return keyUsage(value);
    }
    if (name == "extendedKeyUsage") {
        return extendedKeyUsage(value);
    }
    return utf8TextExtension(name, value);
}

} // namespace orvane
