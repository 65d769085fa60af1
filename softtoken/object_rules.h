#pragma once

#include "softtoken/crypto.h"
#include "softtoken/state.h"

#include <p11-kit/pkcs11.h>
#include <string>

namespace orvane::softtoken {

// A certificate or data object from a caller's template, checked and completed with the
// defaults a hardware token sets (private unless CKA_PRIVATE is false).
AttributeMap storageObject(const CK_ATTRIBUTE* attributes, CK_ULONG count);

struct KeyPairTemplates {
    AttributeMap publicKey;
    AttributeMap privateKey;
    GostParams params;
};

// The attributes of a GOST R 34.10 pair of this key type (CKK_GOSTR3410 for 2001 and 2012 keys
// of 256 bits, CKK_GOSTR3410_512) from the caller's templates and the token's defaults; the
// private key is always private, sensitive and not extractable.
KeyPairTemplates gostKeyPairTemplates(CK_KEY_TYPE keyType, const CK_ATTRIBUTE* publicTemplate,
                                      CK_ULONG publicCount, const CK_ATTRIBUTE* privateTemplate,
                                      CK_ULONG privateCount);

} // namespace orvane::softtoken
