#include "validation/character_rules.h"
#include "validation/identifier_checks.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

struct TextCase {
    std::string text;
    bool allowEmpty;
    bool passes;
};

void expectRule(bool (*rule)(std::string_view, bool), const std::vector<TextCase>& cases) {
    for (const auto& [text, allowEmpty, passes] : cases) {
        EXPECT_EQ(rule(text, allowEmpty), passes) << '"' << text << "\" allowEmpty " << allowEmpty;
    }
}

TEST(CharacterRules, AlphabetsHoldEachCharacterOnceInTheirSizes) {
    const std::vector<std::pair<std::u32string_view, std::size_t>> alphabets = {
        {surnameAlphabet, 61},
        {givenNamesAlphabet, 72},
        {generalAlphabet, 91},
        {countryAlphabet, 26},
        {emailAlphabet, 73}};
    for (const auto& [alphabet, size] : alphabets) {
        std::u32string sorted(alphabet);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_EQ(alphabet.size(), size);
    }
    // The signs are the Unicode characters, not look-alikes or Windows-1251 bytes.
    EXPECT_NE(generalAlphabet.find(U'\u00AB'), std::u32string_view::npos);
    EXPECT_NE(generalAlphabet.find(U'\u00BB'), std::u32string_view::npos);
    EXPECT_NE(generalAlphabet.find(U'\u2116'), std::u32string_view::npos);
    EXPECT_NE(generalAlphabet.find(U'\u0401'), std::u32string_view::npos); // Ё
}

TEST(CharacterRules, Surname) {
    expectRule(checkSurname, {
                                 {"", false, false},
                                 {"", true, true},
                                 {"Иванов", false, true},
                                 {"иванов", false, true},
                                 {"ЁЛКИН", false, true},
                                 {"ёлкин", false, true},
                                 {"Smith", false, true},
                                 {"Римский-Корсаков", false, true},
                                 {"римский-КОРСАКОВ", false, true},
                                 {"Smith-Jones", false, true},
                                 {"Иванов_Петров", false, true},
                                 {"-Иванов", false, true},
                                 {"Иванов-", false, false},
                                 {"Иванов_", false, false},
                                 {"Иванов-", true, false},
                                 {"Иван ов", false, false},
                                 {"Иванов2", false, false},
                                 {"O'Brien", false, false},
                                 {"Müller", false, false},
                                 {"Іваненко", false, false},
                                 {"Иванов\xFF", false, false},
                             });
}

TEST(CharacterRules, GivenNames) {
    expectRule(checkGivenNames, {
                                    {"", false, false},
                                    {"", true, true},
                                    {"Иван Иванович", false, true},
                                    {"иван иванович", false, true},
                                    {"Анна-Мария Петровна", false, true},
                                    {"John 2", false, true},
                                    {"Иван Иванович ", false, true},
                                    {"Иван-", false, false},
                                    {"Иван Иванович_", false, false},
                                    {"И. И.", false, false},
                                    {"Иван,Иванович", false, false},
                                    {"Иван\tИванович", false, false},
                                });
}

TEST(CharacterRules, GeneralText) {
    expectRule(checkGeneralText, {
                                     {"", false, false},
                                     {"", true, true},
                                     {"ПАО Сбербанк", false, true},
                                     {"ООО \"Ромашка\"", false, true},
                                     {"ООО «Ромашка»", false, true},
                                     {"ул. Ленина, д. 5, кв. №7", false, true},
                                     {"Офис 3/4 (A&B): x=1; y+2? 'z' <q> @_-", false, true},
                                     {"торговый дом ёлка", false, true},
                                     {"ул. Ленина, д. 5-", false, true},
                                     {"Ромашка!", false, false},
                                     {"Ромашка*", false, false},
                                     {"Ромашка#1", false, false},
                                     {"Ромашка\tЛютик", false, false},
                                     {"Ромашка„", false, false},
                                 });
}

TEST(CharacterRules, CountryIsTwoLatinCapitals) {
    for (const char* good : {"RU", "KZ"}) {
        EXPECT_TRUE(checkCountry(good)) << good;
    }
    for (const char* bad : {"", "R", "RUS", "ru", "Ru", "РУ", "R1", "R "}) {
        EXPECT_FALSE(checkCountry(bad)) << bad;
    }
}

TEST(CharacterRules, FindsTheFirstMixedScriptWordAsWritten) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Иванов Ивaнов", "Ивaнов"},        // Latin a in the second word
        {"ООО \"Pомашка\"", "\"Pомашка\""}, // quotes belong to the word
        {"ООО «Ромашкa»", "«Ромашкa»"},
        {"Smith-Иванов", "Smith-Иванов"},     // a hyphen does not split
        {"Ivanov,Иванов", "Ivanov,Иванов"},   // nor a comma
        {"Ivanov\tИванов", "Ivanov\tИванов"}, // nor a tab
        {"  Ивaнов  Pетров ", "Ивaнов"},      // only the first, blanks anywhere
        {"ёa", "ёa"},
        {"Ёlka", "Ёlka"},
        {"Иванов Smith", std::nullopt},
        {"Ромашка Lutik Ёлка", std::nullopt},
        {"123 -- 456 «» №7", std::nullopt},
        {"Іvan", std::nullopt}, // Ukrainian І is no letter of the Cyrillic set
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, word] : cases) {
        EXPECT_EQ(findMixedScriptWord(text), word) << text;
    }
}

} // namespace
} // namespace orvane
