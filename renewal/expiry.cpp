#include "renewal/expiry.h"

namespace orvane {

ExpiryOutcome expiryOutcome(std::time_t notAfter, std::time_t now) {
    if (notAfter < now) {
        return {std::nullopt, std::string(expiredText), true};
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
        return {static_cast<std::size_t>(months - 1), std::nullopt, true};
    }
    return {std::nullopt, std::string(unusablePeriodText), false};
}

bool setValidityFromExpiry(SubjectForm& form, std::time_t notAfter, std::time_t now,
                           Interaction& interaction) {
    const ExpiryOutcome outcome = expiryOutcome(notAfter, now);
    if (outcome.message) {
        interaction.notice(*outcome.message);
    }
    if (outcome.validityRow) {
        form.validityMonths = outcome.validityRow;
    }
    return outcome.usable;
}

} // namespace orvane
