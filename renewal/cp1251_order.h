#pragma once

// The picker orders texts as their Windows-1251 bytes would order, so lists sort as people who
// use that code page expect.

#include <string_view>

namespace orvane {

// The Windows-1251 byte of a character. Characters the code page lacks get 0x100 plus their
// code point: they sort after every character it has, among themselves by code point, so two
// different UTF-8 texts never compare equal.
unsigned cp1251SortKey(char32_t c);

// Negative, zero or positive as a sorts before, with or after b: character by character by
// their keys; a text that is a prefix of the other sorts first. Case-sensitive, no locale.
int compareCp1251(std::string_view a, std::string_view b);

} // namespace orvane
