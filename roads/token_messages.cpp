#include "roads/token_messages.h"

#include <cstdio>

namespace orvane {

std::string tokenErrorText(std::string_view function, CK_RV rv) {
    char code[2 * sizeof(CK_RV) + 1];
    std::snprintf(code, sizeof code, "%lx", static_cast<unsigned long>(rv));
    return "Ошибка в функции " + std::string(function) + ", код= 0x" + code + " (" +
           std::string(ckrName(rv)) + ")";
}

void reportTokenError(Interaction& ui, std::string_view function, CK_RV rv) {
    ui.notice(tokenErrorText(function, rv));
}

void reportTokenErrors(Interaction& ui, std::span<const TokenCallFailure> failures) {
    for (const TokenCallFailure& failure : failures) {
        reportTokenError(ui, failure.function, failure.rv);
    }
}

std::string bindFailureText(TokenBinding::Failure failure, const std::string& path) {
    switch (failure) {
    case TokenBinding::Failure::load:
        return "Ошибка загрузки библиотеки " + path;
    case TokenBinding::Failure::findFunctionList:
        return "Ошибка поиска C_GetFunctionList";
    case TokenBinding::Failure::callFunctionList:
        return "Ошибка выполнения C_GetFunctionList";
    case TokenBinding::Failure::findExtended:
        return "Ошибка поиска C_EX_GetFunctionListExtended";
    case TokenBinding::Failure::callExtended:
        return "Ошибка получения расширений";
    }
    return {};
}

void reportSessionFailure(Interaction& ui, const SessionFailure& failure,
                          const std::string& libraryPath) {
    switch (failure.step) {
    case SessionFailure::Step::bind:
        ui.notice(bindFailureText(failure.bindFailure, libraryPath));
        return;
    case SessionFailure::Step::initialize:
        reportTokenError(ui, "C_Initialize", failure.rv);
        return;
    case SessionFailure::Step::slotList:
        reportTokenError(ui, "C_GetSlotList", failure.rv);
        return;
    case SessionFailure::Step::noToken:
        ui.notice("Не обнаружено ни одного токена");
        return;
    case SessionFailure::Step::openSession:
        reportTokenError(ui, "C_OpenSession", failure.rv);
        return;
    }
}

std::optional<PinPrompt> pinPromptFor(Interaction& ui, const TokenSession& session) {
    CK_TOKEN_INFO info{};
    // A token that does not answer still gets the plain prompt; the road goes on as before.
    if (session.functions().C_GetTokenInfo(session.slot(), &info) != CKR_OK) {
        return PinPrompt{};
    }
    if ((info.flags & CKF_USER_PIN_LOCKED) != 0) {
        ui.notice("PIN заблокирован");
        return std::nullopt;
    }
    PinPrompt prompt;
    prompt.token = "PIN-код носителя «" + paddedFieldText(info.label, sizeof info.label) + "» (" +
                   paddedFieldText(info.serialNumber, sizeof info.serialNumber) + ")";
    if ((info.flags & CKF_USER_PIN_FINAL_TRY) != 0) {
        prompt.warning = "Осталась последняя попытка: после неверного PIN носитель будет "
                         "заблокирован.";
    } else if ((info.flags & CKF_USER_PIN_COUNT_LOW) != 0) {
        prompt.warning = "Был введён неверный PIN: попыток осталось мало.";
    }
    return prompt;
}

} // namespace orvane
