#pragma once

// The token library's text notation for the subject, extensions and attributes of a request, read
// into ASN.1: what a request made from these texts must hold, whoever builds it. The one reader
// for the host that signs a request itself, the host that checks what a token made, and the
// software token; apart from the rest of token/ so that the module can take it alone.

#include "core/expected.h"
#include "core/openssl_owners.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Why a text is outside the notation. Every reason but encodingFailed is the caller's text.
enum class NotationFailure {
    unpairedTexts,        // a list of name, value pairs with a text left over
    malformedOid,         // not dotted digits ("CN", an empty arc, a final dot) or no OID at all
    emptyValue,           // nothing to encode once the type prefix is off
    valueTooLong,         // longer than any value a request carries
    outsideType,          // characters the value's string type cannot hold, or broken UTF-8
    unknownKeyUsage,      // a keyUsage item that is none of the standard usage names
    unknownExtensionForm, // an OID extension whose value is not "ASN1:FORMAT:UTF8,UTF8String:..."
    repeatedExtension,    // one extension twice in a list
    encodingFailed,       // OpenSSL could not build what a well-formed text asks for
};

template <typename T> using Notation = Expected<T, NotationFailure>;

// An OID in dotted digits only.
Notation<Asn1ObjectOwner> dottedOid(std::string_view text);
// The dotted text of an OID.
std::string requestOidText(const ASN1_OBJECT* object);

// A subject value: "NUMERICSTRING:" and "UTF8STRING:" choose the type; without a prefix
// countryName is a PrintableString, emailAddress an IA5String and anything else a UTF8String.
// An empty value is refused.
Notation<Asn1StringOwner> subjectValue(const ASN1_OBJECT* oid, std::string_view text);
// OID, value, OID, value ...: the subject with every attribute in an RDN of its own, in order.
Notation<X509NameOwner> subjectFromTexts(std::span<const std::string> texts);

// "keyUsage" with usage names, "extendedKeyUsage" with OIDs (both comma-separated, blanks
// allowed around the items), or an OID with "ASN1:FORMAT:UTF8,UTF8String:TEXT". Not critical.
Notation<X509ExtensionOwner> extensionFromText(std::string_view name, std::string_view value);
// Name, value, name, value ...: the extensions in order, each at most once.
Notation<X509ExtensionsOwner> extensionsFromTexts(std::span<const std::string> texts);

// A further request attribute's value: a UTF8String, which may be empty.
Notation<Asn1StringOwner> attributeValue(std::string_view text);

} // namespace orvane
