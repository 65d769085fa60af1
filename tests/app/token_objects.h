#pragma once

// The token as other software sees it, kept apart from the Qt headers (whose "slots" keyword
// the PKCS#11 code would meet).

#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

// The CKA_ID and CKA_VALUE of every certificate object on the software token's first slot,
// read without a login.
std::vector<std::pair<std::string, std::string>> certificatesOnToken();

} // namespace orvane::test
