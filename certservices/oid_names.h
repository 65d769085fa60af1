#pragma once

#include <string_view>

namespace orvane {

// The Russian display name of an OID that a Russian qualified certificate carries (name
// attributes, GOST and RSA/ECDSA algorithms, extensions, key purposes, sign-tool policy classes);
// empty for an OID the table does not know. The comparison is exact.
std::string_view oidDisplayName(std::string_view oid);

} // namespace orvane
