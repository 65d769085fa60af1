// The engine interface is deprecated in OpenSSL 3, and the GOST algorithms come only through it.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "token/sign_request.h"

#include "core/openssl_owners.h"
#include "token/gost_engine.h"
#include "token/key_search.h"
#include "token/request_notation.h"

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace orvane {

namespace {

using Bytes = std::vector<unsigned char>;

// More than any mechanism list or key attribute a token has.
constexpr CK_ULONG listLimit = 4096;
constexpr CK_ULONG attributeLimit = 1024;

bool offers(const std::vector<CK_MECHANISM_TYPE>& mechanisms, CK_MECHANISM_TYPE mechanism) {
    return std::find(mechanisms.begin(), mechanisms.end(), mechanism) != mechanisms.end();
}

// One DER element: tag, length, content.
Bytes derElement(unsigned char tag, const Bytes& content) {
    Bytes out{tag};
    const std::size_t size = content.size();
    if (size < 0x80) {
        out.push_back(static_cast<unsigned char>(size));
    } else if (size < 0x100) {
        out.insert(out.end(), {0x81, static_cast<unsigned char>(size)});
    } else {
        out.insert(out.end(), {0x82, static_cast<unsigned char>(size >> 8),
                               static_cast<unsigned char>(size & 0xFF)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// SubjectPublicKeyInfo of a GOST key from what the token keeps, read through the engine.
PkeyOwner publicKeyOf(const PublicKeyValue& value, const GostKeyKind& kind) {
    const Notation<Asn1ObjectOwner> algorithm = dottedOid(kind.publicKeyOid);
    const auto algorithmDer = algorithm ? derOf(i2d_ASN1_OBJECT, algorithm->get()) : std::nullopt;
    if (!algorithmDer || gostEngine() == nullptr) {
        return nullptr;
    }
    const Bytes parameters = derElement(
        0x30, joined({value.paramSet, value.hashParams.empty()
                                          ? Bytes(kind.hashParams.begin(), kind.hashParams.end())
                                          : value.hashParams}));
    const Bytes bits = joined({Bytes{0x00}, derElement(0x04, value.point)});
    const Bytes spki = derElement(
        0x30,
        joined({derElement(0x30, joined({*algorithmDer, parameters})), derElement(0x03, bits)}));
    const unsigned char* cursor = spki.data();
    return PkeyOwner(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())));
}

bool addSubject(X509_REQ* request, const std::vector<std::string>& texts) {
    const Notation<X509NameOwner> name = subjectFromTexts(texts);
    return name && X509_REQ_set_subject_name(request, name->get()) == 1;
}

bool addExtensions(X509_REQ* request, const std::vector<std::string>& texts) {
    if (texts.empty()) {
        return true;
    }
    const Notation<X509ExtensionsOwner> extensions = extensionsFromTexts(texts);
    return extensions && X509_REQ_add_extensions(request, extensions->get()) == 1;
}

// The request without its signature, carrying the algorithm it will be signed with.
X509ReqOwner unsignedRequest(const SignedRequestInput& input) {
    X509ReqOwner request(X509_REQ_new());
    const PkeyOwner key = publicKeyOf(input.publicKey, input.kind);
    const Notation<Asn1ObjectOwner> signatureOid = dottedOid(input.kind.signatureOid);
    X509AlgorOwner algorithm(X509_ALGOR_new());
    if (!request || !key || !signatureOid || !algorithm ||
        X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) != 1 ||
        !addSubject(request.get(), input.subject) ||
        X509_REQ_set_pubkey(request.get(), key.get()) != 1 ||
        !addExtensions(request.get(), input.extensions)) {
        return nullptr;
    }
    // The GOST engine writes an explicit NULL as the parameters; so does this request.
    Asn1ObjectOwner ownOid(OBJ_dup(signatureOid->get()));
    if (!ownOid || X509_ALGOR_set0(algorithm.get(), ownOid.get(), V_ASN1_NULL, nullptr) != 1) {
        return nullptr;
    }
    static_cast<void>(ownOid.release());
    if (X509_REQ_set1_signature_algo(request.get(), algorithm.get()) != 1) {
        return nullptr;
    }
    return request;
}

std::optional<Bytes> hashOnHost(const Bytes& data, const GostKeyKind& kind) {
    const EVP_MD* digest = gostDigest(kind.digestNid);
    if (digest == nullptr) {
        return std::nullopt;
    }
    Bytes hash(static_cast<std::size_t>(EVP_MD_get_size(digest)));
    unsigned length = 0;
    if (EVP_Digest(data.data(), data.size(), hash.data(), &length, digest, gostEngine()) != 1) {
        return std::nullopt;
    }
    hash.resize(length);
    return hash;
}

std::optional<Bytes> signOnToken(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                                 CK_OBJECT_HANDLE key, CK_MECHANISM_TYPE mechanismType, Bytes data,
                                 std::size_t signatureSize) {
    CK_MECHANISM mechanism = {mechanismType, nullptr, 0};
    if (functions.C_SignInit(session, &mechanism, key) != CKR_OK) {
        return std::nullopt;
    }
    Bytes signature(signatureSize);
    CK_ULONG length = signature.size();
    if (functions.C_Sign(session, data.data(), data.size(), signature.data(), &length) != CKR_OK ||
        length != signatureSize) {
        return std::nullopt;
    }
    return signature;
}

} // namespace

std::optional<std::vector<CK_MECHANISM_TYPE>> mechanismList(const CK_FUNCTION_LIST& functions,
                                                            CK_SLOT_ID slot) {
    if (functions.C_GetMechanismList == nullptr) {
        return std::nullopt;
    }
    CK_ULONG count = 0;
    if (functions.C_GetMechanismList(slot, nullptr, &count) != CKR_OK || count > listLimit) {
        return std::nullopt;
    }
    std::vector<CK_MECHANISM_TYPE> list(count);
    if (count > 0 && functions.C_GetMechanismList(slot, list.data(), &count) != CKR_OK) {
        return std::nullopt;
    }
    list.resize(std::min<std::size_t>(count, list.size()));
    return list;
}

std::optional<SignRoute> signRoute(const std::vector<CK_MECHANISM_TYPE>& mechanisms,
                                   const GostKeyKind& kind) {
    const bool knowsKind = kind.algorithm == KeyAlgorithm::gost2001 ||
                           offers(mechanisms, kind.hashMechanism) ||
                           offers(mechanisms, kind.signWithHash);
    if (!knowsKind || !offers(mechanisms, kind.keyPairGen)) {
        return std::nullopt;
    }
    if (offers(mechanisms, kind.signHash)) {
        return SignRoute{kind.signHash, true};
    }
    if (offers(mechanisms, kind.signWithHash)) {
        return SignRoute{kind.signWithHash, false};
    }
    return std::nullopt;
}

std::optional<PublicKeyValue> readPublicKey(const CK_FUNCTION_LIST& functions,
                                            CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                                            const GostKeyKind& kind) {
    const auto read = [&](CK_ATTRIBUTE_TYPE type) {
        return readAttribute<Bytes>(functions, session, key, type, attributeLimit);
    };
    auto point = read(CKA_VALUE);
    if (!point || point->size() != kind.pointSize) {
        return std::nullopt;
    }
    auto paramSet = read(CKA_GOSTR3410_PARAMS);
    if (!paramSet) {
        return std::nullopt;
    }
    auto hashParams = read(CKA_GOSTR3411_PARAMS);
    return PublicKeyValue{std::move(*point), std::move(*paramSet),
                          hashParams ? std::move(*hashParams) : Bytes()};
}

std::optional<std::vector<unsigned char>> signRequestOnToken(const CK_FUNCTION_LIST& functions,
                                                             CK_SESSION_HANDLE session,
                                                             CK_OBJECT_HANDLE privateKey,
                                                             const SignedRequestInput& input) {
    const X509ReqOwner request = unsignedRequest(input);
    // Encodes the signed part afresh and keeps that encoding for the whole request.
    const auto encodeSigned = [](const X509_REQ* r, unsigned char** out) {
        return i2d_re_X509_REQ_tbs(const_cast<X509_REQ*>(r), out);
    };
    const auto tbs = request ? derOf(encodeSigned, request.get()) : std::nullopt;
    if (!tbs) {
        return std::nullopt;
    }
    std::optional<Bytes> signature;
    if (input.route.hashOnHost) {
        if (auto hash = hashOnHost(*tbs, input.kind)) {
            signature = signOnToken(functions, session, privateKey, input.route.mechanism,
                                    std::move(*hash), input.kind.signatureSize);
        }
    } else {
        signature = signOnToken(functions, session, privateKey, input.route.mechanism, *tbs,
                                input.kind.signatureSize);
    }
    Asn1StringOwner bits(ASN1_BIT_STRING_new());
    if (!signature || !bits ||
        ASN1_BIT_STRING_set(bits.get(), signature->data(), static_cast<int>(signature->size())) !=
            1) {
        return std::nullopt;
    }
    // No unused bits: the signature is whole octets.
    bits->flags = (bits->flags & ~0x07L) | ASN1_STRING_FLAG_BITS_LEFT;
    X509_REQ_set0_signature(request.get(), bits.release());
    return derOf(i2d_X509_REQ, request.get());
}

} // namespace orvane
