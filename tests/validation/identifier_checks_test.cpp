#include "validation/identifier_checks.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

// The text with the digit at position raised by one (9 becomes 0).
std::string changeDigit(std::string text, std::size_t position) {
    text[position] = text[position] == '9' ? '0' : static_cast<char>(text[position] + 1);
    return text;
}

struct Company {
    const char* name;
    std::string inn;
    std::string kpp;
    std::string ogrn;
};

// Public registry data of well-known companies.
const std::vector<Company> companies = {
    {"Sberbank", "7707083893", "773601001", "1027700132195"},
    {"Gazprom", "7736050003", "", "1027700070518"},
    {"Lukoil", "7708004767", "", "1027700035769"},
    {"Rosneft", "7706107510", "", "1027700043502"},
    {"Yandex", "7736207543", "", "1027700229193"},
    {"Aeroflot", "7712040126", "", "1027700092661"},
};

TEST(IdentifierChecks, RealCompanyIdentifiersPassAndAnyChangedDigitFails) {
    for (const auto& company : companies) {
        SCOPED_TRACE(company.name);
        EXPECT_TRUE(checkInnAndKpp(company.inn, company.kpp));
        EXPECT_TRUE(checkInnAndKpp("00" + company.inn, company.kpp));
        EXPECT_TRUE(checkOgrn(company.ogrn, company.inn));
        EXPECT_TRUE(checkOgrn(company.ogrn, "00" + company.inn));
        for (std::size_t i = 0; i < company.inn.size(); ++i) {
            EXPECT_FALSE(checkInnAndKpp(changeDigit(company.inn, i), company.kpp))
                << "INN digit " << i;
        }
        for (std::size_t i = 0; i < company.ogrn.size(); ++i) {
            EXPECT_FALSE(checkOgrn(changeDigit(company.ogrn, i), company.inn))
                << "OGRN digit " << i;
        }
    }
}

TEST(IdentifierChecks, InnControlDigit) {
    EXPECT_EQ(innControlDigit("770708389", innWeights10), '3');
    EXPECT_EQ(innControlDigit("770708383", innWeights10), '0'); // sum 219: remainder 10 is 0
    EXPECT_EQ(innControlDigit("1234567890", innWeights11), '4');
    EXPECT_EQ(innControlDigit("12345678904", innWeights12), '7');
    // A character that is not a digit counts as 0.
    EXPECT_EQ(innControlDigit("77O708389", innWeights10), '3');
    EXPECT_EQ(innControlDigit("", innWeights10), '0');
}

TEST(IdentifierChecks, InnAndKpp) {
    struct Case {
        std::string inn;
        std::string kpp;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"1234567894", "", true},
        {"1234567894", "123456789", true},
        {"1234567895", "", false},
        {"1234567894", "12345678", false},
        {"1234567894", "1234567890", false},
        {"123456789047", "", true},
        {"123456789048", "", false},
        {"123456789057", "", false},
        {"123456789047", "123456789", false}, // a sole proprietor has no KPP
        {"001234567894", "", true},
        {"001234567894", "123456789", true},
        {"001234567894", "12345678", false},
        {"001234567895", "", false},
        {"12345678904", "", false},
        {"123456789", "", false},
        {"", "", false},
        {"1234567894 ", "", false},
        {"١٢٣٤٥٦٧٨٩٤", "", false}, // Arabic-Indic digits are no digits
    };
    for (const auto& [inn, kpp, passes] : cases) {
        EXPECT_EQ(checkInnAndKpp(inn, kpp), passes) << inn << " / " << kpp;
    }
    EXPECT_TRUE(innChecksumValid("123456789047"));
    EXPECT_FALSE(innChecksumValid("12345678904"));
}

// Counted as 0 in the sums, a letter or a sign once made these pass; a KPP's characters were not
// looked at at all.
TEST(IdentifierChecks, AnythingButDigitsFails) {
    const std::string nulKpp("12345678\0", 9);
    struct Case {
        const char* what;
        std::function<bool()> check;
    };
    const std::vector<Case> cases = {
        {"INN with letter O", [] { return checkInnAndKpp("77O7083893", "773601001"); }},
        {"INN with '*'", [] { return checkInnAndKpp("77*7083893", ""); }},
        {"INN with a blank", [] { return checkInnAndKpp("77 7083893", ""); }},
        {"12-digit INN with '/'", [] { return checkInnAndKpp("12345678/047", ""); }},
        {"\"00\" INN with letter O", [] { return checkInnAndKpp("0077O7083893", ""); }},
        {"INN checksum alone", [] { return innChecksumValid("77O7083893"); }},
        {"KPP of letters", [] { return checkInnAndKpp("7707083893", "ABCDEFGHI"); }},
        {"KPP ending in NUL", [&nulKpp] { return checkInnAndKpp("7707083893", nulKpp); }},
        {"KPP of a 00 INN", [] { return checkInnAndKpp("007707083893", "77360100x"); }},
        {"SNILS with letter X", [] { return checkSnils("X8765430300"); }},
        {"SNILS with '-'", [] { return checkSnils("1-223344595"); }},
        {"OGRN with letter O", [] { return checkOgrn("1O27700132195", "7707083893"); }},
        {"OGRNIP with letter O", [] { return checkOgrn("3O4780000000018", "123456789047"); }},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.check()) << c.what;
    }
    // The same identifiers in digits pass: the cases above fail for their characters alone.
    EXPECT_TRUE(checkInnAndKpp("7707083893", "773601001"));
    EXPECT_TRUE(checkInnAndKpp("007707083893", "773601001"));
    EXPECT_TRUE(checkSnils("08765430300"));
    EXPECT_TRUE(checkOgrn("1027700132195", "7707083893"));
    EXPECT_TRUE(checkOgrn("304780000000018", "123456789047"));
}

