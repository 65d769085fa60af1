#include "token/request_notation.h"

#include "core/text.h"

#include <algorithm>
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

// Far beyond any OID or value a request carries; a bound for what is encoded at all.
constexpr std::size_t oidLimit = 100;
constexpr std::size_t valueLimit = 65536;

std::vector<std::string> commaList(std::string_view text) {
    std::vector<std::string> items;
    while (true) {
        const std::size_t comma = text.find(',');
        items.push_back(trimBlanks(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(comma + 1);
    }
}

// The value in exactly the string type of the mask; OpenSSL refuses what the type cannot hold.
Notation<Asn1StringOwner> typedString(std::string_view utf8, unsigned long mask) {
    if (utf8.size() > valueLimit) {
        return unexpected(NotationFailure::valueTooLong);
    }
    ASN1_STRING* out = nullptr;
    const int type = ASN1_mbstring_copy(&out, reinterpret_cast<const unsigned char*>(utf8.data()),
                                        static_cast<int>(utf8.size()), MBSTRING_UTF8, mask);
    Asn1StringOwner owned(out);
    if (type <= 0 || !owned) {
        return unexpected(NotationFailure::outsideType);
    }
    return owned;
}

Notation<Asn1StringOwner> nonEmptyString(std::string_view utf8, unsigned long mask) {
    if (utf8.empty()) {
        return unexpected(NotationFailure::emptyValue);
    }
    return typedString(utf8, mask);
}

Notation<X509ExtensionOwner> encodedExtension(int nid, void* value) {
    X509ExtensionOwner extension(static_cast<X509_EXTENSION*>(X509V3_EXT_i2d(nid, 0, value)));
    if (!extension) {
        return unexpected(NotationFailure::encodingFailed);
    }
    return extension;
}

Notation<X509ExtensionOwner> keyUsage(std::string_view value) {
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
    const Asn1StringOwner usage(ASN1_BIT_STRING_new());
    if (!usage) {
        return unexpected(NotationFailure::encodingFailed);
    }
    for (const std::string& item : commaList(value)) {
        const auto* known = std::find_if(bits.begin(), bits.end(),
                                         [&](const auto& entry) { return entry.first == item; });
        if (known == bits.end()) {
            return unexpected(NotationFailure::unknownKeyUsage);
        }
        if (ASN1_BIT_STRING_set_bit(usage.get(), known->second, 1) != 1) {
            return unexpected(NotationFailure::encodingFailed);
        }
    }
    return encodedExtension(NID_key_usage, usage.get());
}

Notation<X509ExtensionOwner> extendedKeyUsage(std::string_view value) {
    const ExtendedKeyUsageOwner usages(sk_ASN1_OBJECT_new_null());
    if (!usages) {
        return unexpected(NotationFailure::encodingFailed);
    }
    for (const std::string& item : commaList(value)) {
        Notation<Asn1ObjectOwner> object = dottedOid(item);
        if (!object) {
            return unexpected(object.error());
        }
        if (sk_ASN1_OBJECT_push(usages.get(), object->get()) <= 0) {
            return unexpected(NotationFailure::encodingFailed);
        }
        static_cast<void>(object->release());
    }
    return encodedExtension(NID_ext_key_usage, usages.get());
}

Notation<X509ExtensionOwner> utf8TextExtension(std::string_view oid, std::string_view value) {
    const Notation<Asn1ObjectOwner> object = dottedOid(oid);
    if (!object) {
        return unexpected(object.error());
    }
    if (!startsWith(value, utf8Extension)) {
        return unexpected(NotationFailure::unknownExtensionForm);
    }
    const Notation<Asn1StringOwner> text =
        nonEmptyString(value.substr(utf8Extension.size()), B_ASN1_UTF8STRING);
    if (!text) {
        return unexpected(text.error());
    }
    const auto der = derOf(i2d_ASN1_UTF8STRING, text->get());
    const Asn1StringOwner content(ASN1_OCTET_STRING_new());
    if (!der || !content ||
        ASN1_OCTET_STRING_set(content.get(), der->data(), static_cast<int>(der->size())) != 1) {
        return unexpected(NotationFailure::encodingFailed);
    }
    X509ExtensionOwner extension(
        X509_EXTENSION_create_by_OBJ(nullptr, object->get(), 0, content.get()));
    if (!extension) {
        return unexpected(NotationFailure::encodingFailed);
    }
    return extension;
}

} // namespace

Notation<Asn1ObjectOwner> dottedOid(std::string_view text) {
    // OpenSSL reads an empty arc as 0 and drops a final dot: "2.5..3" would be 2.5.0.3.
    if (text.empty() || text.size() > oidLimit ||
        text.find_first_not_of("0123456789.") != std::string_view::npos || text.front() == '.' ||
        text.back() == '.' || text.find("..") != std::string_view::npos) {
        return unexpected(NotationFailure::malformedOid);
    }
    const std::string copy(text);
    Asn1ObjectOwner object(OBJ_txt2obj(copy.c_str(), 1));
    if (!object) {
        return unexpected(NotationFailure::malformedOid);
    }
    return object;
}

std::string requestOidText(const ASN1_OBJECT* object) {
    std::array<char, 128> text{};
    const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
    if (length <= 0 || static_cast<std::size_t>(length) >= text.size()) {
        return "?";
    }
    return std::string(text.data(), static_cast<std::size_t>(length));
}

Notation<Asn1StringOwner> subjectValue(const ASN1_OBJECT* oid, std::string_view text) {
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
    return nonEmptyString(text, mask);
}

Notation<X509NameOwner> subjectFromTexts(std::span<const std::string> texts) {
    if (texts.size() % 2 != 0) {
        return unexpected(NotationFailure::unpairedTexts);
    }
    X509NameOwner name(X509_NAME_new());
    if (!name) {
        return unexpected(NotationFailure::encodingFailed);
    }
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        const Notation<Asn1ObjectOwner> oid = dottedOid(texts[i]);
        if (!oid) {
            return unexpected(oid.error());
        }
        const Notation<Asn1StringOwner> value = subjectValue(oid->get(), texts[i + 1]);
        if (!value) {
            return unexpected(value.error());
        }
        // set 0 after the last entry: every attribute in an RDN of its own, in the given order.
        if (X509_NAME_add_entry_by_OBJ(name.get(), oid->get(), ASN1_STRING_type(value->get()),
                                       ASN1_STRING_get0_data(value->get()),
                                       ASN1_STRING_length(value->get()), -1, 0) != 1) {
            return unexpected(NotationFailure::encodingFailed);
        }
    }
    return name;
}

