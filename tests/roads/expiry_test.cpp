#include "renewal/expiry.h"
#include "roads/fill_roads.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/test_helpers.h"

#include <ctime>
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The process's local time zone for one test, given as a POSIX TZ rule.
class LocalZone {
public:
    explicit LocalZone(const char* rule) : env_("TZ", rule) { tzset(); }

private:
    struct Reset {
        ~Reset() { tzset(); }
    } reset_; // destroyed after env_ has put TZ back
    test::ScopedEnv env_;
};

std::time_t localInstant(int year, int month, int day, int hour, int minute) {
    std::tm t = test::localTime(year, month, day, hour, minute);
    t.tm_sec = 0;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::time_t utcInstant(int year, int month, int day, int hour, int minute) {
    std::tm t = test::localTime(year, month, day, hour, minute);
    t.tm_sec = 0;
    return timegm(&t);
}

constexpr std::size_t unchanged = 99;

TEST(Expiry, MonthsToTheEndChooseTheValidityPeriod) {
    const LocalZone zone("MSK-3");
    const std::time_t now = localInstant(2026, 3, 10, 12, 0);
    const struct {
        const char* name;
        std::time_t notAfter;
        std::size_t row;
        const char* message;
    } cases[] = {
        {"ten days", localInstant(2026, 3, 20, 0, 0), 0, nullptr},
        {"next month, earlier day", localInstant(2026, 4, 5, 0, 0), 0, nullptr},
        {"next month, later day", localInstant(2026, 4, 20, 0, 0), 1, nullptr},
        {"next year, earlier day", localInstant(2027, 3, 5, 0, 0), 11, nullptr},
        {"thirteen months", localInstant(2027, 3, 20, 0, 0), unchanged,
         "Возможно сертификат с неверным сроком действия"},
        {"two years on", localInstant(2028, 1, 1, 0, 0), unchanged,
         "Возможно сертификат с неверным сроком действия"},
        {"later the same day", localInstant(2026, 3, 10, 18, 0), unchanged,
         "Возможно сертификат с неверным сроком действия"},
        {"a minute ago", localInstant(2026, 3, 10, 11, 59), unchanged,
         "Срок действия сертификата истёк"},
        {"last year", localInstant(2025, 12, 31, 0, 0), unchanged,
         "Срок действия сертификата истёк"},
    };
    for (const auto& c : cases) {
        SubjectForm form;
        form.validityMonths = unchanged;
        test::ScriptedInteraction interaction;
        const bool usable = setValidityFromExpiry(form, c.notAfter, now, interaction);
        EXPECT_EQ(form.validityMonths, c.row) << c.name;
        if (c.message != nullptr) {
            EXPECT_EQ(interaction.calls(),
                      std::vector<std::string>{"notice: " + std::string(c.message)})
                << c.name;
        } else {
            EXPECT_TRUE(interaction.calls().empty()) << c.name;
        }
        EXPECT_EQ(usable, c.message == nullptr || c.message == expiredText) << c.name;
    }
}

// The end arrives in UTC and now is local: both must be read in the same zone.
TEST(Expiry, EndAndNowAreComparedInTheSameZone) {
    {
        // Moscow noon; the end is an hour ahead, though its UTC clock reads earlier than noon.
        const LocalZone zone("MSK-3");
        const std::time_t now = localInstant(2026, 3, 10, 12, 0);
        const auto outcome = expiryOutcome(utcInstant(2026, 3, 10, 10, 0), now);
        EXPECT_NE(outcome.notice, ExpiryOutcome::Notice::expired);
    }
    {
        // New York evening; the end passed half an hour ago, though its UTC clock reads tomorrow.
        const LocalZone zone("EST5");
        const std::time_t now = localInstant(2026, 3, 10, 20, 0);
        const auto outcome = expiryOutcome(utcInstant(2026, 3, 11, 0, 30), now);
        EXPECT_EQ(outcome.notice, ExpiryOutcome::Notice::expired);
        EXPECT_FALSE(outcome.validityRow.has_value());
    }
    {
        // Ends 11 April after midnight in Moscow, still 10 April in UTC: the local day counts.
        const LocalZone zone("MSK-3");
        const std::time_t now = localInstant(2026, 3, 10, 10, 0);
        const auto outcome = expiryOutcome(utcInstant(2026, 4, 10, 22, 0), now);
        EXPECT_EQ(outcome.validityRow, 1u);
        EXPECT_EQ(outcome.notice, ExpiryOutcome::Notice::none);
    }
}

} // namespace
} // namespace orvane
