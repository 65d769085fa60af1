#pragma once

// Checks of the holder's identifiers (INN with KPP, SNILS, OGRN or OGRNIP) and of the e-mail
// address. They judge and show nothing; the validation pass tells the person.

#include "core/holder_kind.h"

#include <array>
#include <span>
#include <string_view>

namespace orvane {

// Weights over the INN's digits from the left: the control digit of a 10-digit INN, and the
// 11th and 12th digits of a 12-digit one.
inline constexpr std::array<int, 9> innWeights10 = {2, 4, 10, 3, 5, 9, 4, 6, 8};
inline constexpr std::array<int, 10> innWeights11 = {7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
inline constexpr std::array<int, 11> innWeights12 = {3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};

// An OGRN in use whose control digit does not follow the rule; it is accepted as it stands.
inline constexpr std::string_view acceptedOgrn = "1104714999999";

inline constexpr std::u32string_view emailAlphabet =
    U"QWERTYUIOPASDFGHJKLZXCVBNMЁЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ-.1234567890@_";

// Each check fails unless its identifiers are ASCII digits through and through.

// The INN's length and checksum, and a KPP length that suits the holder: 9 or none for an
// organisation, none for a sole proprietor.
bool checkInnAndKpp(std::string_view inn, std::string_view kpp);
// A person's own INN: 12 digits, not beginning "00", with both control digits right.
bool checkPersonInn(std::string_view inn);
// A 12-character INN beginning "00" is judged by its last 10 characters.
bool innChecksumValid(std::string_view inn);
// The weighted sum of the digits, modulo 11 and then 10, as a character '0' to '9'. A character
// that is not a digit counts as 0; digits beyond the weights are ignored.
char innControlDigit(std::string_view digits, std::span<const int> weights);

bool checkSnils(std::string_view snils);

// An organisation needs a 13-digit OGRN, a sole proprietor a 15-digit OGRNIP; any other INN
// fails whatever the OGRN holds.
bool checkOgrn(std::string_view ogrn, std::string_view inn);
bool ogrnChecksumValid(std::string_view ogrn);
bool ogrnipChecksumValid(std::string_view ogrn);

bool checkEmail(std::string_view email, bool allowEmpty);
// The request writes the address as an IA5String, which holds ASCII only.
bool emailIsAscii(std::string_view email);

} // namespace orvane
