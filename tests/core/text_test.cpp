#include "core/text.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Text, CountsAndSlicesCodePointsNotBytes) {
    const std::string text = "ЁжA«»№";
    EXPECT_EQ(charCount(text), 6u);
    EXPECT_EQ(charSlice(text, 1, 2), "жA");
    EXPECT_EQ(charSlice(text, 4), "»№");
    EXPECT_EQ(charSlice(text, 10, 2), "");
    EXPECT_EQ(fromCodePoints(toCodePoints(text)), text);
}

TEST(Text, BrokenUtf8DecodesToReplacementCharacters) {
    EXPECT_EQ(toCodePoints("a\xFF"
                           "b"),
              (std::u32string{U'a', 0xFFFD, U'b'}));
    EXPECT_EQ(toCodePoints("\xD0"), std::u32string{0xFFFD});               // cut sequence
    EXPECT_EQ(toCodePoints("\xC0\xAF"), (std::u32string{0xFFFD, 0xFFFD})); // overlong '/'
    EXPECT_EQ(charCount("\xE2\x82"), 2u);
}

TEST(Text, TellsValidUtf8FromBroken) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {"Ёж «»", true},
        {"\xEF\xBF\xBD", true},      // U+FFFD written out is text like any other
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last there is
        {"Iv\xE1nov", false},        // Windows-1251, not UTF-8
        {"\xC0\xAF", false},         // overlong '/'
        {"\xE0\x80\xAF", false},     // overlong in three bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"a\xD0", false},            // cut at the end
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isValidUtf8(text), valid) << escapeControls(text);
    }
}

TEST(Text, ControlCharactersAreEscapedAndEverythingElseStays) {
    EXPECT_EQ(escapeControls("Токен 1"), "Токен 1");
    EXPECT_EQ(escapeControls("a\tb\x1b[2Jc\x7f"), "a\\x09b\\x1b[2Jc\\x7f");
    EXPECT_EQ(escapeControls("\xC2\x9B"
                             "1;1H"),
              "\\u009b1;1H");                        // C1 CSI
    EXPECT_EQ(escapeControls("a\\x09"), "a\\\\x09"); // an escape cannot be forged
    EXPECT_EQ(escapeControls("\u202a\u202e\u2066\u2069\u2029\u200f"),
              "\\u202a\\u202e\\u2066\\u2069\u2029\u200f"); // bidi embeddings and isolates
}

TEST(Text, LayoutControlsAreShownAndEverythingElseStays) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\nb\r\nc", "a\\nb\\r\\nc"},
        {"\u202dabc\u202c \u2068x\u2069", "\\u202dabc\\u202c \\u2068x\\u2069"},
        {"\t\x1b«№»\u2029\u2070", "\t\x1b«№»\u2029\u2070"},
        {"\xE2\x80", "\xE2\x80"},                    // a cut sequence stays as it is
        {"\xff\xE2\x80\xAE\xfe", "\xff\\u202e\xfe"}, // and so do bytes that are no UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeLayoutControls(c.in), c.out) << escapeControls(c.in);
    }
}

TEST(Text, UpperCasesLatinAndCyrillicOnly) {
    EXPECT_EQ(upperCase("abc xyz"), "ABC XYZ");
    EXPECT_EQ(upperCase("абвгдеёжзийклмнопрстуфхцчшщъыьэюя"), "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    EXPECT_EQ(upperCase("іїєґ"), "ІЇЄҐ");
    EXPECT_EQ(upperCase("1-_«»№ äß"), "1-_«»№ äß");
}

TEST(Text, TrimsAndCollapsesSpacesButNotTabs) {
    EXPECT_EQ(trimBlanks("  a  b  "), "a  b");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_EQ(trimBlanks("\ta\t"), "\ta\t");
    EXPECT_EQ(collapseBlanks(" a   b  c "), " a b c ");
    EXPECT_EQ(collapseBlanks("a\t\tb"), "a\t\tb");
}

TEST(Text, ReplacesEveryOccurrence) {
    EXPECT_EQ(replaceAll("<a><b>", "<", "«"), "«a>«b>");
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
}

TEST(Text, SecureWipeClearsTheText) {
    std::string pin = "123456";
    secureWipe(pin);
    EXPECT_TRUE(pin.empty());
}

} // namespace
} // namespace orvane