TEST(IdentifierChecks, Snils) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"11223344595", true}, // sum 95
        {"10042762699", true}, // sum 99
        {"10035635500", true}, // sum 100 is written 00
        {"10001989900", true}, // sum 101 is written 00
        {"10001989901", false},
        {"10095819949", true}, // sum 150: 150 mod 101
        {"10689744900", true}, // sum 201: remainder 100 is written 00
        {"10597884500", true}, // sum 202: remainder 0
        {"1122334459", false},
        {"112233445950", false},
        {"112-233-445 95", false},
        {"112233445x5", false},
        {"", false},
    };
    for (const auto& [snils, passes] : cases) {
        EXPECT_EQ(checkSnils(snils), passes) << snils;
    }
    for (const std::string valid : {"11223344595", "10001989900", "10095819949"}) {
        for (std::size_t i = 0; i < valid.size(); ++i) {
            EXPECT_FALSE(checkSnils(changeDigit(valid, i))) << valid << " digit " << i;
        }
    }
}

TEST(IdentifierChecks, OgrnFollowsTheHolderKind) {
    const std::string organisation = "1234567894";
    const std::string entrepreneur = "123456789047";
    struct Case {
        std::string ogrn;
        std::string inn;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"1027800000018", organisation, true},
        {"1027800000018", "001234567894", true},
        {"1027800000018", entrepreneur, false},
        {"1027800000019", organisation, false},
        {"1027700000020", organisation, true}, // remainder 10 is written 0
        {"1027700000021", organisation, false},
        {"1104714999999", organisation, true}, // the accepted OGRN
        {"1104714999993", organisation, true}, // and its computed form
        {"1104714999998", organisation, false},
        {"1104714999999", entrepreneur, false},
        {"304780000000018", entrepreneur, true},
        {"304780000000018", organisation, false},
        {"304780000000030", entrepreneur, true}, // remainders 10, 11, 12 are written 0, 1, 2
        {"304780000000041", entrepreneur, true},
        {"304780000000052", entrepreneur, true},
        {"304780000000060", entrepreneur, true}, // remainder 0
        {"304780000000032", entrepreneur, false},
        {"304780000000040", entrepreneur, false},
        {"304780000000051", entrepreneur, false},
        {"1027800000018", "12345678904", false},
        {"304780000000018", "", false},
        {"102780000001", organisation, false},
        {"30478000000001", entrepreneur, false},
        {"", organisation, false},
        {"10278000000 8", organisation, false},
    };
    for (const auto& [ogrn, inn, passes] : cases) {
        EXPECT_EQ(checkOgrn(ogrn, inn), passes) << ogrn << " / " << inn;
    }
    // The checksums judge the length themselves too.
    EXPECT_FALSE(ogrnChecksumValid("304780000000018"));
    EXPECT_FALSE(ogrnipChecksumValid("1027800000018"));
    EXPECT_EQ(acceptedOgrn, "1104714999999");
}

TEST(IdentifierChecks, Email) {
    struct Case {
        std::string email;
        bool allowEmpty;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"", false, false},
        {"", true, true},
        {"a@b.cd", false, true},
        {"a@b.c", false, false},
        {"ivan.petrov@mail.ru", false, true},
        {"IVAN_P-1@MAIL.RU", false, true},
        {"иван@почта.рф", false, true},
        {"ёж@ёлка.рф", false, true},
        {"a.b@c.de", false, true},
        {"@b.cd", false, false},
        {".a@b.cd", false, false},
        {"a.@b.cd", false, false},
        {"a@.b.cd", false, false},
        {"a.b@.cd", false, false}, // "@." away from the first dot
        {"a@b@c.de", false, false},
        {"a@bcd", false, false},
        {"a.b@cd", false, false},
        {"a@b.cd.", false, false},
        {"ivan@mail.", false, false},
        {"iv an@mail.ru", false, false},
        {"ivan+tag@mail.ru", false, false},
        {"ivan@mail.ru ", false, false},
        {"ivan@mail.ru\xFF", false, false},
    };
    for (const auto& [email, allowEmpty, passes] : cases) {
        EXPECT_EQ(checkEmail(email, allowEmpty), passes) << '"' << email << '"';
    }
}

} // namespace
} // namespace orvane
