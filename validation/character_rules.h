#pragma once

// Which characters each text field may hold, and words that mix Latin and Cyrillic letters.
// The rules judge and show nothing; the validation pass tells the person.

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Each holds the Latin and the Cyrillic capitals (from Ё) in keyboard order and the digits and
// signs its fields allow. Letters are looked up upper-cased, so small letters pass as well.
inline constexpr std::u32string_view surnameAlphabet =
    U"QWERTYUIOPASDFGHJKLZXCVBNMЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ-_";
inline constexpr std::u32string_view givenNamesAlphabet =
    U"QWERTYUIOPASDFGHJKLZXCVBNM1234567890ЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ-_ ";
inline constexpr std::u32string_view generalAlphabet =
    U"QWERTYUIOPASDFGHJKLZXCVBNM1234567890ЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ @-._'(),:;«»<>\"№/&=+?";
// The country is not upper-cased: it must be written in capitals.
inline constexpr std::u32string_view countryAlphabet = U"QWERTYUIOPASDFGHJKLZXCVBNM";

// True when every character of the text, upper-cased, occurs in the alphabet.
bool onlyAlphabetChars(std::string_view text, std::u32string_view alphabet);

// Surname letters, "-" and "_"; the text must not end in "-" or "_".
bool checkSurname(std::string_view text, bool allowEmpty);
// Given name and patronymic: letters, digits, "-", "_" and blanks; must not end in "-" or "_".
bool checkGivenNames(std::string_view text, bool allowEmpty);
// Organisation, branch, title, locality, street: letters, digits and the usual signs.
bool checkGeneralText(std::string_view text, bool allowEmpty);
// Exactly two Latin capitals.
bool checkCountry(std::string_view text);

// The first blank-separated word holding both a Latin and a Cyrillic letter, exactly as written.
std::optional<std::string> findMixedScriptWord(std::string_view text);

} // namespace orvane
