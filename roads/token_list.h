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
    // The library the token was found through, as it was opened.
    std::string library;
    // The project's software token says so in its token information, whichever library (its
    // own or a proxy) passes it on.
    bool softwareToken = false;

    bool canMakeRequest() const { return vendorRequest || signs[0] || signs[1] || signs[2]; }
};

// The slots with a token present, in the library's order; on failure nothing, after telling ui
// (a load failure in the generator's words, a failed call through reportTokenError).
std::optional<std::vector<TokenSlotInfo>> listTokens(const std::string& tokenLibrary,
                                                     Interaction& ui);

// Every token of every candidate library, in the candidates' order. One candidate fails as
// listTokens does; among several, a library that cannot be listed is passed over, so that one
// broken registration does not hide the others.
std::optional<std::vector<TokenSlotInfo>>
listCandidateTokens(const std::vector<std::string>& libraries, Interaction& ui);

// Every token of every library, quietly: a library that cannot be listed adds nothing. For a
// window that follows the tokens without telling each failure.
std::vector<TokenSlotInfo> presentTokens(const std::vector<std::string>& libraries);

} // namespace orvane
