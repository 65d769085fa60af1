#include "roads/token_list.h"

#include "roads/token_messages.h"
#include "token/key_algorithm.h"
#include "token/sign_request.h"
#include "token/token_session.h"

namespace orvane {

std::optional<std::vector<TokenSlotInfo>> listTokens(const std::string& tokenLibrary,
                                                     Interaction& ui) {
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (const auto failure =
            session.start(tokenLibrary, TokenBinding::Tables::extensionIfPresent)) {
        reportSessionFailure(ui, *failure, tokenLibrary);
        return std::nullopt;
    }

    const CK_FUNCTION_LIST& functions = session.functions();
    std::vector<TokenSlotInfo> tokens;
    for (const CK_SLOT_ID slot : session.slots()) {
        CK_TOKEN_INFO info{};
        if (const CK_RV rv = functions.C_GetTokenInfo(slot, &info); rv != CKR_OK) {
            reportTokenError(ui, "C_GetTokenInfo", rv);
            return std::nullopt;
        }
        TokenSlotInfo token{slot, paddedFieldText(info.label, sizeof info.label),
                            paddedFieldText(info.serialNumber, sizeof info.serialNumber),
                            paddedFieldText(info.model, sizeof info.model)};
        token.vendorRequest = session.binding().extended() != nullptr;
        // A token that does not list its mechanisms offers no way through C_Sign.
        if (const auto mechanisms = mechanismList(functions, slot)) {
            for (std::size_t i = 0; i < keyAlgorithmList.size(); ++i) {
                token.signs[i] =
                    signRoute(*mechanisms, gostKeyKind(keyAlgorithmList[i].algorithm)).has_value();
            }
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

} // namespace orvane
