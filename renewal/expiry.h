#pragma once

// The old certificate's end decides the validity period of the new request.

#include <cstddef>
#include <ctime>
#include <optional>

namespace orvane {

struct ExpiryOutcome {
    // The row of validityList to choose; nothing leaves the choice as it is.
    std::optional<std::size_t> validityRow;
    // What the person must be told: the certificate has expired, or the months to its end give
    // no period that can be asked for.
    enum class Notice { none, expired, unusablePeriod };
    Notice notice = Notice::none;
    // False only when the months to the end are not 1 to 12.
    bool usable = true;
};

// Both times are instants; the calendar comparison runs on local dates for both, so the end and
// now are always seen in the same time zone.
ExpiryOutcome expiryOutcome(std::time_t notAfter, std::time_t now);

} // namespace orvane
