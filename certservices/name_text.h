#pragma once

// Distinguished names as text, in the forms that the picker, the form filling, installation and
// the printout read. Names come as their DER, so any bytes can be handed in.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class NameForm {
    oidQuoted,   // 2.5.4.3=Иван, 2.5.4.10="ООО ""Ромашка""": entries joined by ", "
    oidUnquoted, // the same entries, values as they are
    oidLines,    // one unquoted OID-keyed entry per line, lines joined by CR LF
    x500Lines,   // one quoted entry per line with short keys ("CN", "O", ...) or "OID.<oid>"
};

struct NameEntry {
    std::string oid;   // dotted
    std::string value; // UTF-8; a value that is no string: "#" and the hex of its encoding
    // The value's ASN.1 identifier octet (0x0C UTF8String, 0x13 PrintableString, 0x30 SEQUENCE).
    unsigned char tag = 0;
    bool joinedToPrevious = false; // in the same (multi-valued) RDN as the entry before it

    bool operator==(const NameEntry&) const = default;
};

// The name's entries in the order the name encodes them. Empty when the bytes are no name.
std::vector<NameEntry> nameEntries(std::span<const unsigned char> nameDer);

// The key of an attribute in the X.500 form ("CN", "O", ...); empty when it has no short key,
// and the form writes "OID." and the OID.
std::string_view x500ShortKey(std::string_view oid);

// A value as the quoted forms write it: in double quotes with inner quotes doubled when it is
// empty, has a blank at either end or holds one of , + = " < > # ; CR LF; else as it is.
std::string quotedValue(std::string_view value);

// One entry as the form writes it: key, "=", value.
std::string entryText(const NameEntry& entry, NameForm form);

// The name's entries in the order the name encodes them; a multi-valued RDN stands on one line
// joined by " + ". Empty when the bytes are no name.
std::string nameToText(std::span<const unsigned char> nameDer, NameForm form);

// What follows "oid=" in nameToText's oidQuoted form for the last RDN whose first entry is oid
// (the rest of a multi-valued RDN included); empty when there is none. Only that RDN is decoded.
std::string rdnValueText(std::span<const unsigned char> nameDer, std::string_view oid);

// The common name; else the first organisational unit; else the first organisation; else the
// e-mail entry. At most 127 characters.
std::string simpleDisplayName(std::span<const unsigned char> nameDer);

} // namespace orvane
