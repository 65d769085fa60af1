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

// The first way in which a request differs from what was asked.
struct RequestDifference {
    enum class What {
        notRequest, // not a DER PKCS#10 request
        version,
        signatureAlgorithm, // found: the request's OID, asked: the key kind's
        signatureParameters,
        noGostMeans, // the host cannot check GOST signatures
        publicKeyUnreadable,
        signatureMismatch,
        publicKeyMismatch,
        subjectOid, // position, found, asked: the entry's OIDs
        subjectSameSet,
        subjectUnencodable,
        subjectType, // also foundType and askedType, ASN.1 string types
        subjectValue,
        subjectCount, // count, wanted
        attributes,
        extensionUnencodable, // position, asked: the extension's name as given
        extensionOid,         // position, found, asked: the extension's OIDs
        extensionCritical,
        extensionValue,
        extensionCount, // count, wanted
    };
    What what;
    std::size_t position = 0; // the subject entry or extension, counted from 1
    std::string found;
    std::string asked;
    int foundType = 0;
    int askedType = 0;
    std::size_t count = 0;
    std::size_t wanted = 0;

    bool operator==(const RequestDifference&) const = default;
};

// Reads the bytes as a DER PKCS#10 request and compares it with what was asked: signature
// algorithm of the key, the signature under its own public key (through the GOST engine), the
// public key, the subject entries (OIDs, order, string types, values), the extensions and no
// other attribute. Nothing when all holds; otherwise the first difference. Any bytes at all may
// come in.
std::optional<RequestDifference> checkRequest(std::span<const unsigned char> der,
                                              const ExpectedRequest& expected);

} // namespace orvane
