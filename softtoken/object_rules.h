#pragma once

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
    std::string paramset; // the GOST engine's name of the parameter set
};

// The attributes of a GOST R 34.10-2001 pair from the caller's templates and the token's
// defaults; the private key is always private, sensitive and not extractable.
KeyPairTemplates gostKeyPairTemplates(const CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                                      const CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount);

} // namespace orvane::softtoken
