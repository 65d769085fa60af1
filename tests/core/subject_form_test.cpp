#include "core/holder_kind.h"
#include "core/subject_form.h"
#include "core/text.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SubjectForm, FreshFormHasItsInitialValues) {
    const SubjectForm form;
    EXPECT_EQ(form.country, "RU");
    EXPECT_TRUE(form.isLicensee);
    EXPECT_FALSE(form.addSignTool);
    EXPECT_FALSE(form.isRenewal);
    EXPECT_FALSE(form.region.has_value());
    EXPECT_FALSE(form.validityMonths.has_value());
    EXPECT_TRUE(form.surname.empty() && form.inn.empty() && form.keyName.empty());
}

TEST(SubjectForm, ListsHoldTheirRowsInOrder) {
    EXPECT_EQ(regionList.front(), "01 Республика Адыгея (Адыгея)");
    EXPECT_EQ(regionList[76], "77 г. Москва");
    EXPECT_EQ(regionList.back(), "99 Иные территории, включая, г. Байконур");
    int withEnDash = 0;
    for (auto row : regionList) {
        EXPECT_EQ(row[2], ' ') << row;
        withEnDash += row.find("\u2013") != std::string_view::npos ? 1 : 0;
        EXPECT_EQ(row.find(" - "), std::string_view::npos) << row;
    }
    EXPECT_EQ(withEnDash, 3);
    EXPECT_EQ(validityList.front(), "1 месяц");
    EXPECT_EQ(validityList[4], "5 месяцев");
    EXPECT_EQ(validityList.back(), "12 месяцев");
}

TEST(SubjectForm, RegionTextIsTheChosenRow) {
    SubjectForm form;
    EXPECT_EQ(regionText(form), "");
    form.region = 76;
    EXPECT_EQ(regionText(form), "77 г. Москва");
}

TEST(SubjectForm, DerivedKeyNameCarriesStampInnAndKpp) {
    struct Case {
        std::string inn, kpp, expected;
    };
    const Case cases[] = {
        {"1234567890", "123456789", "2612080507-1234567890-123456789"},
        {"1234567890", "", "2612080507-1234567890"},
        {"", "", "2612080507-"},
        {"", "123456789", "2612080507--123456789"},
        // 33 characters: one more than a person could type; held whole.
        {"123456789047", "123456789", "2612080507-123456789047-123456789"},
    };
    for (const auto& c : cases) {
        SubjectForm form;
        form.inn = c.inn;
        form.kpp = c.kpp;
        form.keyName = "typed by hand";
        deriveKeyName(form, test::localTime(2026, 12, 8, 5, 7));
        EXPECT_EQ(form.keyName, c.expected);
    }
}

TEST(SubjectForm, StampUsesTwoDigitsForEveryPart) {
    EXPECT_EQ(timeStamp(test::localTime(2000, 1, 2, 3, 4)), "0001020304");
    EXPECT_EQ(timeStamp(test::localTime(2099, 12, 31, 23, 59)), "9912312359");
}

TEST(HolderKind, FollowsLengthAndLeadingZeros) {
    struct Case {
        std::string inn;
        bool organisation, entrepreneur;
    };
    const Case cases[] = {
        {"1234567894", true, false},   {"001234567894", true, false}, {"123456789047", false, true},
        {"012345678901", false, true}, {"12345678901", false, false}, {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isOrganisationInn(c.inn), c.organisation) << c.inn;
        EXPECT_EQ(isEntrepreneurInn(c.inn), c.entrepreneur) << c.inn;
    }
}

} // namespace
} // namespace orvane