Notation<X509ExtensionOwner> extensionFromText(std::string_view name, std::string_view value) {
    if (name == "keyUsage") {
        return keyUsage(value);
    }
    if (name == "extendedKeyUsage") {
        return extendedKeyUsage(value);
    }
    return utf8TextExtension(name, value);
}

Notation<X509ExtensionsOwner> extensionsFromTexts(std::span<const std::string> texts) {
    if (texts.size() % 2 != 0) {
        return unexpected(NotationFailure::unpairedTexts);
    }
    X509ExtensionsOwner list(sk_X509_EXTENSION_new_null());
    if (!list) {
        return unexpected(NotationFailure::encodingFailed);
    }
    for (std::size_t i = 0; i < texts.size(); i += 2) {
        Notation<X509ExtensionOwner> extension = extensionFromText(texts[i], texts[i + 1]);
        if (!extension) {
            return unexpected(extension.error());
        }
        // An extension may appear once in a certificate, so once in a request.
        const ASN1_OBJECT* oid = X509_EXTENSION_get_object(extension->get());
        if (X509v3_get_ext_by_OBJ(list.get(), oid, -1) >= 0) {
            return unexpected(NotationFailure::repeatedExtension);
        }
        if (sk_X509_EXTENSION_push(list.get(), extension->get()) <= 0) {
            return unexpected(NotationFailure::encodingFailed);
        }
        static_cast<void>(extension->release());
    }
    return list;
}

Notation<Asn1StringOwner> attributeValue(std::string_view text) {
    return typedString(text, B_ASN1_UTF8STRING);
}

} // namespace orvane
