#include "validation/identifier_checks.h"

#include "core/text.h"
#include "validation/character_rules.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

namespace {

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// The identifiers are written in ASCII digits only; a checksum says nothing about other text.
bool allDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

int digitValue(char32_t c) {
    return isDigit(c) ? static_cast<int>(c - U'0') : 0;
}

// The number the characters write; nothing unless they are all digits.
std::optional<std::uint64_t> decimalNumber(std::u32string_view chars) {
    if (chars.empty() || chars.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char32_t c : chars) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - U'0');
    }
    return value;
}

char32_t controlDigit(std::u32string_view digits, std::span<const int> weights) {
    int sum = 0;
    for (std::size_t i = 0; i < digits.size() && i < weights.size(); ++i) {
        sum += digitValue(digits[i]) * weights[i];
    }
    return U'0' + static_cast<char32_t>(sum % 11 % 10);
}

// OGRN and OGRNIP: the last digit is the remainder of the number before it, and a remainder of
// 10 or more is written by its last digit.
bool remainderControlValid(std::string_view number, std::size_t length, std::uint64_t modulus) {
    const std::u32string chars = toCodePoints(number);
    if (chars.size() != length) {
        return false;
    }
    const auto body = decimalNumber(std::u32string_view(chars).substr(0, length - 1));
    const auto control = decimalNumber(std::u32string_view(chars).substr(length - 1));
    return body && control && *control == *body % modulus % 10;
}

} // namespace

bool checkInnAndKpp(std::string_view inn, std::string_view kpp) {
    const std::size_t innLength = charCount(inn);
    const std::size_t kppLength = charCount(kpp);
    if (innLength != 10 && innLength != 12) {
        return false;
    }
    if (!allDigits(inn) || !allDigits(kpp)) {
        return false;
    }
    if (isOrganisationInn(inn) && kppLength != 9 && kppLength != 0) {
        return false;
    }
    if (isEntrepreneurInn(inn) && kppLength != 0) {
        return false;
    }
    return innChecksumValid(inn);
}

bool checkPersonInn(std::string_view inn) {
    return charCount(inn) == 12 && !startsWith(inn, "00") && innChecksumValid(inn);
}

bool innChecksumValid(std::string_view inn) {
    if (!allDigits(inn)) {
        return false;
    }
    std::u32string chars = toCodePoints(inn);
    if (chars.size() == 12 && startsWith(inn, "00")) {
        chars.erase(0, 2);
    }
    const std::u32string_view digits = chars;
    if (digits.size() == 10) {
        return digits[9] == controlDigit(digits.substr(0, 9), innWeights10);
    }
    if (digits.size() == 12) {
        return digits[10] == controlDigit(digits.substr(0, 10), innWeights11) &&
               digits[11] == controlDigit(digits.substr(0, 11), innWeights12);
    }
    return false;
}

char innControlDigit(std::string_view digits, std::span<const int> weights) {
    return static_cast<char>(controlDigit(toCodePoints(digits), weights));
}

bool checkSnils(std::string_view snils) {
    const std::u32string chars = toCodePoints(snils);
    if (chars.size() != 11 || !allDigits(snils)) {
        return false;
    }
    const auto control = decimalNumber(std::u32string_view(chars).substr(9));
    if (!control) {
        return false;
    }
    int sum = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        sum += digitValue(chars[i]) * static_cast<int>(9 - i);
    }
    // Sums of 100 and 101, and remainders of 100, are written as 00.
    const int remainder = sum % 101;
    return *control == static_cast<std::uint64_t>(remainder == 100 ? 0 : remainder);
}

bool checkOgrn(std::string_view ogrn, std::string_view inn) {
    if (!allDigits(ogrn)) {
        return false;
    }
    const std::size_t length = charCount(ogrn);
    if (length == 13 && isOrganisationInn(inn)) {
        return ogrnChecksumValid(ogrn);
    }
    if (length == 15 && isEntrepreneurInn(inn)) {
        return ogrnipChecksumValid(ogrn);
    }
    return false;
}

bool ogrnChecksumValid(std::string_view ogrn) {
    return ogrn == acceptedOgrn || remainderControlValid(ogrn, 13, 11);
}

bool ogrnipChecksumValid(std::string_view ogrn) {
    return remainderControlValid(ogrn, 15, 13);
}

bool checkEmail(std::string_view email, bool allowEmpty) {
    if (email.empty()) {
        return allowEmpty;
    }
    const std::u32string text = toCodePoints(email);
    constexpr auto none = std::u32string::npos;
    const std::size_t at = text.find(U'@');
    if (at == none || text.find(U'@', at + 1) != none || text.find(U'.', at + 1) == none) {
        return false;
    }
    const std::size_t dot = text.find(U'.');
    const std::size_t last = text.size() - 1;
    if (at == 0 || dot == 0 || at == last || dot == last || dot + 1 == at || dot == at + 1) {
        return false;
    }
    if (last - text.rfind(U'.') < 2 || text.find(U"@.") != none) {
        return false;
    }
    return onlyAlphabetChars(email, emailAlphabet);
}

bool emailIsAscii(std::string_view email) {
    return std::all_of(email.begin(), email.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace orvane
