// The engine interface is deprecated in OpenSSL 3, and the GOST algorithms come only through it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "token/request_check.h"

#include "core/openssl_owners.h"
#include "token/gost_engine.h"
#include "token/key_algorithm.h"
#include "token/request_notation.h"

#include <algorithm>
#include <climits>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <vector>

namespace orvane {

namespace {

// Far beyond any request; a bound for what is parsed at all.
constexpr std::size_t requestLimit = 1U << 20;

using Difference = std::optional<RequestDifference>;
using What = RequestDifference::What;

// A difference with only its kind set and every other field zero or empty; callers fill in the
// fields that kind needs.
RequestDifference differ(What what) {
    return {what, 0, {}, {}, 0, 0, 0, 0};
}

// A negative length never matches. Lengths are compared before std::equal, so data is only read
// within the length given.
bool sameBytes(const unsigned char* data, int length, std::span<const unsigned char> wanted) {
    return length >= 0 && static_cast<std::size_t>(length) == wanted.size() &&
           std::equal(wanted.begin(), wanted.end(), data);
}

// The string type must match as well as the bytes, so the same text in two different string types
// counts as different.
bool sameString(const ASN1_STRING* a, const ASN1_STRING* b) {
    return ASN1_STRING_type(a) == ASN1_STRING_type(b) &&
           sameBytes(ASN1_STRING_get0_data(a), ASN1_STRING_length(a),
                     {ASN1_STRING_get0_data(b), static_cast<std::size_t>(ASN1_STRING_length(b))});
}

// The DER element at the start of bytes: its whole span (header and content).
std::optional<std::span<const unsigned char>> firstElement(std::span<const unsigned char> bytes) {
    const unsigned char* cursor = bytes.data();
    long length = 0;
    int tag = 0;
    int objectClass = 0;
    const int flags =
        ASN1_get_object(&cursor, &length, &tag, &objectClass, static_cast<long>(bytes.size()));
    if ((flags & 0x80) != 0 || (flags & V_ASN1_CONSTRUCTED) == 0 || length < 0) {
        return std::nullopt;
    }
    const auto header = static_cast<std::size_t>(cursor - bytes.data());
    if (static_cast<std::size_t>(length) > bytes.size() - header) {
        return std::nullopt;
    }
    return bytes.subspan(0, header + static_cast<std::size_t>(length));
}

// The signed part of the request exactly as it came: the first element inside the outer one.
std::optional<std::span<const unsigned char>> signedPart(std::span<const unsigned char> der) {
    const unsigned char* cursor = der.data();
    long length = 0;
    int tag = 0;
    int objectClass = 0;
    if ((ASN1_get_object(&cursor, &length, &tag, &objectClass, static_cast<long>(der.size())) &
         0x80) != 0) {
        return std::nullopt;
    }
    const auto header = static_cast<std::size_t>(cursor - der.data());
    return firstElement(der.subspan(header));
}

// The OID and parameters are checked before anything else, so a wrong algorithm is reported as
// such and no verification is tried.
Difference checkSignature(X509_REQ* request, std::span<const unsigned char> der,
                          const GostKeyKind& kind) {
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_BIT_STRING* signature = nullptr;
    X509_REQ_get0_signature(request, &signature, &algorithm);
    const ASN1_OBJECT* oid = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&oid, &parameterType, nullptr, algorithm);
    if (requestOidText(oid) != kind.signatureOid) {
        RequestDifference difference = differ(What::signatureAlgorithm);
        difference.found = requestOidText(oid);
        difference.asked = kind.signatureOid;
        return difference;
    }
    // GOST signature algorithms take no parameters: absent, or an explicit NULL.
    if (parameterType != V_ASN1_NULL && parameterType != V_ASN1_UNDEF) {
        return differ(What::signatureParameters);
    }
    ENGINE* engine = gostEngine();
    const EVP_MD* digest = gostDigest(kind.digestNid);
    if (engine == nullptr || digest == nullptr) {
        return differ(What::noGostMeans);
    }
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    const auto tbs = signedPart(der);
    if (key == nullptr || !tbs) {
        return differ(What::publicKeyUnreadable);
    }
    // Sized to the digest's output; hashLength receives what EVP_Digest actually wrote.
    std::vector<unsigned char> hash(static_cast<std::size_t>(EVP_MD_get_size(digest)));
    unsigned hashLength = 0;
    const PkeyContextOwner context(EVP_PKEY_CTX_new(key, engine));
    // The && chain stops at the first failure. The bit string must have no unused bits (the low
    // three flag bits) and exactly the expected signature size. The request's own bytes are hashed
    // first, and the hash is then verified with the request's key.
    const bool verified =
        signature != nullptr && (signature->flags & 0x07) == 0 &&
        static_cast<std::size_t>(ASN1_STRING_length(signature)) == kind.signatureSize &&
        EVP_Digest(tbs->data(), tbs->size(), hash.data(), &hashLength, digest, engine) == 1 &&
        context && EVP_PKEY_verify_init(context.get()) == 1 &&
        EVP_PKEY_verify(context.get(), ASN1_STRING_get0_data(signature), kind.signatureSize,
                        hash.data(), hashLength) == 1;
    if (!verified) {
        return differ(What::signatureMismatch);
    }
    return std::nullopt;
}

// The parameter set is the first OID of the key's parameters.
bool paramSetIs(const void* parameters, int parameterType, std::span<const unsigned char> wanted) {
    if (parameterType != V_ASN1_SEQUENCE || parameters == nullptr) {
        return false;
    }
    const auto* sequence = static_cast<const ASN1_STRING*>(parameters);
    const unsigned char* cursor = ASN1_STRING_get0_data(sequence);
    long length = 0;
    int tag = 0;
    int objectClass = 0;
    if ((ASN1_get_object(&cursor, &length, &tag, &objectClass, ASN1_STRING_length(sequence)) &
         0x80) != 0 ||
        tag != V_ASN1_SEQUENCE) {
        return false;
    }
    return length >= static_cast<long>(wanted.size()) &&
           std::equal(wanted.begin(), wanted.end(), cursor);
}

// The key bits are parsed as an OCTET STRING and its content must equal point exactly. The OID,
// the parameter set and the value all fail with the same publicKeyMismatch and no detail.
Difference checkPublicKey(X509_REQ* request, const GostKeyKind& kind,
                          std::span<const unsigned char> point) {
    const RequestDifference wrong = differ(What::publicKeyMismatch);
    X509_PUBKEY* info = X509_REQ_get_X509_PUBKEY(request);
    ASN1_OBJECT* oid = nullptr;
    const unsigned char* bits = nullptr;
    int bitsLength = 0;
    X509_ALGOR* algorithm = nullptr;
    if (info == nullptr ||
        X509_PUBKEY_get0_param(&oid, &bits, &bitsLength, &algorithm, info) != 1) {
        return wrong;
    }
    int parameterType = 0;
    const void* parameters = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameters, algorithm);
    const Asn1StringOwner value(d2i_ASN1_OCTET_STRING(nullptr, &bits, bitsLength));
    if (requestOidText(oid) != kind.publicKeyOid ||
        !paramSetIs(parameters, parameterType, kind.paramSet) || !value ||
        !sameBytes(ASN1_STRING_get0_data(value.get()), ASN1_STRING_length(value.get()), point)) {
        return wrong;
    }
    return std::nullopt;
}

