#pragma once

// Texts below the windows are UTF-8 in std::string. A "character" is a Unicode code point:
// lengths, positions and slices count code points, never bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Decodes UTF-8; a byte that starts no valid sequence becomes U+FFFD so that checks fail on it.
std::u32string toCodePoints(std::string_view utf8);
// UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view utf8);
std::string fromCodePoints(std::u32string_view text);
void appendUtf8(std::string& out, char32_t c);

std::size_t charCount(std::string_view utf8);
// The characters [first, first + count) of the text, clipped to its end.
std::string charSlice(std::string_view utf8, std::size_t first,
                      std::size_t count = std::string_view::npos);

// Upper case as the Windows-1251 code page knows it: Latin and Cyrillic letters, ё to Ё.
char32_t upperChar(char32_t c);
std::string upperCase(std::string_view utf8);

// Only the space character counts as a blank; tabs and other white space stay.
std::string trimBlanks(std::string_view text);
std::string collapseBlanks(std::string_view text);
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

// The text with control characters (C0, DEL, C1) written as \xHH or \uHHHH and the backslash
// doubled, so that a text from outside cannot move a terminal's cursor or forge a column.
// The bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) are
// written as \uHHHH too.
std::string escapeControls(std::string_view utf8);
// A value from outside made fit to stand inside a line of text: LF and CR written as \n and \r,
// the bidirectional controls as \uHHHH, so that it can neither break the line nor reorder it.
std::string escapeLayoutControls(std::string_view utf8);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// Wipes memory in a way the optimiser cannot drop.
void secureWipe(void* data, std::size_t size);
void secureWipe(std::string& text);

} // namespace orvane
