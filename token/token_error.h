#pragma once

#include "core/interaction.h"

#include <p11-kit/pkcs11.h>
#include <string>
#include <string_view>

namespace orvane {

// The standard's symbolic name of a return value, or "Unknown function" for values outside the
// table (CKR_OK, vendor codes, unassigned numbers and the few newer codes left out).
std::string_view ckrName(CK_RV rv);

// "Ошибка в функции NAME, код= 0xHEX (CKR_...)": the message for a failed token call.
std::string tokenErrorText(std::string_view function, CK_RV rv);

// Tells the person which token call failed and with what code.
void reportTokenError(Interaction& ui, std::string_view function, CK_RV rv);

} // namespace orvane
