#pragma once

// The old certificate's end decides the validity period of the new request.

#include "core/interaction.h"
#include "core/subject_form.h"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>

namespace orvane {

inline constexpr std::string_view expiredText = "Срок действия сертификата истёк";
inline constexpr std::string_view unusablePeriodText =
    "Возможно сертификат с неверным сроком действия";

struct ExpiryOutcome {
    // The row of validityList to choose; nothing leaves the choice as it is.
    std::optional<std::size_t> validityRow;
    // The notice to show, if any.
    std::optional<std::string> message;
    // False only when the months to the end are not 1 to 12.
    bool usable = true;
};

// Both times are instants; the calendar comparison runs on local dates for both, so the end and
// now are always seen in the same time zone.
ExpiryOutcome expiryOutcome(std::time_t notAfter, std::time_t now);

// Chooses the validity period from the certificate's end and shows the notice, if any. Returns
// false after the notice on an unusable period.
bool setValidityFromExpiry(SubjectForm& form, std::time_t notAfter, std::time_t now,
                           Interaction& interaction);

} // namespace orvane
