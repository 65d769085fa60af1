#pragma once

// Inside certservices only: small ASN.1 pieces that its sources share.

#include <openssl/asn1.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Its own inline namespace keeps these names from meeting same-named helpers of other folders
// at link time.
inline namespace certservices_local {

// The dotted form of an OID, never its short name; empty for none.
std::string oidText(const ASN1_OBJECT* oid);

// The TLV at the front of some bytes: its tag, its content and the bytes after it.
struct Asn1Front {
    int tag = 0;
    int tagClass = 0;
    bool indefinite = false; // no content is given for it
    std::span<const unsigned char> whole, content, rest;
};

// The TLV the bytes begin with, or nothing when they do not begin with one.
std::optional<Asn1Front> asn1Front(std::span<const unsigned char> bytes);

// The content octets of the one TLV that the bytes hold, or nothing when they are not one.
std::optional<std::span<const unsigned char>> asn1Content(std::span<const unsigned char> tlv);

// Bytes as lower-case hexadecimal pairs joined by separator.
std::string lowerHexPairs(std::span<const unsigned char> bytes, std::string_view separator = " ");

// A string value of any ASN.1 string type as UTF-8; nothing when it cannot be converted.
std::optional<std::string> stringToUtf8(const ASN1_STRING* value);

} // namespace certservices_local
} // namespace orvane
