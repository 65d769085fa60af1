#pragma once

#include "core/interaction.h"
#include "token/token_session.h"

#include <string>

namespace orvane {

// "Сертификат на карту" as every front end runs it: the PIN, the certificate file, and the
// certificate written onto the chosen token beside the public key it was issued for. Tells the
// person every failure through ui and ends every run with "Готово.". True when the certificate
// object was written.
bool installCertificateOnToken(Interaction& ui, const TokenChoice& token);

} // namespace orvane
