#pragma once

#include "certservices/certificate.h"
#include "token/token_session.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Writes the certificate onto the session's token as a public X.509 certificate object labelled
// "Certificate" whose CKA_ID is the label of the key pair it was issued for. The token's answer.
CK_RV createCertificateObject(const TokenSession& session, const std::string& keyLabel,
                              const Certificate& certificate);

// The end of the key names made for this holder: the INNLE when the subject has one, else the
// INN (a 12-digit "00" form cut to its 10 digits), then "-" and the KPP when the subject has one;
// empty without an INN or a certificate.
std::string keyLabelSuffix(std::span<const unsigned char> fileBytes);
std::string keyLabelSuffix(const Certificate& certificate);

// The value after "OID=" in a subject written as "oid=value, oid=value": from the first place
// the OID text stands, to the next ", " or the end. Empty when the OID is not there.
std::string subjectValue(std::string_view subjectText, std::string_view oid);

// The public value a token keeps for the certificate's key (CKA_VALUE): the point that the
// subjectPublicKey bit string wraps in an OCTET STRING. Empty when it wraps none.
Bytes certificatePublicValue(const Certificate& certificate);

} // namespace orvane
