#pragma once

#include "softtoken/crypto.h"

#include <string>
#include <vector>

namespace orvane::softtoken {

// Texts in the vendor notation, two per entry: OID and value, name and value.
struct CsrTexts {
    std::vector<std::string> subject;
    std::vector<std::string> attributes;
    std::vector<std::string> extensions;
};

// The DER PKCS#10 request for the public key, signed with GOST R 34.11-94 and GOST R 34.10-2001
// by the private key. Texts that cannot be encoded as asked are CKR_ARGUMENTS_BAD.
Bytes buildRequest(const Crypto& crypto, EVP_PKEY* publicKey, EVP_PKEY* privateKey,
                   const CsrTexts& content);

} // namespace orvane::softtoken
