#pragma once

#include "core/interaction.h"

#include <optional>
#include <p11-kit/pkcs11.h>
#include <span>
#include <string>
#include <string_view>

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

// The whole label of the first public key, in the token's order, whose label ends with suffix
// (exact bytes); nothing when no key matches or the search failed. Every public key of the
// session is looked at. A failed search call is told through reportTokenError; a key whose label
// cannot be read is skipped silently.
std::optional<std::string> findKeyByLabelSuffix(const CK_FUNCTION_LIST& functions,
                                                CK_SESSION_HANDLE session, std::string_view suffix,
                                                Interaction& ui);

// The whole label of the first public key whose label ends with suffix and whose CKA_VALUE is
// publicValue byte for byte: of several keys of one holder, the one a certificate was issued
// for. An empty suffix leaves the value alone to decide. Failures are told as above.
std::optional<std::string> findKeyByPublicValue(const CK_FUNCTION_LIST& functions,
                                                CK_SESSION_HANDLE session, std::string_view suffix,
                                                std::span<const unsigned char> publicValue,
                                                Interaction& ui);

} // namespace orvane
