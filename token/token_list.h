#pragma once

#include "core/interaction.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct TokenSlotInfo {
    unsigned long slotId;
    std::string label, serialNumber, model;
};

// The slots with a token present, in the library's order; on failure nothing, after telling ui
// (a load failure in the generator's words, a failed call through reportTokenError).
std::optional<std::vector<TokenSlotInfo>> listTokens(const std::string& tokenLibrary,
                                                     Interaction& ui);

} // namespace orvane
