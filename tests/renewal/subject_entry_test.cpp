/*
 * Checks how applySubjectEntry, applySubjectEntries and applySubjectLines turn "OID=value" subject
 * entries into SubjectForm fields, how a region value finds its row in regionList, and how
 * isIssuedByRenewalCa recognises the renewal authority in an issuer string. Each entry case starts
 * from a form set to the opposite profile and holder kind. It copies that form, applies the
 * expected edits to the copy, and compares whole forms, so any field changed without being
 * expected fails the case. Entries apply in order, so a later entry can overwrite what an earlier
 * one wrote.
 */
#include "renewal/subject_entry.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

// name labels a failure, entries are applied in the given order, and expect edits a copy of the
// starting form into the result those entries must give.
struct EntryCase {
    const char* name;
    std::vector<std::string> entries;
    std::function<void(SubjectForm&)> expect;
};

// Marks the expected form as the current profile with the given kind; cases that don't call it
// expect profile and kind to stay as the loop set them.
void today(SubjectForm& form, HolderKind kind) {
    form.profile = RequestProfile::current;
    form.holderKind = kind;
}

TEST(SubjectEntry, EntriesFillTheirFields) {
    // Besides the name and identifier cases, the last entries show more rules. A KPP in
    // unstructuredName loses its "КПП=" prefix and a pair of enclosing double quotes, but it is
    // kept whole if either is missing. The later of OGRN and OGRNIP wins. Unknown OIDs, entries
    // without "=", keys with a blank and empty entries change nothing.
    const EntryCase cases[] = {
        {"surname with a blank also writes the given names",
         {"2.5.4.4=Иванов Иван Иванович"},
         [](SubjectForm& f) {
             // Worked split at the first blank: "Иванов Иван Иванович" gives surname "Иванов" and
             // given names "Иван Иванович".
             f.surname = "Иванов";
             f.givenNames = "Иван Иванович";
         }},
        {"surname without a blank",
         {"2.5.4.4=Иванов"},
         [](SubjectForm& f) { f.surname = "Иванов"; }},
        {"given names after the surname win",
         {"2.5.4.4=Иванов Иван Иванович", "2.5.4.42=Пётр Петрович"},
         [](SubjectForm& f) {
             f.surname = "Иванов";
             f.givenNames = "Пётр Петрович";
         }},
        {"given names before the surname are overwritten",
         {"2.5.4.42=Пётр Петрович", "2.5.4.4=Иванов Иван Иванович"},
         [](SubjectForm& f) {
             // Reversed order: the surname's tail comes last, so it replaces the given names
             // written before.
             f.surname = "Иванов";
             f.givenNames = "Иван Иванович";
         }},
        {"every plain field",
         {"2.5.4.10=ООО \"Ромашка\"", "2.5.4.11=Филиал", "2.5.4.9=ул. Ленина, 1",
          "2.5.4.12=Директор", "2.5.4.6=KZ", "2.5.4.7=г. Тверь", "1.2.840.113549.1.9.1=a@b.ru",
          "1.2.643.100.3=12345678901"},
         [](SubjectForm& f) {
             // Each OID fills exactly one field, and the value is kept verbatim, quotes and commas
             // included.
             f.organization = "ООО \"Ромашка\"";
             f.branch = "Филиал";
             f.street = "ул. Ленина, 1";
             f.title = "Директор";
             f.country = "KZ";
             f.locality = "г. Тверь";
             f.email = "a@b.ru";
             f.snils = "12345678901";
         }},
        {"the value keeps every further =",
         {"2.5.4.10=a=b=c"},
         [](SubjectForm& f) { f.organization = "a=b=c"; }},
        {"an empty value empties the field", {"2.5.4.6="}, [](SubjectForm& f) { f.country = ""; }},
        {"12-digit INN beginning 00",
         {"1.2.643.3.131.1.1=007701234567"},
         [](SubjectForm& f) {
             // The leading "00" is dropped, leaving 10 digits, and the kind becomes organisation;
             // unlike the plain 10-digit case, the profile is left as it was.
             f.inn = "7701234567";
             f.holderKind = HolderKind::organisation;
         }},
        {"10-digit INN",
         {"1.2.643.3.131.1.1=7701234567"},
         [](SubjectForm& f) {
             f.inn = "7701234567";
             // A 10-digit INN with no "00" switches the form to the current profile as an
             // organisation.
             today(f, HolderKind::organisation);
         }},
        {"12-digit INN of a person",
         {"1.2.643.3.131.1.1=500100732259"},
         [](SubjectForm& f) {
             // Twelve digits without "00" make the holder a person.
             f.inn = "500100732259";
             today(f, HolderKind::person);
         }},
        {"today's organisation: INNLE and the holder's own INN, in either order",
         {"1.2.643.3.131.1.1=500100732259", "1.2.643.100.4=7707083893"},
         [](SubjectForm& f) {
             // The 10-digit INNLE takes inn, and the 12-digit INN moves to personInn, whichever
             // comes first.
             f.inn = "7707083893";
             f.personInn = "500100732259";
             today(f, HolderKind::organisation);
         }},
        {"the holder's own INN after INNLE",
         {"1.2.643.100.4=7707083893", "1.2.643.3.131.1.1=500100732259",
          "1.2.643.100.1=1027700132195"},
         [](SubjectForm& f) {
             f.inn = "7707083893";
             f.personInn = "500100732259";
             // An OGRN lands in ogrn without changing the organisation kind that the INNLE set.
             f.ogrn = "1027700132195";
             today(f, HolderKind::organisation);
         }},
        {"a sole proprietor by OGRNIP",
         {"1.2.643.3.131.1.1=500100732259", "1.2.643.100.5=304500116000157"},
         [](SubjectForm& f) {
             // A 12-digit INN together with an OGRNIP makes the holder an entrepreneur.
             f.inn = "500100732259";
             f.ogrn = "304500116000157";
             today(f, HolderKind::entrepreneur);
         }},
        {"INN of just 00",
         {"1.2.643.3.131.1.1=00"},
         [](SubjectForm& f) {
             // Stripping "00" may leave nothing, yet the entry still sets an organisation in the
             // current profile.
             f.inn = "";
             today(f, HolderKind::organisation);
         }},
        {"00 goes whatever the length",
         {"1.2.643.3.131.1.1=00123"},
         [](SubjectForm& f) {
             // "00123" becomes "123": the prefix is dropped whatever the length.
             f.inn = "123";
             today(f, HolderKind::organisation);
         }},
        {"KPP after КПП=",
         {"1.2.840.113549.1.9.2=КПП=770101001"},
         [](SubjectForm& f) { f.kpp = "770101001"; }},
        {"KPP in double quotes",
         {"1.2.840.113549.1.9.2=\"КПП=770101001\""},
         [](SubjectForm& f) { f.kpp = "770101001"; }},
        {"other unstructuredName stays",
         {"1.2.840.113549.1.9.2=ИНН=7701"},
         [](SubjectForm& f) { f.kpp = "ИНН=7701"; }},
        {"quoted KPP without the closing quote stays",
         {"1.2.840.113549.1.9.2=\"КПП=770101001"},
         [](SubjectForm& f) { f.kpp = "\"КПП=770101001"; }},
        {"OGRNIP after OGRN wins",
         {"1.2.643.100.1=1027700132195", "1.2.643.100.5=304500116000157"},
         [](SubjectForm& f) { f.ogrn = "304500116000157"; }},
        {"OGRN after OGRNIP wins",
         {"1.2.643.100.5=304500116000157", "1.2.643.100.1=1027700132195"},
         [](SubjectForm& f) { f.ogrn = "1027700132195"; }},
        {"unknown OID, no =, key with a blank",
         {"2.5.4.3=Иванов Иван", "2.5.4.10", "2.5.4.10 =Ромашка", "=Ромашка", ""},
         [](SubjectForm&) {}},
    };
    for (const auto& c : cases) {
        SubjectForm form;
        // Entries never touch outputDir, so the whole-form comparison also catches a reset of
        // unrelated fields.
        form.outputDir = "/tmp/";
        // The layout a subject sets must show: the form starts from the other one.
        form.profile = RequestProfile::original;
        form.holderKind = HolderKind::entrepreneur;
        // The copy is taken before the entries apply, so the expected form differs only by what
        // the case's lambda writes.
        SubjectForm expected = form;
        c.expect(expected);
        applySubjectEntries(form, c.entries);
        EXPECT_EQ(form, expected) << c.name;
    }
}

