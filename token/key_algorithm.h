#pragma once

#include "core/subject_form.h"

#include <p11-kit/pkcs11.h>
#include <p11-kit/pkcs11x.h>
#include <span>
#include <string_view>

namespace orvane {

// What the token and the request need to know about one kind of GOST key.
struct GostKeyKind {
    KeyAlgorithm algorithm;
    CK_KEY_TYPE keyType;
    CK_MECHANISM_TYPE keyPairGen;
    CK_MECHANISM_TYPE signHash;     // signs a hash made on the host
    CK_MECHANISM_TYPE signWithHash; // hashes and signs on the token
    // The token's own hash of the kind. A 2012 key shares its key-pair generation and raw
    // signing with 2001 keys, so only a token that lists Streebog (or signing with it) is
    // taken to know them.
    CK_MECHANISM_TYPE hashMechanism;
    std::span<const CK_BYTE> paramSet;   // DER OID: CKA_GOSTR3410_PARAMS
    std::span<const CK_BYTE> hashParams; // DER OID: CKA_GOSTR3411_PARAMS
    std::string_view publicKeyOid;       // the key's algorithm in SubjectPublicKeyInfo
    std::string_view signatureOid;       // the request's signature algorithm
    int digestNid;                       // the engine's hash that belongs to the key
    std::size_t pointSize;               // CKA_VALUE: X then Y, little-endian
    std::size_t signatureSize;
};

const GostKeyKind& gostKeyKind(KeyAlgorithm algorithm);

} // namespace orvane
