#pragma once

// The picker orders texts as their Windows-1251 bytes would order, so lists sort as people who
// use that code page expect.

#include <string>
#include <string_view>

namespace orvane {

// The Windows-1251 byte of a character. Characters the code page lacks get 0x100 plus their
// code point: they sort after every character it has, among themselves by code point, so two
// different UTF-8 texts never compare equal.
unsigned cp1251SortKey(char32_t c);

// Negative, zero or positive as a sorts before, with or after b: character by character by
// their keys; a text that is a prefix of the other sorts first. Case-sensitive, no locale.
int compareCp1251(std::string_view a, std::string_view b);

// The keys of a text's characters in order. Two texts' key sequences compare as compareCp1251
// compares the texts, so a list sorted many times turns each text into keys once.
std::u32string cp1251SortKeys(std::string_view utf8);

} // namespace orvane
