#include "roads/token_list.h"

#include "roads/token_messages.h"
#include "token/key_algorithm.h"
#include "token/sign_request.h"
#include "token/token_session.h"

namespace orvane {

namespace {

// Why a library's tokens could not be listed: a start-up step, or C_GetTokenInfo's code.
struct ListFailure {
    std::optional<SessionFailure> start;
    CK_RV tokenInfo = CKR_OK;
};

Expected<std::vector<TokenSlotInfo>, ListFailure> tokensOf(const std::string& tokenLibrary) {
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (auto failure = session.start(tokenLibrary, TokenBinding::Tables::extensionIfPresent)) {
        return unexpected(ListFailure{failure, CKR_OK});
    }

    const CK_FUNCTION_LIST& functions = session.functions();
    std::vector<TokenSlotInfo> tokens;
    for (const CK_SLOT_ID slot : session.tokenSlots()) {
        CK_TOKEN_INFO info{};
        if (const CK_RV rv = functions.C_GetTokenInfo(slot, &info); rv != CKR_OK) {
            return unexpected(ListFailure{std::nullopt, rv});
        }
        TokenSlotInfo token{.slotId = slot,
                            .label = paddedFieldText(info.label, sizeof info.label),
                            .serialNumber =
                                paddedFieldText(info.serialNumber, sizeof info.serialNumber),
                            .model = paddedFieldText(info.model, sizeof info.model),
                            .library = tokenLibrary};
        token.softwareToken =
            paddedFieldText(info.manufacturerID, sizeof info.manufacturerID) == "Orvane" &&
            token.model == "Software token";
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

void tell(Interaction& ui, const ListFailure& failure, const std::string& tokenLibrary) {
    if (failure.start) {
        reportSessionFailure(ui, *failure.start, tokenLibrary);
    } else {
        reportTokenError(ui, "C_GetTokenInfo", failure.tokenInfo);
    }
}

} // namespace

std::optional<std::vector<TokenSlotInfo>> listTokens(const std::string& tokenLibrary,
                                                     Interaction& ui) {
    auto tokens = tokensOf(tokenLibrary);
    if (!tokens) {
        tell(ui, tokens.error(), tokenLibrary);
        return std::nullopt;
    }
    return std::move(tokens).value();
}

std::optional<std::vector<TokenSlotInfo>>
listCandidateTokens(const std::vector<std::string>& libraries, Interaction& ui) {
    if (libraries.size() == 1) {
        return listTokens(libraries.front(), ui);
    }
    return presentTokens(libraries);
}

std::vector<TokenSlotInfo> presentTokens(const std::vector<std::string>& libraries) {
    std::vector<TokenSlotInfo> all;
    for (const std::string& library : libraries) {
        if (auto tokens = tokensOf(library)) {
            for (TokenSlotInfo& token : *tokens) {
                all.push_back(std::move(token));
            }
        }
    }
    return all;
}

} // namespace orvane
