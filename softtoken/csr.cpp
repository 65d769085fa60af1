#include "softtoken/csr.h"

#include "softtoken/pkcs11_error.h"

#include <array>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>
#include <set>
#include <string_view>

namespace orvane::softtoken {

namespace {

constexpr std::string_view numericPrefix = "NUMERICSTRING:";
constexpr std::string_view utf8Prefix = "UTF8STRING:";
constexpr std::string_view utf8ExtensionPrefix = "ASN1:FORMAT:UTF8,UTF8String:";

void freeExtensions(STACK_OF(X509_EXTENSION) * stack) {
    sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
}
using ExtensionsPtr = OsslOwner<STACK_OF(X509_EXTENSION), freeExtensions>;

void refuse(bool ok) {
    require(ok, CKR_ARGUMENTS_BAD);
}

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
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return items;
}

// Only dotted numbers: a name such as "CN" is not what callers send, and is refused.
ObjectPtr dottedOid(std::string_view text) {
    refuse(!text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos);
    const std::string copy(text);
    ObjectPtr object(OBJ_txt2obj(copy.c_str(), 1));
    refuse(object != nullptr);
    return object;
}

// The value in exactly one string type; OpenSSL refuses characters the type cannot hold.
StringPtr typedString(std::string_view utf8, unsigned long typeMask) {
    ASN1_STRING* out = nullptr;
    const int type = ASN1_mbstring_copy(&out, reinterpret_cast<const unsigned char*>(utf8.data()),
                                        static_cast<int>(utf8.size()), MBSTRING_UTF8, typeMask);
    StringPtr owned(out);
    refuse(type > 0 && owned != nullptr);
    return owned;
}

void addSubjectEntry(X509_NAME* name, std::string_view oid, std::string_view value) {
    const ObjectPtr object = dottedOid(oid);
    unsigned long mask = B_ASN1_UTF8STRING;
    if (value.substr(0, numericPrefix.size()) == numericPrefix) {
        value.remove_prefix(numericPrefix.size());
        mask = B_ASN1_NUMERICSTRING;
    } else if (value.substr(0, utf8Prefix.size()) == utf8Prefix) {
        value.remove_prefix(utf8Prefix.size());
    } else if (OBJ_obj2nid(object.get()) == NID_countryName) {
        mask = B_ASN1_PRINTABLESTRING;
    } else if (OBJ_obj2nid(object.get()) == NID_pkcs9_emailAddress) {
        mask = B_ASN1_IA5STRING;
    }
    refuse(!value.empty());
    const StringPtr text = typedString(value, mask);
    OsslOwner<X509_NAME_ENTRY, X509_NAME_ENTRY_free> entry(X509_NAME_ENTRY_create_by_OBJ(
        nullptr, object.get(), ASN1_STRING_type(text.get()), ASN1_STRING_get0_data(text.get()),
        ASN1_STRING_length(text.get())));
    check(entry != nullptr);
    // set 0 after the last entry: every attribute in an RDN of its own, in the given order.
    check(X509_NAME_add_entry(name, entry.get(), -1, 0) == 1);
}

X509_EXTENSION* keyUsage(std::string_view value) {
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
    StringPtr usage(ASN1_BIT_STRING_new());
    check(usage != nullptr);
    for (std::string_view item : commaList(value)) {
        bool known = false;
        for (const auto& [name, bit] : bits) {
            if (item == name) {
                check(ASN1_BIT_STRING_set_bit(usage.get(), bit, 1) == 1);
                known = true;
            }
        }
        refuse(known);
    }
    return static_cast<X509_EXTENSION*>(X509V3_EXT_i2d(NID_key_usage, 0, usage.get()));
}

X509_EXTENSION* extendedKeyUsage(std::string_view value) {
    OsslOwner<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free> usages(sk_ASN1_OBJECT_new_null());
    check(usages != nullptr);
    for (std::string_view item : commaList(value)) {
        ObjectPtr object = dottedOid(item);
        check(sk_ASN1_OBJECT_push(usages.get(), object.get()) > 0);
        static_cast<void>(object.release());
    }
    return static_cast<X509_EXTENSION*>(X509V3_EXT_i2d(NID_ext_key_usage, 0, usages.get()));
}

X509_EXTENSION* utf8Extension(std::string_view oid, std::string_view value) {
    const ObjectPtr object = dottedOid(oid);
    refuse(value.substr(0, utf8ExtensionPrefix.size()) == utf8ExtensionPrefix);
    value.remove_prefix(utf8ExtensionPrefix.size());
    const StringPtr text = typedString(value, B_ASN1_UTF8STRING);
    const auto der = derOf(i2d_ASN1_UTF8STRING, text.get());
    check(der.has_value());
    StringPtr content(ASN1_OCTET_STRING_new());
    check(content != nullptr &&
          ASN1_OCTET_STRING_set(content.get(), der->data(), static_cast<int>(der->size())) == 1);
    return X509_EXTENSION_create_by_OBJ(nullptr, object.get(), 0, content.get());
}

ExtensionsPtr extensionsOf(const std::vector<std::string>& texts) {
    ExtensionsPtr stack(sk_X509_EXTENSION_new_null());
    check(stack != nullptr);
    std::set<std::string> seenOids;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        const std::string_view name = texts[i];
        const std::string_view value = texts[i + 1];
        OsslOwner<X509_EXTENSION, X509_EXTENSION_free> extension;
        if (name == "keyUsage") {
            extension.reset(keyUsage(value));
        } else if (name == "extendedKeyUsage") {
            extension.reset(extendedKeyUsage(value));
        } else {
            extension.reset(utf8Extension(name, value));
        }
        check(extension != nullptr);
        std::array<char, 128> oid{};
        check(OBJ_obj2txt(oid.data(), static_cast<int>(oid.size()),
                          X509_EXTENSION_get_object(extension.get()), 1) > 0);
        // An extension may appear once in a certificate, so once in a request.
        refuse(seenOids.insert(oid.data()).second);
        check(sk_X509_EXTENSION_push(stack.get(), extension.get()) > 0);
        static_cast<void>(extension.release());
    }
    return stack;
}

} // namespace

