#include "core/text.h"
#include "renewal/cp1251_order.h"
#include "renewal/picker_list.h"
#include "tests/support/scripted_interaction.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {
namespace {

TEST(PickerList, RowTextsAndTheChosenSerial) {
    const PickerCertificate certificate{"Ромашка", "Иванов", "05.03.2026 09:07:02",
                                        "05.03.2027 09:07:02", "0A 1B "};
    const PickerRowTexts texts = pickerRowTexts(certificate);
    EXPECT_EQ(texts, (PickerRowTexts{"Ромашка", "Иванов",
                                     "с 05.03.2026 09:07:02 по 05.03.2027 09:07:02", "1B 0A "}));
    const struct {
        const char* pairs;
        const char* reversed;
    } serials[] = {
        {"", ""},    {"01 02 03 ", "03 02 01 "}, {"0A", "0A "},
        {"   ", ""}, {" 01  02", "02 01 "},      {"00 80 ", "80 00 "},
    };
    for (const auto& serial : serials) {
        EXPECT_EQ(reverseSerialPairs(serial.pairs), serial.reversed) << serial.pairs;
    }

    PickerSortState sort;
    PickerCertificate sameSerial = certificate;
    sameSerial.issuer = "2.5.4.3=Другой УЦ";
    PickerList list({certificate, {"", "", "x", "y", ""}, sameSerial}, sort, nullptr);
    ASSERT_EQ(list.rowCount(), 3u);
    EXPECT_EQ(list.row(1).texts, (PickerRowTexts{"", "", "с x по y", ""}));
    // A serial is unique only per issuer: the key holds both.
    EXPECT_EQ(list.chosenKey(0), "\n0A 1B ");
    EXPECT_EQ(list.chosenKey(2), "2.5.4.3=Другой УЦ\n0A 1B ");
    EXPECT_EQ(pickerKeySerial(list.chosenKey(2)), "0A 1B ");
    EXPECT_EQ(list.chosenKey(1), "\n");
    EXPECT_EQ(list.chosenKey(std::nullopt), "");
    EXPECT_EQ(list.chosenKey(3), "");
}

TEST(PickerList, SortDirectionAlternatesOnOneColumnAndOutlivesTheList) {
    using D = PickerSortState::Direction;
    PickerSortState sort;
    EXPECT_EQ(sort.direction(), D::None);
    EXPECT_EQ(sort.click(0), D::Ascending);
    EXPECT_EQ(sort.click(0), D::Descending);
    EXPECT_EQ(sort.click(0), D::Ascending);
    EXPECT_EQ(sort.click(1), D::Ascending);
    EXPECT_EQ(sort.column(), 1u);

    const std::vector<PickerCertificate> certificates = {
        {"", "Б", "", "", "01 "}, {"", "А", "", "", "02 "}, {"", "В", "", "", "03 "}};
    {
        PickerList first(certificates, sort, nullptr);
        first.clickColumn(1); // second click on the column in this run: descending
        EXPECT_EQ(first.row(0).texts[1], "В");
        EXPECT_EQ(first.row(2).texts[1], "А");
    }
    PickerList second(certificates, sort, nullptr);
    second.clickColumn(1);
    EXPECT_EQ(second.row(0).texts[1], "А");
    second.clickColumn(7);
    EXPECT_EQ(sort.column(), 1u);
    EXPECT_EQ(sort.direction(), D::Ascending);
}

TEST(PickerList, SortingOrdersAsWindows1251BytesAndKeepsItemData) {
    // UTF-8 byte order would put « before Ё, and ё and № after Я.
    const std::vector<std::string> names = {"Яблоко", "ёлка",    "Ром",   "№1",      "Apple",
                                            "Ёж",     "«Альфа»", "apple", "Ромашка", "ящик"};
    std::vector<PickerCertificate> certificates;
    for (std::size_t i = 0; i < names.size(); ++i) {
        certificates.push_back({names[i], "", "", "", std::to_string(10 + i) + " 00 "});
    }
    PickerSortState sort;
    std::vector<std::optional<std::string>> viewed;
    PickerList list(certificates, sort,
                    [&](const std::optional<std::string>& serial) { viewed.push_back(serial); });

    const std::vector<std::string> ascending = {"Apple", "apple", "Ёж",      "«Альфа»", "ёлка",
                                                "№1",    "Ром",   "Ромашка", "Яблоко",  "ящик"};
    auto column0 = [&] {
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < list.rowCount(); ++i) {
            shown.push_back(list.row(i).texts[0]);
            // The item data still names the certificate the row was made from.
            EXPECT_EQ(names[list.row(i).item], list.row(i).texts[0]);
        }
        return shown;
    };
    list.clickColumn(0);
    EXPECT_EQ(column0(), ascending);
    list.clickColumn(0);
    EXPECT_EQ(column0(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));

    // The choice follows the row, not the place it had when listed.
    const std::size_t item = list.row(0).item;
    const std::string key = pickerKey(certificates[item].issuer, certificates[item].serialText);
    EXPECT_EQ(list.chosenKey(0), key);
    list.view(0);
    EXPECT_EQ(viewed, std::vector<std::optional<std::string>>{key});
}

