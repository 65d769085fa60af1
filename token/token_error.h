#pragma once

#include <p11-kit/pkcs11.h>
#include <string_view>

namespace orvane {

// The standard's symbolic name of a return value, or "Unknown function" for values outside the
// table (CKR_OK, vendor codes, unassigned numbers and the few newer codes left out).
std::string_view ckrName(CK_RV rv);

// A token call that failed: its name and what it returned.
struct TokenCallFailure {
    std::string_view function;
    CK_RV rv;

    bool operator==(const TokenCallFailure&) const = default;
};

} // namespace orvane