Bytes buildRequest(const Crypto& crypto, EVP_PKEY* publicKey, EVP_PKEY* privateKey,
                   const CsrTexts& content) {
    refuse(content.subject.size() % 2 == 0 && content.attributes.size() % 2 == 0 &&
           content.extensions.size() % 2 == 0);
    OsslOwner<X509_REQ, X509_REQ_free> request(X509_REQ_new());
    check(request != nullptr);
    check(X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) == 1);

    X509_NAME* subject = X509_REQ_get_subject_name(request.get());
    for (std::size_t i = 0; i < content.subject.size(); i += 2) {
        addSubjectEntry(subject, content.subject[i], content.subject[i + 1]);
    }
    check(X509_REQ_set_pubkey(request.get(), publicKey) == 1);

    for (std::size_t i = 0; i < content.attributes.size(); i += 2) {
        const ObjectPtr object = dottedOid(content.attributes[i]);
        refuse(OBJ_obj2nid(object.get()) != NID_ext_req);
        const StringPtr text = typedString(content.attributes[i + 1], B_ASN1_UTF8STRING);
        check(X509_REQ_add1_attr_by_OBJ(request.get(), object.get(), V_ASN1_UTF8STRING,
                                        ASN1_STRING_get0_data(text.get()),
                                        ASN1_STRING_length(text.get())) == 1);
    }
    if (!content.extensions.empty()) {
        const ExtensionsPtr extensions = extensionsOf(content.extensions);
        check(X509_REQ_add_extensions(request.get(), extensions.get()) == 1);
    }

    MdCtxPtr signing(EVP_MD_CTX_new());
    check(signing != nullptr);
    // The hash that goes with the key, so the signature algorithm is the key's own.
    const std::optional<GostKind> kind = gostKindOfKey(EVP_PKEY_get_base_id(privateKey));
    require(kind.has_value(), CKR_KEY_TYPE_INCONSISTENT);
    check(EVP_DigestSignInit(signing.get(), nullptr, crypto.digestFor(*kind), crypto.engine(),
                             privateKey) == 1);
    check(X509_REQ_sign_ctx(request.get(), signing.get()) > 0);
    // What leaves the token must verify with the key it carries.
    check(X509_REQ_verify(request.get(), publicKey) == 1);

    auto der = derOf(i2d_X509_REQ, request.get());
    check(der.has_value());
    return std::move(*der);
}

} // namespace orvane::softtoken
