#include "token/token_list.h"

#include "token/token_binding.h"
#include "token/token_error.h"

namespace orvane {

std::optional<std::vector<TokenSlotInfo>> listTokens(const std::string& tokenLibrary,
                                                     Interaction& ui) {
    auto loaded = TokenBinding::load(tokenLibrary, TokenBinding::Tables::standard);
    if (const auto* failure = std::get_if<TokenBinding::Failure>(&loaded)) {
        ui.notice(bindFailureText(*failure, tokenLibrary));
        return std::nullopt;
    }
    const CK_FUNCTION_LIST& functions = std::get<TokenBinding>(loaded).functions();
    const InitializedModule module(functions);
    if (module.result() != CKR_OK) {
        reportTokenError(ui, "C_Initialize", module.result());
        return std::nullopt;
    }

    const SlotList found = slotsWithToken(functions);
    if (found.result != CKR_OK) {
        reportTokenError(ui, "C_GetSlotList", found.result);
        return std::nullopt;
    }

    std::vector<TokenSlotInfo> tokens;
    for (const CK_SLOT_ID slot : found.slots) {
        CK_TOKEN_INFO info{};
        if (const CK_RV rv = functions.C_GetTokenInfo(slot, &info); rv != CKR_OK) {
            reportTokenError(ui, "C_GetTokenInfo", rv);
            return std::nullopt;
        }
        tokens.push_back({slot, paddedFieldText(info.label, sizeof info.label),
                          paddedFieldText(info.serialNumber, sizeof info.serialNumber),
                          paddedFieldText(info.model, sizeof info.model)});
    }
    return tokens;
}

} // namespace orvane