// The whole row, else its code, else its name without the code.
TEST(SubjectEntry, RegionFollowsItsRowItsCodeOrItsName) {
    const struct {
        const char* value;
        std::optional<std::string_view> row;
    } cases[] = {
        {"77 г. Москва", "77 г. Москва"},
        {"99 Иные территории, включая, г. Байконур", "99 Иные территории, включая, г. Байконур"},
        {"77 Москва", "77 г. Москва"},
        {"78 Г. Санкт-Петербург", "78 г. Санкт-Петербург"},
        {"77", "77 г. Москва"},
        {"01", "01 Республика Адыгея (Адыгея)"},
        {"99 Нигде", "99 Иные территории, включая, г. Байконур"},
        {"Москва", "77 г. Москва"},
        {"г. Санкт-Петербург", "78 г. Санкт-Петербург"},
        {"Республика Адыгея", "01 Республика Адыгея (Адыгея)"},
        {"Республика Адыгея (Адыгея)", "01 Республика Адыгея (Адыгея)"},
        {"98 Нигде", std::nullopt},
        {"777 Москва", std::nullopt},
        {"Нигде", std::nullopt},
        {"москва", std::nullopt},
        {"", std::nullopt},
        {"7", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SubjectForm form;
        applySubjectEntry(form, std::string("2.5.4.8=") + c.value);
        // No row expected means the entry must leave region empty.
        if (!c.row) {
            EXPECT_FALSE(form.region);
            continue;
        }
        ASSERT_TRUE(form.region);
        // region is an index into regionList, so the row text is compared, not the index.
        EXPECT_EQ(regionList[*form.region], *c.row);
    }
}

// A value that matches no row keeps index 3 untouched. A match overwrites it: the row for code 77
// sits at index 76.
TEST(SubjectEntry, UnmatchedRegionKeepsTheChoice) {
    SubjectForm form;
    form.region = 3;
    applySubjectEntry(form, "2.5.4.8=Нигде");
    EXPECT_EQ(form.region, 3u);
    applySubjectEntry(form, "2.5.4.8=77 г. Москва");
    EXPECT_EQ(form.region, 76u);
}

TEST(SubjectEntry, SubjectLinesAreEntriesInOrder) {
    SubjectForm form;
    applySubjectLines(form, "2.5.4.3=Иванов Иван\r\n2.5.4.42=Пётр\r\n2.5.4.4=Иванов Иван "
                            "Иванович\r\n1.2.840.113549.1.9.2=КПП=770101001\r\n"
                            "2.5.4.10=Ромашка\nООО\r\n2.5.4.6=KZ");
    EXPECT_EQ(form.surname, "Иванов");
    EXPECT_EQ(form.givenNames, "Иван Иванович");
    EXPECT_EQ(form.kpp, "770101001");
    EXPECT_EQ(form.organization, "Ромашка\nООО");
    EXPECT_EQ(form.country, "KZ");
    applySubjectLines(form, "");
    EXPECT_EQ(form.country, "KZ");
    applySubjectLines(form, "2.5.4.6=UA\r\n");
    EXPECT_EQ(form.country, "UA");
}

TEST(SubjectEntry, RenewalAuthorityIsKnownByTheIssuersCommonName) {
    const struct {
        const char* issuer;
        bool expected;
    } cases[] = {
        {"2.5.4.3=Kestov-App CA", true},
        {"2.5.4.6=RU, 2.5.4.10=Kestov, 2.5.4.3=Kestov-App CA", true},
        {"2.5.4.3=Kestov-App CA, 2.5.4.6=RU", true},
        {"2.5.4.3=kestov-app ca", false},
        {"2.5.4.3=Kestov-App CA 2", false},
        {"2.5.4.3=\"Kestov-App CA \"", false},
        {"2.5.4.10=Kestov-App CA", false},
        {"2.5.4.3=Другой УЦ, 2.5.4.10=2.5.4.3=Kestov-App CA", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isIssuedByRenewalCa(c.issuer), c.expected) << c.issuer;
    }
}

} // namespace
} // namespace orvane
