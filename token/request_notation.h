#pragma once

// The token library's text notation for subject values and extensions, read into ASN.1: what a
// request made from these texts must hold, whoever builds it.

#include "core/openssl_owners.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

using Asn1Object = OsslOwner<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1String = OsslOwner<ASN1_STRING, ASN1_STRING_free>;
using X509Extension = OsslOwner<X509_EXTENSION, X509_EXTENSION_free>;

// An OID in dotted digits only; nothing for a name or a malformed text.
Asn1Object dottedOid(std::string_view text);
// The dotted text of an OID.
std::string dottedOidText(const ASN1_OBJECT* object);

// A subject value: "NUMERICSTRING:" and "UTF8STRING:" choose the type; without a prefix
// countryName is a PrintableString, emailAddress an IA5String and anything else a UTF8String.
// Nothing when the value is empty or has characters its type cannot hold.
Asn1String subjectValue(const ASN1_OBJECT* oid, std::string_view text);

// "keyUsage" with usage names, "extendedKeyUsage" with OIDs (both comma-separated, blanks
// allowed after the commas), or an OID with "ASN1:FORMAT:UTF8,UTF8String:TEXT". Not critical.
// Nothing when the texts are outside the notation.
X509Extension extensionFromText(std::string_view name, std::string_view value);

} // namespace orvane
