#pragma once

#include "core/interaction.h"

#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <string_view>

namespace orvane {

// The whole label of the first public key, in the token's order, whose label ends with suffix
// (exact bytes); nothing when no key matches or the search failed. Every public key of the
// session is looked at. A failed search call is told through reportTokenError; a key whose label
// cannot be read is skipped silently.
std::optional<std::string> findKeyByLabelSuffix(const CK_FUNCTION_LIST& functions,
                                                CK_SESSION_HANDLE session, std::string_view suffix,
                                                Interaction& ui);

} // namespace orvane