// texts alternates OID text and value text, and a trailing odd entry is ignored. Entries are
// compared in order, with positions counted from 1. A count difference is reported only after
// every shared position matched: with 3 entries and 4 texts, two entries are compared and then 3
// against 2 is reported.
Difference checkSubject(X509_REQ* request, std::span<const std::string> texts) {
    const X509_NAME* name = X509_REQ_get_subject_name(request);
    const std::size_t wanted = texts.size() / 2;
    const auto count = static_cast<std::size_t>(std::max(X509_NAME_entry_count(name), 0));
    for (std::size_t i = 0; i < std::min(count, wanted); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, static_cast<int>(i));
        RequestDifference where = differ(What::subjectOid);
        where.position = i + 1;
        where.found = requestOidText(X509_NAME_ENTRY_get_object(entry));
        where.asked = texts[2 * i];
        // Returns a copy of where with its kind replaced, so each exit keeps the position and OIDs
        // already filled in.
        const auto difference = [&where](What what) {
            where.what = what;
            return where;
        };
        if (where.found != where.asked) {
            return difference(What::subjectOid);
        }
        // Entry i must sit in set i: every compared entry is its own RDN, with no multi-valued
        // ones.
        if (X509_NAME_ENTRY_set(entry) != static_cast<int>(i)) {
            return difference(What::subjectSameSet);
        }
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        const Notation<Asn1StringOwner> asked =
            subjectValue(X509_NAME_ENTRY_get_object(entry), texts[2 * i + 1]);
        if (!asked) {
            return difference(What::subjectUnencodable);
        }
        // The types are compared before the bytes so that a type-only difference is reported with
        // both types.
        if (ASN1_STRING_type(value) != ASN1_STRING_type(asked->get())) {
            where.foundType = ASN1_STRING_type(value);
            where.askedType = ASN1_STRING_type(asked->get());
            return difference(What::subjectType);
        }
        if (!sameString(value, asked->get())) {
            return difference(What::subjectValue);
        }
    }
    if (count != wanted) {
        RequestDifference difference = differ(What::subjectCount);
        difference.count = count;
        difference.wanted = wanted;
        return difference;
    }
    return std::nullopt;
}

