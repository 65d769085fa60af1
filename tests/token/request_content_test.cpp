#include "core/text.h"
#include "tests/token/token_test_support.h"
#include "token/request_content.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Entries = std::vector<std::string>;

SubjectForm organisation() {
    return test::sampleOrganisation();
}

TEST(RequestContent, OrganisationEntriesInOrderWithPrefixes) {
    const Entries expected = {
        "1.2.643.100.3",
        "NUMERICSTRING:11223344595",
        "1.2.643.100.1",
        "NUMERICSTRING:1027700132195",
        "1.2.643.3.131.1.1",
        "NUMERICSTRING:007707083893",
        "1.2.840.113549.1.9.1",
        "ivanov@example.ru",
        "2.5.4.6",
        "RU",
        "2.5.4.8",
        "UTF8STRING:77 г. Москва",
        "2.5.4.7",
        "UTF8STRING:г. Москва",
        "2.5.4.10",
        "UTF8STRING:ООО «Ромашка»",
        "2.5.4.11",
        "UTF8STRING:Филиал №1",
        "2.5.4.3",
        "UTF8STRING:ООО «Ромашка»",
        "2.5.4.9",
        "UTF8STRING:ул. Гагарина, д. 5",
        "1.2.840.113549.1.9.2",
        "UTF8STRING:КПП=773601001",
        "2.5.4.12",
        "UTF8STRING:Генеральный директор",
        "2.5.4.42",
        "UTF8STRING:Иван Иванович",
        "2.5.4.4",
        "UTF8STRING:Иванов",
    };
    EXPECT_EQ(buildSubjectEntries(organisation()), expected);
}

TEST(RequestContent, TwelveDigitInnWithZerosIsAnOrganisationListedUnchanged) {
    SubjectForm f = organisation();
    f.inn = "007707083893";
    const Entries e = buildSubjectEntries(f);
    EXPECT_EQ(e[2], "1.2.643.100.1");
    EXPECT_EQ(e[5], "NUMERICSTRING:007707083893");
    EXPECT_NE(std::find(e.begin(), e.end(), "2.5.4.10"), e.end());
}

TEST(RequestContent, SoleProprietorGetsOgrnipAndNoOrganisationEntries) {
    SubjectForm f = organisation();
    f.inn = "500100732259";
    f.ogrn = "304500116000157";
    f.kpp.clear();
    f.email.clear();
    f.street.clear();
    f.region.reset();
    // Text left in these fields must not reach the request.
    f.organization = "ООО «Ромашка»";
    f.branch = "Филиал";
    f.title = "Директор";
    const Entries expected = {
        "1.2.643.100.3",     "NUMERICSTRING:11223344595",
        "1.2.643.100.5",     "NUMERICSTRING:304500116000157",
        "1.2.643.3.131.1.1", "NUMERICSTRING:500100732259",
        "2.5.4.6",           "RU",
        "2.5.4.7",           "UTF8STRING:г. Москва",
        "2.5.4.3",           "UTF8STRING:Иванов Иван Иванович",
        "2.5.4.9",           "UTF8STRING:0",
        "2.5.4.42",          "UTF8STRING:Иван Иванович",
        "2.5.4.4",           "UTF8STRING:Иванов",
    };
    EXPECT_EQ(buildSubjectEntries(f), expected);
}

TEST(RequestContent, EmptyBranchAndStreetBecomeZero) {
    SubjectForm f = organisation();
    f.branch.clear();
    f.street.clear();
    const Entries e = buildSubjectEntries(f);
    EXPECT_EQ(e[17], "UTF8STRING:0"); // organizationalUnitName
    EXPECT_EQ(e[21], "UTF8STRING:0"); // streetAddress
}

TEST(RequestContent, IndividualCommonNameFallsBackToSurnameBeyondSixtyFourCharacters) {
    SubjectForm f = organisation();
    f.inn = "500100732259";
    f.surname = std::string(30, 'S');
    for (const auto& [givenLength, expected] :
         {std::pair{33u, f.surname + " " + std::string(33, 'G')}, std::pair{34u, f.surname}}) {
        f.givenNames = std::string(givenLength, 'G');
        const Entries e = buildSubjectEntries(f);
        const auto cn = std::find(e.begin(), e.end(), "2.5.4.3");
        ASSERT_NE(cn, e.end());
        EXPECT_EQ(*(cn + 1), "UTF8STRING:" + expected);
    }
    // Counted in characters: 64 Cyrillic letters are 128 bytes and still fit.
    f.surname = "Ж";
    f.givenNames = std::string();
    for (int i = 0; i < 62; ++i) {
        f.givenNames += "ж";
    }
    const Entries e = buildSubjectEntries(f);
    EXPECT_EQ(*(std::find(e.begin(), e.end(), "2.5.4.3") + 1), "UTF8STRING:Ж " + f.givenNames);
}

TEST(RequestContent, CyrillicGoesToTheTokenAsUtf8Bytes) {
    SubjectForm f;
    f.surname = "Ёж";
    const Entries e = buildSubjectEntries(f);
    EXPECT_EQ(e.back(), "UTF8STRING:\xD0\x81\xD0\xB6");
    EXPECT_EQ(toTokenUtf8(""), "");
}

TEST(RequestContent, ExtensionsWithAndWithoutSignTool) {
    SubjectForm f = organisation();
    f.validityMonths = 11;
    const std::string eku = "1.3.6.1.5.5.7.3.2, 1.2.643.2.2.34.6, 1.2.643.5.1.28.2, "
                            "1.2.643.5.1.28.3, 1.2.643.3.6.78.4.5, 1.3.6.1.5.5.7.3.4, "
                            "1.2.643.5.1.28.4";
    EXPECT_EQ(
        buildExtensionEntries(f),
        (Entries{"keyUsage", "digitalSignature,keyEncipherment,nonRepudiation,dataEncipherment",
                 "extendedKeyUsage", eku + ", 1.2.643.3.6.1.4, 1.2.643.3.6.0.12"}));
    f.addSignTool = true;
    EXPECT_EQ(
        buildExtensionEntries(f),
        (Entries{"keyUsage", "digitalSignature,keyEncipherment,nonRepudiation,dataEncipherment",
                 "extendedKeyUsage", eku + ", 1.2.643.3.6.0.12", "1.2.643.100.111",
                 "ASN1:FORMAT:UTF8,UTF8String:СКЗИ \"Токен ЭП 2.0\""}));
}

TEST(RequestContent, ExtendedKeyUsageFollowsEmailLicenseeAndValidity) {
    SubjectForm f;
    f.isLicensee = false;
    EXPECT_EQ(extendedKeyUsageList(f), "1.3.6.1.5.5.7.3.2, 1.2.643.2.2.34.6, 1.2.643.5.1.28.2, "
                                       "1.2.643.5.1.28.3, 1.2.643.3.6.78.4.5, 1.2.643.3.6.1.4");
    f.validityMonths = 0;
    EXPECT_TRUE(endsWith(extendedKeyUsageList(f), ", 1.2.643.3.6.1.4, 1.2.643.3.6.0.1"));
}

TEST(RequestContent, CreationStampAddsKppOnlyWhenGiven) {
    const std::tm t = test::localTime(2026, 12, 8, 5, 7);
    SubjectForm f;
    EXPECT_EQ(creationStamp(f, t), "2612080507");
    f.kpp = "773601001";
    EXPECT_EQ(creationStamp(f, t), "2612080507-773601001");
}

} // namespace
} // namespace orvane
