#include "validation/character_rules.h"

#include "core/text.h"

#include <algorithm>

namespace orvane {

namespace {

constexpr std::u32string_view latinLetters =
    U"qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
constexpr std::u32string_view cyrillicLetters =
    U"ёйцукенгшщзхъфывапролджэячсмитьбюЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ";

bool endsInJoiner(std::string_view text) {
    return endsWith(text, "-") || endsWith(text, "_");
}

bool checkNameText(std::string_view text, bool allowEmpty, std::u32string_view alphabet) {
    if (text.empty()) {
        return allowEmpty;
    }
    return onlyAlphabetChars(text, alphabet) && !endsInJoiner(text);
}

bool isMixedScript(std::u32string_view word) {
    bool latin = false;
    bool cyrillic = false;
    for (char32_t c : word) {
        latin = latin || latinLetters.find(c) != std::u32string_view::npos;
        cyrillic = cyrillic || cyrillicLetters.find(c) != std::u32string_view::npos;
    }
    return latin && cyrillic;
}

} // namespace

bool onlyAlphabetChars(std::string_view text, std::u32string_view alphabet) {
    for (char32_t c : toCodePoints(text)) {
        if (alphabet.find(upperChar(c)) == std::u32string_view::npos) {
            return false;
        }
    }
    return true;
}

bool checkSurname(std::string_view text, bool allowEmpty) {
    return checkNameText(text, allowEmpty, surnameAlphabet);
}

bool checkGivenNames(std::string_view text, bool allowEmpty) {
    return checkNameText(text, allowEmpty, givenNamesAlphabet);
}

bool checkGeneralText(std::string_view text, bool allowEmpty) {
    if (text.empty()) {
        return allowEmpty;
    }
    return onlyAlphabetChars(text, generalAlphabet);
}

bool checkCountry(std::string_view text) {
    const std::u32string chars = toCodePoints(text);
    if (chars.size() != 2) {
        return false;
    }
    for (char32_t c : chars) {
        if (countryAlphabet.find(c) == std::u32string_view::npos) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> findMixedScriptWord(std::string_view text) {
    // Only the blank separates words, and an empty piece is no word. A blank byte never occurs
    // inside a UTF-8 sequence, so the word found is cut from the text byte for byte.
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t blank = std::min(text.find(' ', begin), text.size());
        const std::string_view word = text.substr(begin, blank - begin);
        if (isMixedScript(toCodePoints(word))) {
            return std::string(word);
        }
        begin = blank + 1;
    }
    return std::nullopt;
}

} // namespace orvane
