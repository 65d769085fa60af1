#pragma once

// The request for a token without the vendor's request function: built on the host from the
// same texts, hashed on the host and signed on the token through C_Sign.

#include "token/key_algorithm.h"

#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

namespace orvane {

// The mechanisms a slot's token offers, or nothing when it does not say.
std::optional<std::vector<CK_MECHANISM_TYPE>> mechanismList(const CK_FUNCTION_LIST& functions,
                                                            CK_SLOT_ID slot);

// How the token signs the request for one key kind: a hash made on the host, or the whole
// to-be-signed part hashed on the token.
struct SignRoute {
    CK_MECHANISM_TYPE mechanism;
    bool hashOnHost;
};

// Nothing unless the mechanisms include the key kind's key-pair generation and a way to sign.
std::optional<SignRoute> signRoute(const std::vector<CK_MECHANISM_TYPE>& mechanisms,
                                   const GostKeyKind& kind);

// The public half of a generated pair as the token keeps it.
struct PublicKeyValue {
    std::vector<unsigned char> point;      // CKA_VALUE
    std::vector<unsigned char> paramSet;   // CKA_GOSTR3410_PARAMS
    std::vector<unsigned char> hashParams; // CKA_GOSTR3411_PARAMS, empty when not kept
};

// Nothing when the token does not hand out the value, or hands out one of the wrong size.
std::optional<PublicKeyValue> readPublicKey(const CK_FUNCTION_LIST& functions,
                                            CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key,
                                            const GostKeyKind& kind);

struct SignedRequestInput {
    const std::vector<std::string>& subject;
    const std::vector<std::string>& extensions;
    const PublicKeyValue& publicKey;
    const GostKeyKind& kind;
    SignRoute route;
};

// The DER request signed with privateKey; nothing when a text cannot be encoded, the key cannot
// be read or the token does not sign.
std::optional<std::vector<unsigned char>> signRequestOnToken(const CK_FUNCTION_LIST& functions,
                                                             CK_SESSION_HANDLE session,
                                                             CK_OBJECT_HANDLE privateKey,
                                                             const SignedRequestInput& input);

} // namespace orvane
