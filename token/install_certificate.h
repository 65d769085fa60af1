#pragma once

#include "certservices/certificate.h"
#include "core/interaction.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// "Сертификат на карту" as every front end runs it: the PIN, the certificate file, and the
// certificate written onto the first token beside the public key it was issued for. Tells the
// person every failure through ui and ends every run with "Готово.". True when the certificate
// object was written.
bool installCertificateOnToken(Interaction& ui, const std::string& tokenLibrary);

// The end of the key names made for this holder: the INN (a 12-digit "00" form cut to its 10
// digits), then "-" and the KPP when the subject has one; empty without an INN or a certificate.
std::string keyLabelSuffix(std::span<const unsigned char> fileBytes);
std::string keyLabelSuffix(const Certificate& certificate);

// The value after "OID=" in a subject written as "oid=value, oid=value": from the first place
// the OID text stands, to the next ", " or the end. Empty when the OID is not there.
std::string subjectValue(std::string_view subjectText, std::string_view oid);

// The public value a token keeps for the certificate's key (CKA_VALUE): the point that the
// subjectPublicKey bit string wraps in an OCTET STRING. Empty when it wraps none.
Bytes certificatePublicValue(const Certificate& certificate);

} // namespace orvane
