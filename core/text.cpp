#include "core/text.h"

#include <cstring>
#include <optional>

namespace orvane {

namespace {

constexpr char32_t replacementChar = 0xFFFD;

// Length of the sequence that a lead byte starts, 0 for a byte that cannot lead.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Decodes one character at pos and advances pos past it; nothing, one byte on, where no valid
// sequence starts.
std::optional<char32_t> decodeSequence(std::string_view s, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(s[pos]);
    const std::size_t len = sequenceLength(lead);
    if (len == 1) {
        ++pos;
        return lead;
    }
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return std::nullopt;
    }
    char32_t c = lead & (0x7Fu >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        c = (c << 6) | (b & 0x3Fu);
    }
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return c;
}

// Decodes one character at pos and advances pos past it.
char32_t decodeAt(std::string_view s, std::size_t& pos) {
    return decodeSequence(s, pos).value_or(replacementChar);
}

} // namespace

bool isValidUtf8(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        if (!decodeSequence(utf8, pos)) {
            return false;
        }
    }
    return true;
}

std::u32string toCodePoints(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        out.push_back(decodeAt(utf8, pos));
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string fromCodePoints(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        appendUtf8(out, c);
    }
    return out;
}

std::size_t charCount(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++count) {
        decodeAt(utf8, pos);
    }
    return count;
}

std::string charSlice(std::string_view utf8, std::size_t first, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < first && pos < utf8.size(); ++i) {
        decodeAt(utf8, pos);
    }
    const std::size_t begin = pos;
    for (std::size_t i = 0; i < count && pos < utf8.size(); ++i) {
        decodeAt(utf8, pos);
    }
    return std::string(utf8.substr(begin, pos - begin));
}

char32_t upperChar(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    if (c >= 0x0430 && c <= 0x044F) { // а to я
        return c - 0x20;
    }
    if (c >= 0x0450 && c <= 0x045F) { // ё and the other letters of the code page: ђ ѓ є ѕ і ї ...
        return c - 0x50;
    }
    if (c == 0x0491) { // ґ
        return 0x0490;
    }
    return c;
}

std::string upperCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const std::size_t start = pos;
        const char32_t c = decodeAt(utf8, pos);
        const char32_t upper = upperChar(c);
        if (upper == c) {
            out.append(utf8.substr(start, pos - start)); // keeps stray bytes as they were
        } else {
            appendUtf8(out, upper);
        }
    }
    return out;
}

std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string collapseBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') {
            continue;
        }
        out.push_back(c);
    }
    return out;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

// The embeddings, overrides and isolates that reorder what a line shows.
bool isBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void appendUnicodeEscape(std::string& out, char32_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hexDigits[(c >> shift) & 0xF];
    }
}

} // namespace

std::string escapeControls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char32_t c : toCodePoints(utf8)) {
        const bool c0 = c < 0x20 || c == 0x7F;
        if (c == U'\\') {
            out += "\\\\";
        } else if (c0) {
            out += "\\x";
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0xF];
        } else if ((c >= 0x80 && c < 0xA0) || isBidiControl(c)) {
            appendUnicodeEscape(out, c);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string escapeLayoutControls(std::string_view utf8) {
    // Byte by byte, so that nothing else in the text changes, valid UTF-8 or not.
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == 0xE2 && at + 2 < utf8.size()) {
            const auto second = static_cast<unsigned char>(utf8[at + 1]);
            const auto third = static_cast<unsigned char>(utf8[at + 2]);
            const char32_t c =
                0x2000 | static_cast<char32_t>((second & 0x3F) << 6) | (third & 0x3F);
            if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 && isBidiControl(c)) {
                appendUnicodeEscape(out, c);
                at += 2;
            } else {
                out += utf8[at];
            }
        } else {
            out += utf8[at];
        }
    }
    return out;
}

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) {
        explicit_bzero(data, size);
    }
}

void secureWipe(std::string& text) {
    secureWipe(text.data(), text.size());
    text.clear();
}

} // namespace orvane
