#pragma once

#include "core/subject_form.h"

#include <optional>
#include <span>
#include <string>

namespace orvane {

// What a request made for one form and one key must hold.
struct ExpectedRequest {
    std::span<const std::string> subject;    // OID, value, ... as handed to the token
    std::span<const std::string> extensions; // name, value, ... in the token's notation
    KeyAlgorithm algorithm;
    std::span<const unsigned char> publicKey; // the generated key's CKA_VALUE
};

// Reads the bytes as a DER PKCS#10 request and compares it with what was asked: signature
// algorithm of the key, the signature under its own public key (through the GOST engine), the
// public key, the subject entries (OIDs, order, string types, values), the extensions and no
// other attribute. Nothing when all holds; otherwise the first difference in plain Russian.
// Any bytes at all may come in.
std::optional<std::string> checkRequest(std::span<const unsigned char> der,
                                        const ExpectedRequest& expected);

} // namespace orvane