// A sort is stable in both directions: rows that tie keep the order the previous sort gave
// them, whichever column that was.
TEST(PickerList, TiesKeepThePreviousSortsOrder) {
    const std::vector<PickerCertificate> certificates = {
        {"Б", "Юдин", "", "", "01 "},    {"А", "Ёжиков", "", "", "02 "},
        {"Б", "Абрамов", "", "", "03 "}, {"А", "Яшин", "", "", "04 "},
        {"Б", "Ёжиков", "", "", "05 "},
    };
    PickerSortState sort;
    PickerList list(certificates, sort, nullptr);
    const auto shown = [&] {
        std::vector<std::size_t> items;
        for (std::size_t i = 0; i < list.rowCount(); ++i) {
            items.push_back(list.row(i).item);
        }
        return items;
    };
    list.clickColumn(1); // Ёжиков (02, 05) before Абрамов: Ё is A8 in the code page
    EXPECT_EQ(shown(), (std::vector<std::size_t>{1, 4, 2, 0, 3}));
    list.clickColumn(0);
    EXPECT_EQ(shown(), (std::vector<std::size_t>{1, 3, 4, 2, 0}));
    list.clickColumn(0);
    EXPECT_EQ(shown(), (std::vector<std::size_t>{4, 2, 0, 1, 3}));
    list.clickColumn(1);
    EXPECT_EQ(shown(), (std::vector<std::size_t>{4, 1, 2, 0, 3}));
    // The choice and the view go by the row shown at the mark.
    EXPECT_EQ(list.chosenKey(0), pickerKey("", "05 "));
    EXPECT_EQ(list.row(4).texts[1], "Яшин");
}

TEST(PickerList, ViewWithoutASelectionHandsTheViewerNothing) {
    PickerSortState sort;
    std::vector<std::optional<std::string>> viewed;
    PickerList list({{"", "Иванов", "", "", "01 "}}, sort,
                    [&](const std::optional<std::string>& serial) { viewed.push_back(serial); });
    list.view(std::nullopt);
    list.view(1);
    EXPECT_EQ(viewed, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

// glibc's converter is the reference for what each Windows-1251 byte means.
TEST(Cp1251Order, KeysAreTheCodePageBytes) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int mapped = 0;
    for (unsigned byte = 1; byte < 0x100; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        const std::u32string decoded = toCodePoints(std::string(out, outPtr));
        ASSERT_EQ(decoded.size(), 1u) << byte;
        EXPECT_EQ(cp1251SortKey(decoded[0]), byte) << std::hex << byte;
        ++mapped;
    }
    iconv_close(cd);
    EXPECT_GE(mapped, 254);

    // Outside the code page: after everything in it, by code point among themselves.
    EXPECT_GT(cp1251SortKey(U'Ω'), cp1251SortKey(U'я'));
    EXPECT_LT(compareCp1251("яΩ", "яω"), 0);
    EXPECT_LT(compareCp1251("я", "Ω"), 0);
    EXPECT_NE(compareCp1251("Ω", "ω"), 0);
    EXPECT_EQ(compareCp1251("Ромашка", "Ромашка"), 0);
    EXPECT_LT(compareCp1251("", "а"), 0);
    EXPECT_GT(compareCp1251("Ромашка", "Ром"), 0);
}

// A list keys each text once and compares the keys: they must order every pair as
// compareCp1251 orders the texts.
TEST(Cp1251Order, KeySequencesCompareAsTheTexts) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view a;
        std::string_view b;
    } pairs[] = {
        {"", ""},
        {"", "а"},
        {"Ром", "Ромашка"},
        {"Ромашка", "Ромашка"},
        {"z", "а"}, // ASCII before Cyrillic
        {"Z", "z"}, // case matters, upper first
        {"Ё", "Е"}, // A8 before C5
        {"ё", "е"}, // B8 before E5
        {"Ёж", "Еж"},
        {"ё", "Я"},        // B8 before DF, though U+0451 follows U+042F
        {"«Альфа»", "Ёж"}, // AB after A8, though U+00AB precedes U+0401
        {"№1", "ёлка"},    // B9 after B8
        {"я", "Ω"},        // outside the code page: after everything in it
        {"Ω", "ω"},        // among themselves by code point
        {"яΩ", "яω"},
        {"я😀", "яΩ"},     // four-byte characters too
        {"\xFF", "\xFE"}, // invalid bytes decode alike
        {"\xFF", "a"},
        {"\xD0", "\xD0\x90"},  // a cut sequence against the whole one
        {"\xC0\xAF", "/"},     // overlong
        {"\xED\xA0\x80", "я"}, // a surrogate
        {"a\0b"sv, "a"},
    };
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const auto& p : pairs) {
        for (const auto& [a, b] : {std::pair{p.a, p.b}, std::pair{p.b, p.a}}) {
            const std::u32string ka = cp1251SortKeys(a);
            const std::u32string kb = cp1251SortKeys(b);
            EXPECT_EQ(sign(ka.compare(kb)), sign(compareCp1251(a, b))) << a << " / " << b;
            EXPECT_EQ(ka < kb, compareCp1251(a, b) < 0) << a << " / " << b;
        }
    }
}

} // namespace
} // namespace orvane
