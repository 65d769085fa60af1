#pragma once

#include "core/interaction.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct TokenSlotInfo {
    unsigned long slotId;
    std::string label, serialNumber, model;
    // How the token can make a request: through the vendor's request function (the library's,
    // so the same for each of its tokens), and through C_Sign for each key kind, in the order
    // of keyAlgorithmList.
    bool vendorRequest = false;
    std::array<bool, 3> signs{};
};

// The slots with a token present, in the library's order; on failure nothing, after telling ui
// (a load failure in the generator's words, a failed call through reportTokenError).
std::optional<std::vector<TokenSlotInfo>> listTokens(const std::string& tokenLibrary,
                                                     Interaction& ui);

} // namespace orvane