// With no texts there must be no attributes. With texts there must be exactly one attribute, and
// it must be the extension request.
Difference checkExtensions(X509_REQ* request, std::span<const std::string> texts) {
    const int attributes = X509_REQ_get_attr_count(request);
    const int wantedAttributes = texts.empty() ? 0 : 1;
    const X509ExtensionsOwner found(X509_REQ_get_extensions(request));
    const int extensionRequests = X509_REQ_get_attr_by_NID(request, NID_ext_req, -1) >= 0 ? 1 : 0;
    if (attributes != wantedAttributes || extensionRequests != wantedAttributes) {
        return differ(What::attributes);
    }
    const auto count =
        static_cast<std::size_t>(found ? std::max(sk_X509_EXTENSION_num(found.get()), 0) : 0);
    const std::size_t wanted = texts.size() / 2;
    // Extensions are compared pairwise in order, each asked one built by extensionFromText. An
    // asked one that cannot be built is reported before the found one is examined.
    for (std::size_t i = 0; i < std::min(count, wanted); ++i) {
        X509_EXTENSION* extension = sk_X509_EXTENSION_value(found.get(), static_cast<int>(i));
        const Notation<X509ExtensionOwner> asked =
            extensionFromText(texts[2 * i], texts[2 * i + 1]);
        if (!asked) {
            RequestDifference difference = differ(What::extensionUnencodable);
            difference.position = i + 1;
            difference.asked = texts[2 * i];
            return difference;
        }
        RequestDifference where = differ(What::extensionOid);
        where.position = i + 1;
        where.found = requestOidText(X509_EXTENSION_get_object(extension));
        where.asked = requestOidText(X509_EXTENSION_get_object(asked->get()));
        const auto difference = [&where](What what) {
            where.what = what;
            return where;
        };
        if (where.found != where.asked) {
            return difference(What::extensionOid);
        }
        // The critical flag is compared before the value, so a value mismatch implies the OID and
        // the flag agreed.
        if (X509_EXTENSION_get_critical(extension) != X509_EXTENSION_get_critical(asked->get())) {
            return difference(What::extensionCritical);
        }
        if (!sameString(X509_EXTENSION_get_data(extension),
                        X509_EXTENSION_get_data(asked->get()))) {
            return difference(What::extensionValue);
        }
    }
    if (count != wanted) {
        RequestDifference difference = differ(What::extensionCount);
        difference.count = count;
        difference.wanted = wanted;
        return difference;
    }
    return std::nullopt;
}

} // namespace

// The steps run in order and the first difference wins: size bound, parse, no trailing bytes,
// exact re-encoding, version, signature, key, subject, extensions. Nothing is returned only when
// all of them agree. requestLimit is 1 MiB.
std::optional<RequestDifference> checkRequest(std::span<const unsigned char> der,
                                              const ExpectedRequest& expected) {
    const RequestDifference notRequest = differ(What::notRequest);
    if (der.empty() || der.size() > requestLimit) {
        return notRequest;
    }
    // GOST keys are read while the request is parsed: their type must be known by then.
    static_cast<void>(gostEngine());
    const unsigned char* cursor = der.data();
    const X509ReqOwner request(d2i_X509_REQ(nullptr, &cursor, static_cast<long>(der.size())));
    // Bytes left over after the request are rejected too.
    if (!request || cursor != der.data() + der.size()) {
        return notRequest;
    }
    // Bytes that encode the same request another way are not the DER a CA signs over.
    const auto again = derOf(i2d_X509_REQ, request.get());
    if (!again || !std::equal(again->begin(), again->end(), der.begin(), der.end())) {
        return notRequest;
    }
    // X509_REQ_VERSION_1 is the only version PKCS#10 defines.
    if (X509_REQ_get_version(request.get()) != X509_REQ_VERSION_1) {
        return differ(What::version);
    }
    const GostKeyKind& kind = gostKeyKind(expected.algorithm);
    if (auto difference = checkSignature(request.get(), der, kind)) {
        return difference;
    }
    if (auto difference = checkPublicKey(request.get(), kind, expected.publicKey)) {
        return difference;
    }
    if (auto difference = checkSubject(request.get(), expected.subject)) {
        return difference;
    }
    return checkExtensions(request.get(), expected.extensions);
}

} // namespace orvane
