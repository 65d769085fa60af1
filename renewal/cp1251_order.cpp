#include "renewal/cp1251_order.h"

#include "core/text.h"

#include <algorithm>
#include <array>
#include <string>

namespace orvane {

namespace {

// Bytes 0x80 to 0xBF; 0x98 is unassigned (0 here, never a character's match).
constexpr std::array<char32_t, 64> upperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // B8
};

} // namespace

unsigned cp1251SortKey(char32_t c) {
    if (c < 0x80) {
        return static_cast<unsigned>(c);
    }
    if (c >= 0x0410 && c <= 0x044F) {
        return static_cast<unsigned>(c - 0x0410) + 0xC0u;
    }
    if (c != 0) {
        const auto at = std::find(upperHalf.begin(), upperHalf.end(), c);
        if (at != upperHalf.end()) {
            return static_cast<unsigned>(at - upperHalf.begin()) + 0x80u;
        }
    }
    return 0x100u + static_cast<unsigned>(c);
}

int compareCp1251(std::string_view a, std::string_view b) {
    const std::u32string left = toCodePoints(a);
    const std::u32string right = toCodePoints(b);
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned l = cp1251SortKey(left[i]);
        const unsigned r = cp1251SortKey(right[i]);
        if (l != r) {
            return l < r ? -1 : 1;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    return left.size() < right.size() ? -1 : 1;
}

std::u32string cp1251SortKeys(std::string_view utf8) {
    std::u32string keys = toCodePoints(utf8);
    for (char32_t& key : keys) {
        key = static_cast<char32_t>(cp1251SortKey(key));
    }
    return keys;
}

} // namespace orvane
