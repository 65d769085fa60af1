#pragma once

#include "token/token_error.h"

#include <optional>
#include <p11-kit/pkcs11.h>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// One attribute of an object, read in the standard two calls; nothing when the token does not
// hand it out or claims more than limit bytes.
template <typename Buffer>
std::optional<Buffer> readAttribute(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                                    CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                    CK_ULONG limit) {
    CK_ATTRIBUTE attribute = {type, nullptr, 0};
    if (functions.C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > limit) {
        return std::nullopt;
    }
    Buffer value;
    value.resize(attribute.ulValueLen);
    attribute.pValue = value.data();
    if (functions.C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
        attribute.ulValueLen > value.size()) {
        return std::nullopt;
    }
    value.resize(attribute.ulValueLen);
    return value;
}

// What a key search found: the whole label of the key, or nothing when no key matches or the
// search failed; the search calls that failed, in the order they were made.
struct KeySearch {
    std::optional<std::string> label;
    std::vector<TokenCallFailure> failedCalls;
};

// The first public key, in the token's order, whose label ends with suffix (exact bytes). Every
// public key of the session is looked at; a key without a label is skipped, and a failing read
// of one ends the search as a failed call.
KeySearch findKeyByLabelSuffix(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                               std::string_view suffix);

// The first public key whose label ends with suffix and whose CKA_VALUE is publicValue byte for
// byte: of several keys of one holder, the one a certificate was issued for. An empty suffix
// leaves the value alone to decide.
KeySearch findKeyByPublicValue(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session,
                               std::string_view suffix, std::span<const unsigned char> publicValue);

} // namespace orvane
