#include "renewal/expiry.h"

namespace orvane {

ExpiryOutcome expiryOutcome(std::time_t notAfter, std::time_t now) {
    if (notAfter < now) {
        return {std::nullopt, ExpiryOutcome::Notice::expired, true};
    }
    std::tm end{};
    std::tm today{};
    localtime_r(&notAfter, &end);
    localtime_r(&now, &today);

    int months = -1;
    if (end.tm_year == today.tm_year) {
        months = end.tm_mon - today.tm_mon;
    } else if (end.tm_year == today.tm_year + 1) {
        months = end.tm_mon - today.tm_mon + 12;
    }
    if (end.tm_mday > today.tm_mday) {
        ++months;
    }
    if (months >= 1 && months <= 12) {
        return {static_cast<std::size_t>(months - 1), ExpiryOutcome::Notice::none, true};
    }
    return {std::nullopt, ExpiryOutcome::Notice::unusablePeriod, false};
}

} // namespace orvane
