#pragma once

// Distinguished names as text, in the forms that the picker, the form filling, installation and
// the printout read. Names come as their DER, so any bytes can be handed in.

#include <span>
#include <string>

namespace orvane {

enum class NameForm {
    oidQuoted,   // 2.5.4.3=Иван, 2.5.4.10="ООО ""Ромашка""": entries joined by ", "
    oidUnquoted, // the same entries, values as they are
    oidLines,    // one unquoted OID-keyed entry per line, lines joined by CR LF
    x500Lines,   // one quoted entry per line with short keys ("CN", "O", ...) or "OID.<oid>"
};

// The name's entries in the order the name encodes them; a multi-valued RDN stands on one line
// joined by " + ". Empty when the bytes are no name.
std::string nameToText(std::span<const unsigned char> nameDer, NameForm form);

// The common name; else the first organisational unit; else the first organisation; else the
// e-mail entry. At most 127 characters.
std::string simpleDisplayName(std::span<const unsigned char> nameDer);

} // namespace orvane
