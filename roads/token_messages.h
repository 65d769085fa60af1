#pragma once

// The person's words for what went wrong with a token, shared by every token road.

#include "core/interaction.h"
#include "token/token_binding.h"
#include "token/token_error.h"
#include "token/token_session.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// "Ошибка в функции NAME, код= 0xHEX (CKR_...)": the message for a failed token call.
std::string tokenErrorText(std::string_view function, CK_RV rv);

// Tells the person which token call failed and with what code.
void reportTokenError(Interaction& ui, std::string_view function, CK_RV rv);
// Each failed call in turn.
void reportTokenErrors(Interaction& ui, std::span<const TokenCallFailure> failures);

// The generator's words for a failed load; the message names the file that was tried.
std::string bindFailureText(TokenBinding::Failure failure, const std::string& path);

// Tells the person which start-up step failed: a load failure in the generator's words, a failed
// call through reportTokenError.
void reportSessionFailure(Interaction& ui, const SessionFailure& failure,
                          const std::string& libraryPath);

// The PIN prompt for the token of the open session: "PIN-код носителя «label» (serial)" and a
// warning from its PIN flags. Nothing, after telling "PIN заблокирован", when the flags say the
// PIN is locked: no try is spent on it.
std::optional<PinPrompt> pinPromptFor(Interaction& ui, const TokenSession& session);

} // namespace orvane
