#include "softtoken/csr.h"

#include "softtoken/pkcs11_error.h"
#include "token/request_notation.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>
#include <utility>

namespace orvane::softtoken {

namespace {

void refuse(bool ok) {
    require(ok, CKR_ARGUMENTS_BAD);
}

// What the notation reads, or the caller's text refused as CKR_ARGUMENTS_BAD.
template <typename T> T accepted(Notation<T> read) {
    if (!read) {
        fail(read.error() == NotationFailure::encodingFailed ? CKR_FUNCTION_FAILED
                                                             : CKR_ARGUMENTS_BAD);
    }
    return std::move(*read);
}

} // namespace

Bytes buildRequest(const Crypto& crypto, EVP_PKEY* publicKey, EVP_PKEY* privateKey,
                   const CsrTexts& content) {
    refuse(content.subject.size() % 2 == 0 && content.attributes.size() % 2 == 0 &&
           content.extensions.size() % 2 == 0);
    X509ReqOwner request(X509_REQ_new());
    check(request != nullptr);
    check(X509_REQ_set_version(request.get(), X509_REQ_VERSION_1) == 1);

    const X509NameOwner subject = accepted(subjectFromTexts(content.subject));
    check(X509_REQ_set_subject_name(request.get(), subject.get()) == 1);
    check(X509_REQ_set_pubkey(request.get(), publicKey) == 1);

    for (std::size_t i = 0; i < content.attributes.size(); i += 2) {
        const Asn1ObjectOwner object = accepted(dottedOid(content.attributes[i]));
        // The extensions have their own list, which becomes the one extensionRequest.
        refuse(OBJ_obj2nid(object.get()) != NID_ext_req);
        const Asn1StringOwner text = accepted(attributeValue(content.attributes[i + 1]));
        check(X509_REQ_add1_attr_by_OBJ(request.get(), object.get(), V_ASN1_UTF8STRING,
                                        ASN1_STRING_get0_data(text.get()),
                                        ASN1_STRING_length(text.get())) == 1);
    }
    if (!content.extensions.empty()) {
        const X509ExtensionsOwner extensions = accepted(extensionsFromTexts(content.extensions));
        check(X509_REQ_add_extensions(request.get(), extensions.get()) == 1);
    }

    MdContextOwner signing(EVP_MD_CTX_new());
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
