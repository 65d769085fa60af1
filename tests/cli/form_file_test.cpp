#include "cli/form_file.h"
#include "tests/support/test_helpers.h"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

std::tm at(int hour, int minute) {
    return test::localTime(2026, 12, 8, hour, minute);
}

std::variant<SubjectForm, FormError> parse(std::string_view json) {
    return parseFormJson(json, at(5, 7), "/work/here");
}

TEST(FormFile, LeftOutKeysKeepTheFreshFormAndKeyNameIsDerived) {
    const auto result = parse(R"({"inn": "7707083893", "kpp": "773601001"})");
    ASSERT_TRUE(std::holds_alternative<SubjectForm>(result));
    const auto& form = std::get<SubjectForm>(result);
    SubjectForm expected;
    expected.inn = "7707083893";
    expected.kpp = "773601001";
    expected.outputDir = "/work/here";
    expected.keyName = "2612080507-7707083893-773601001";
    EXPECT_EQ(form, expected);
}

TEST(FormFile, ReadsEveryKindOfValue) {
    const auto result = parse(R"({
        "surname": "Иванов", "keyName": "мой ключ", "outputDir": "/tmp/out",
        "region": "77", "validityMonths": 12, "isLicensee": false, "addSignTool": true,
        "isRenewal": true, "country": "ru"})");
    ASSERT_TRUE(std::holds_alternative<SubjectForm>(result));
    const auto& form = std::get<SubjectForm>(result);
    EXPECT_EQ(form.surname, "Иванов");
    EXPECT_EQ(form.keyName, "мой ключ");
    EXPECT_EQ(form.outputDir, "/tmp/out");
    EXPECT_EQ(form.region, 76u);
    EXPECT_EQ(form.validityMonths, 11u);
    EXPECT_FALSE(form.isLicensee);
    EXPECT_TRUE(form.addSignTool);
    EXPECT_TRUE(form.isRenewal);
    EXPECT_EQ(form.country, "ru"); // the checks judge it, the reader does not mend it
}

TEST(FormFile, RegionMatchesTheWholeRowOrItsCode) {
    for (const char* region : {R"("15 Республика Северная Осетия – Алания")", R"("15")"}) {
        const auto result = parse(std::string(R"({"region": )") + region + "}");
        ASSERT_TRUE(std::holds_alternative<SubjectForm>(result)) << region;
        EXPECT_EQ(std::get<SubjectForm>(result).region, 14u);
    }
}

TEST(FormFile, UsageErrorsNameTheKey) {
    struct Case {
        const char* json;
        const char* mentions;
    };
    const Case cases[] = {
        {R"({"surnam": "Иванов"})", "\"surnam\""},
        {R"({"inn": 7707083893})", "\"inn\""},
        {R"({"isLicensee": "yes"})", "\"isLicensee\""},
        {R"({"region": "15 Республика Северная Осетия - Алания"})", "\"region\""},
        {R"({"region": "00"})", "\"region\""},
        {R"({"region": 77})", "\"region\""},
        {R"({"validityMonths": 0})", "\"validityMonths\""},
        {R"({"validityMonths": 13})", "\"validityMonths\""},
        {R"({"validityMonths": 1.5})", "\"validityMonths\""},
        {R"({"validityMonths": "12"})", "\"validityMonths\""},
        {R"(["surname"])", "one JSON object"},
        {R"({"surname": "Иванов")", "not valid JSON"},
        {"{\"surname\": \"\xFF\"}", "not valid JSON"},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.json);
        ASSERT_TRUE(std::holds_alternative<FormError>(result)) << c.json;
        const std::string& reason = std::get<FormError>(result).reason;
        EXPECT_NE(reason.find(c.mentions), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

TEST(FormFile, MissingFileIsAnError) {
    const auto result = readFormFile("/nonexistent/form.json", at(0, 0));
    ASSERT_TRUE(std::holds_alternative<FormError>(result));
    EXPECT_NE(std::get<FormError>(result).reason.find("/nonexistent/form.json"), std::string::npos);
}

} // namespace
} // namespace orvane::cli
