// The fill roads on certificates of a test CA in a store folder made by each test, answered by
// the scripted interaction.

#include "certservices/cert_texts.h"
#include "certservices/certificate.h"
#include "certservices/certificate_file.h"
#include "certservices/name_text.h"
#include "roads/fill_roads.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::NameEntry;
using Picker = test::ScriptedInteraction::Picker;
using Step = test::ScriptedInteraction::PickerStep;

// Builds a UTC instant with timegm from a zero-filled tm, so minutes and seconds are zero and the
// default hour is noon; utc(2026, 6, 15) is 15 June 2026 12:00 UTC.
std::time_t utc(int year, int month, int day, int hour = 12) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    return timegm(&t);
}

// Fills happen on 15 June 2026; the certificates below run to 20 September: 4 months.
const std::time_t now = utc(2026, 6, 15);
// The validity choice is a row index, one below the month count: from 15 June to 20 September is
// three calendar months, and the later day of the month adds a fourth, so four months sit in row
// 3.
constexpr std::size_t fourMonths = 3;

// Formats an instant as the process's local time, so the expected key names below follow whatever
// zone the test runs in.
std::string stampAt(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return timeStamp(local);
}

// The holder's subject in the order it is issued, with the string types the fill must read. The
// INN value has two leading zeros that the form drops, the KPP arrives inside a PKCS#9
// unstructured-name value as "КПП=...", and two entries compete for the OGRN field, the later one
// winning.
const std::vector<NameEntry> holder = {
    {"2.5.4.6", "RU", test::StringType::printable},
    {"2.5.4.8", "78 г. Санкт-Петербург"},
    {"2.5.4.7", "г. Санкт-Петербург"},
    {"2.5.4.9", "ул. Садовая, д. 1"},
    {"2.5.4.10", "ООО \"Ромашка, и партнёры\""},
    {"2.5.4.11", "Отдел продаж"},
    {"2.5.4.12", "Генеральный директор"},
    {"2.5.4.4", "Иванов Иван Иванович"},
    {"1.2.840.113549.1.9.1", "ivanov@example.ru", test::StringType::ia5},
    {"1.2.643.3.131.1.1", "007707083893", test::StringType::numeric},
    {"1.2.643.100.3", "11223344595", test::StringType::numeric},
    {"1.2.643.100.1", "1027700132195", test::StringType::numeric},
    {"1.2.643.100.5", "304500116000157", test::StringType::numeric},
    {"1.2.840.113549.1.9.2", "КПП=773601001"},
    {"2.5.4.3", "Иванов Иван Иванович"},
};

// Shares two CAs across the whole suite. Each test gets fresh store and file folders, a fresh sort
// state that the store context hands to the road, a list of viewed subjects and a scripted
// interaction.
class FillRoads : public ::testing::Test {
protected:
    // The renewal CA's name is what makes the roads enable controls again, as
    // IssuerDecidesWhatIsEnabledAgain shows; the second CA stands for any other issuer. Both are
    // created with new here and deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        renewalCa = new test::TestCa({{"2.5.4.6", "RU", test::StringType::printable},
                                      {"2.5.4.10", "Kestov-App"},
                                      {"2.5.4.3", "Kestov-App CA"}});
        otherCa = new test::TestCa();
    }
    static void TearDownTestSuite() {
        delete renewalCa;
        delete otherCa;
    }

    // Every certificate starts on 20 September 2025. The default end of 20 September 2026 falls in
    // the four-month row against now; an earlier end shows as expired and a later one as too far.
    static test::Der issue(const test::TestCa& ca, std::vector<NameEntry> subject, test::Der serial,
                           std::time_t notAfter = utc(2026, 9, 20)) {
        test::CertSpec spec;
        spec.subject = std::move(subject);
        spec.serial = std::move(serial);
        spec.notBefore = utc(2025, 9, 20);
        spec.notAfter = notAfter;
        return ca.issue(spec);
    }
    // A minimal subject whose common name repeats the surname; its oidQuoted text is what the
    // viewed checks compare against.
    static std::vector<NameEntry> person(const std::string& organisation,
                                         const std::string& surname) {
        return {{"2.5.4.10", organisation}, {"2.5.4.4", surname}, {"2.5.4.3", surname}};
    }

    // Store files are read in the byte order of their names.
    void put(const std::string& name, const test::Der& der) {
        // The temporary stream is flushed and closed at the end of this full expression, so the
        // file is complete before any fill reads the store.
        std::ofstream(storeDir.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()),
                   static_cast<std::streamsize>(der.size()));
    }
    // Writes PEM text, so one store can hold DER and PEM files side by side.
    void putText(const std::string& name, const std::string& text) {
        std::ofstream(storeDir.path() / name, std::ios::binary) << text;
    }
    // Writes into a folder outside the store, for the roads that answer an open-file dialog or
    // take a dropped path; the bytes need not be a certificate.
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = fileDir.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Each call to the reader walks storeDir again, so files put later are seen. The view callback
    // records the subject of every certificate the road shows. The sort state is the fixture's
    // own, which SortOrderOutlivesOnePicker reads back after the fills.
    StoreFillContext context() {
        return {[this](const StoreVisitor& visit) {
                    return visitCertificateStore(storeDir.path(), visit);
                },
                sortState,
                [this](const Certificate& certificate) {
                    viewed.push_back(nameToText(certificate.subjectName(), NameForm::oidQuoted));
                }};
    }

    // Preset values that a fill must overwrite (surname, inn, region, keyName) or keep (isRenewal,
    // outputDir). A fresh copy is also the baseline for proving that a failed fill changed
    // nothing.
    SubjectForm renewalForm() {
        SubjectForm form;
        form.isRenewal = true;
        form.surname = "Старый";
        form.inn = "1234567890";
        form.region = 5;
        form.keyName = "old";
        form.outputDir = "/tmp/requests";
        return form;
    }

    // Inline static members, so the suite setup and every test share one pair of CAs without an
    // out-of-class definition.
    static inline test::TestCa* renewalCa = nullptr;
    static inline test::TestCa* otherCa = nullptr;
    test::TempDir storeDir, fileDir;
    PickerSortState sortState;
    std::vector<std::string> viewed;
    test::ScriptedInteraction ui;
};

// Copies a span of controls into a vector so it compares directly with FillOutcome::enableAgain.
std::vector<FormField> fields(std::span<const FormField> list) {
    return {list.begin(), list.end()};
}

// Two holders whose certificates carry one serial from two issuers: the row chosen is the
// certificate filled, whichever of them the store lists first.
TEST_F(FillRoads, OneSerialFromTwoIssuersFillsFromTheRowChosen) {
    // Both certificates carry the serial 1B 0A; 01.cer sorts first by name, so the other issuer's
    // certificate is listed first.
    put("01.cer", issue(*otherCa, person("Прочие", "Петров"), {0x1B, 0x0A}));
    put("02.cer", issue(*renewalCa, holder, {0x1B, 0x0A}));
    // Picks row 0 and then row 1. Each pass views its own row before pressing OK, so both the view
    // and the fill must resolve to that row's certificate.
    for (const auto& [row, surname] :
         {std::pair<std::size_t, std::string>{0, "Петров"}, {1, "Иванов"}}) {
        SubjectForm form = renewalForm();
        test::ScriptedInteraction picker;
        picker.answerPicker(
            {{{test::ScriptedInteraction::PickerStep::Kind::view, row}}, false, row});
        ASSERT_TRUE(fillFromStore(form, picker, context(), now).filled) << row;
        EXPECT_EQ(form.surname, surname);
        ASSERT_EQ(viewed.size(), 1u);
        EXPECT_NE(viewed.back().find(surname), std::string::npos) << viewed.back();
        // The fixture lives through both passes, so the viewed list is cleared to keep the size
        // check per pass.
        viewed.clear();
    }
}

TEST_F(FillRoads, StoreCertificateOfTheRenewalAuthorityFillsTheFormAndEnablesTwelve) {
    // The other issuer's certificate is raw DER and the renewal one is PEM: the store listing must
    // read both encodings.
    put("01.cer", issue(*otherCa, person("Прочие", "Петров"), {0x01, 0x02}));
    putText("02.pem", test::pemOf(issue(*renewalCa, holder, {0x1B, 0x0A})));
    SubjectForm form = renewalForm();
    // No picker steps; OK on row 1, which is the renewal CA's certificate in name order.
    ui.answerPicker({{}, false, 1});

    const FillOutcome outcome = fillFromStore(form, ui, context(), now);

    // The title carries the row count. The OK line echoes the chosen serial in stored byte order,
    // 0A 1B, the reverse of the displayed 1B 0A.
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{
                              "pick: Выберите сертификат и нажмите кнопку OK (2 rows)",
                              "pick: ok 1 -> 0A 1B ",
                          }));
    // Only the opening view is recorded, because no sort step redrew the list.
    ASSERT_EQ(ui.pickerViews().size(), 1u);
    const auto& rows = ui.pickerViews()[0];
    EXPECT_EQ(rows[0].texts[0], "Прочие");
    EXPECT_EQ(rows[0].texts[1], "Петров");
    EXPECT_EQ(rows[0].texts[3], "01 02 ");
    // The organisation holds a comma and quotes: the column keeps the quoted value whole.
    EXPECT_EQ(rows[1].texts[0], "\"ООО \"\"Ромашка, и партнёры\"\"\"");
    EXPECT_EQ(rows[1].texts[1], "Иванов Иван Иванович");
    // The third column is the validity range, both ends formatted by formatCertTime.
    EXPECT_EQ(rows[1].texts[2],
              "с " + formatCertTime(utc(2025, 9, 20)) + " по " + formatCertTime(utc(2026, 9, 20)));
    // Most significant byte first; the choice hands back the stored order.
    EXPECT_EQ(rows[1].texts[3], "1B 0A ");

    EXPECT_TRUE(outcome.filled);
    // Issued by the renewal CA, so the store road hands back its renewal control list for
    // enabling.
    EXPECT_EQ(outcome.enableAgain, fields(storeRenewalControls));
    EXPECT_EQ(form.surname, "Иванов");
    EXPECT_EQ(form.givenNames, "Иван Иванович");
    EXPECT_EQ(form.organization, "ООО \"Ромашка, и партнёры\"");
    EXPECT_EQ(form.branch, "Отдел продаж");
    EXPECT_EQ(form.title, "Генеральный директор");
    EXPECT_EQ(form.locality, "г. Санкт-Петербург");
    EXPECT_EQ(form.street, "ул. Садовая, д. 1");
    EXPECT_EQ(form.email, "ivanov@example.ru");
    // The INN "007707083893" loses its two leading zeros.
    EXPECT_EQ(form.inn, "7707083893");
    EXPECT_EQ(form.snils, "11223344595");
    EXPECT_EQ(form.ogrn, "304500116000157"); // the later of the two OGRN entries
    // The "КПП=" prefix is stripped from the unstructured-name value.
    EXPECT_EQ(form.kpp, "773601001");
    ASSERT_TRUE(form.region);
    // The region is stored as an index into regionList whose text equals the holder's state entry.
    EXPECT_EQ(regionList[*form.region], "78 г. Санкт-Петербург");
    EXPECT_EQ(form.validityMonths, fourMonths);
    // The key name joins the local stamp, the INN and the KPP with hyphens.
    EXPECT_EQ(form.keyName, stampAt(now) + "-7707083893-773601001");
    // What the road does not fill keeps its value.
    EXPECT_TRUE(form.isRenewal);
    EXPECT_EQ(form.outputDir, "/tmp/requests");
}

// The same holder is issued by each CA in turn. Only the renewal CA's certificate makes the store
// and file roads hand back their control lists, and the two lists differ.
TEST_F(FillRoads, IssuerDecidesWhatIsEnabledAgain) {
    const struct {
        const char* name;
        bool renewalAuthority;
        std::vector<FormField> store, file;
    } cases[] = {
        {"renewal authority", true, fields(storeRenewalControls), fields(fileRenewalControls)},
        {"another CA", false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const test::Der der = issue(c.renewalAuthority ? *renewalCa : *otherCa, holder, {0x42});
        // A private store folder per case keeps exactly one certificate listed, so row 0 is always
        // this case's certificate.
        test::TempDir dir;
        std::ofstream(dir.path() / "a.cer", std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()),
                   static_cast<std::streamsize>(der.size()));
        const fs::path path = file("old.cer", test::pemOf(der));

        test::ScriptedInteraction storeUi;
        storeUi.answerPicker({{}, false, 0});
        SubjectForm fromStore = renewalForm();
        // The context is built in place with an empty view callback, since the script has no view
        // step.
        const FillOutcome byStore = fillFromStore(
            fromStore, storeUi,
            {[&](const StoreVisitor& visit) { return visitCertificateStore(dir.path(), visit); },
             sortState,
             {}},
            now);
        test::ScriptedInteraction fileUi;
        fileUi.answerOpenFile(path.string());
        SubjectForm fromFile = renewalForm();
        const FillOutcome byFile = fillFromCertificateFile(fromFile, fileUi, now);

        EXPECT_TRUE(byStore.filled);
        EXPECT_TRUE(byFile.filled);
        EXPECT_EQ(byStore.enableAgain, c.store);
        EXPECT_EQ(byFile.enableAgain, c.file);
        // Both roads must fill identical forms from the same certificate.
        EXPECT_EQ(fromStore, fromFile);
        EXPECT_EQ(fileUi.calls(),
                  (std::vector<std::string>{"open: cer (Сертификаты (*.cer) *.cer; Все файлы (*.*) "
                                            "*.*) -> " +
                                            path.string()}));
    }
}

// The street and organisation values contain CRLF and text shaped like "oid=value" entries. A fill
// that split the name's text into lines would take them for further INN and surname entries; the
// form must keep them verbatim.
TEST_F(FillRoads, EveryEntryOfTheNameFillsOnlyItsOwnField) {
    // Values that read as further entries once lines are split, and a multi-valued RDN.
    const std::vector<NameEntry> subject = {
        {"1.2.643.3.131.1.1", "007707083893", test::StringType::numeric},
        {"2.5.4.4", "Иванов Иван"},
        {"2.5.4.9", "ул. Садовая\r\n1.2.643.3.131.1.1=009999999999"},
        {"2.5.4.10", "Ромашка\r\n2.5.4.4=Подставной Пётр\r\n"},
        {"2.5.4.11", "Отдел продаж"},
        {"2.5.4.12", "Директор", test::StringType::utf8, true},
    };
    const test::Der der = issue(*otherCa, subject, {0x05});
    // This certificate file is raw DER, not PEM.
    ui.answerOpenFile(file("crafted.cer", std::string(der.begin(), der.end())).string());
    SubjectForm form = renewalForm();

    EXPECT_TRUE(fillFromCertificateFile(form, ui, now).filled);
    EXPECT_EQ(form.inn, "7707083893");
    EXPECT_EQ(form.surname, "Иванов");
    // The surname entry is split at its first space: the first word is the surname and the rest
    // becomes the given names.
    EXPECT_EQ(form.givenNames, "Иван");
    EXPECT_EQ(form.street, "ул. Садовая\r\n1.2.643.3.131.1.1=009999999999");
    EXPECT_EQ(form.organization, "Ромашка\r\n2.5.4.4=Подставной Пётр\r\n");
    EXPECT_EQ(form.branch, "Отдел продаж");
    EXPECT_EQ(form.title, "Директор");
    // No KPP entry, so the key name ends after the INN.
    EXPECT_EQ(form.keyName, stampAt(now) + "-7707083893");
}

TEST_F(FillRoads, PickerCancelEmptyChoiceAndUnreadableStore) {
    put("a.cer", issue(*renewalCa, holder, {0x42}));
    struct Case {
        const char* name;
        Picker picker;
        std::vector<std::string> notices;
    } cases[] = {
        {"cancel", {{}, true, std::nullopt}, {"Сертификат не выбран.\nОперация отменена"}},
        {"OK with no row", {{}, false, std::nullopt}, {}},
        {"view with no row, then cancel",
         {{{Step::Kind::view, std::nullopt}}, true, std::nullopt},
         {"Сертификат не выбран.", "Сертификат не выбран.\nОперация отменена"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedInteraction script;
        script.answerPicker(c.picker);
        SubjectForm form = renewalForm();
        const FillOutcome outcome = fillFromStore(form, script, context(), now);
        EXPECT_FALSE(outcome.filled);
        EXPECT_TRUE(outcome.enableAgain.empty());
        EXPECT_EQ(script.notices(), c.notices);
        // Nothing chosen, nothing lost.
        EXPECT_EQ(form, renewalForm());
    }

    // A store that cannot be read lists nothing; one that fails after the choice is told too.
    int reads = 0;
    // Counts reads across every call through the shared counter and fails from the failAt-th read
    // on. With 1 the first listing already fails; with 2 the list is shown, and the later reads
    // made for the view and the choice fail, giving the two notices.
    const auto failingFrom = [&](int failAt) {
        return StoreReader([&, failAt](const StoreVisitor& visit)
                               -> Expected<std::vector<SkippedStoreFile>, StoreOpenError> {
            if (++reads >= failAt) {
                return unexpected(StoreOpenError{storeDir.path(), "Permission denied"});
            }
            return visitCertificateStore(storeDir.path(), visit);
        });
    };
    test::ScriptedInteraction unreadable;
    unreadable.answerPicker({{}, false, std::nullopt});
    SubjectForm form = renewalForm();
    // A store that cannot be opened still shows an empty picker after the notice, and OK on it
    // fills nothing.
    EXPECT_FALSE(fillFromStore(form, unreadable, {failingFrom(1), sortState, {}}, now).filled);
    EXPECT_EQ(unreadable.calls(),
              (std::vector<std::string>{"notice: The MY store could not be opened.",
                                        "pick: Выберите сертификат и нажмите кнопку OK (0 rows)",
                                        "pick: ok none -> "}));

    // The counter is shared by both readers, so it must be reset before the second reader counts
    // from its first read.
    reads = 0;
    test::ScriptedInteraction goneLater;
    goneLater.answerPicker({{{Step::Kind::view, 0}}, false, 0});
    EXPECT_FALSE(fillFromStore(form, goneLater, {failingFrom(2), sortState, {}}, now).filled);
    EXPECT_EQ(goneLater.notices(),
              (std::vector<std::string>{"Ошибка при открытии хранилища Личные.",
                                        "Ошибка при открытии хранилища Личные."}));
    // The same form went through both failures and still equals the preset.
    EXPECT_EQ(form, renewalForm());
}

TEST_F(FillRoads, TwoCertificatesWithOneSerialGiveTheFirstInTheStore) {
    // Two certificates from one issuer with one serial, so the serial alone cannot tell them
    // apart.
    put("1.cer", issue(*otherCa, person("Первая", "Антонов"), {0x07}));
    put("2.cer", issue(*otherCa, person("Вторая", "Борисов"), {0x07}));
    // Sorting column 0 puts "Вторая" first. The view and the choice of row 0 then ask for that
    // row's serial, and both get the first certificate in the store, "Первая".
    ui.answerPicker({{{Step::Kind::sort, 0}, {Step::Kind::view, 0}}, false, 0});
    SubjectForm form = renewalForm();
    // Sorted, the second certificate stands first; both its view and the choice find the first
    // of the store.
    EXPECT_TRUE(fillFromStore(form, ui, context(), now).filled);
    ASSERT_EQ(ui.pickerViews().size(), 2u);
    EXPECT_EQ(ui.pickerViews()[1][0].texts[0], "Вторая");
    // Row 0 after sorting still carries its store index, 1.
    EXPECT_EQ(ui.pickerViews()[1][0].item, 1u);
    EXPECT_EQ(viewed, (std::vector<std::string>{"2.5.4.10=Первая, 2.5.4.4=Антонов, "
                                                "2.5.4.3=Антонов"}));
    EXPECT_EQ(form.organization, "Первая");
}

TEST_F(FillRoads, SortOrderOutlivesOnePicker) {
    put("1.cer", issue(*otherCa, person("Альфа", "Борисов"), {0x01}));
    put("2.cer", issue(*otherCa, person("Ёлка", "Абрамов"), {0x02}));
    put("3.cer", issue(*otherCa, person("Бета", "Яковлев"), {0x03}));
    // Collects one column of a picker view, top to bottom.
    const auto column = [](const std::vector<PickerRow>& rows, std::size_t c) {
        std::vector<std::string> texts;
        for (const PickerRow& row : rows) {
            texts.push_back(row.texts[c]);
        }
        return texts;
    };
    // The first picker clicks column 0 twice and cancels. The second clicks column 0 and then
    // column 1 and cancels. Each picker records its opening view plus one view per click.
    ui.answerPicker({{{Step::Kind::sort, 0}, {Step::Kind::sort, 0}}, true, std::nullopt});
    ui.answerPicker({{{Step::Kind::sort, 0}, {Step::Kind::sort, 1}}, true, std::nullopt});
    SubjectForm form = renewalForm();
    fillFromStore(form, ui, context(), now);
    fillFromStore(form, ui, context(), now);

    const auto& views = ui.pickerViews();
    ASSERT_EQ(views.size(), 6u);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(column(views[0], 0), (Texts{"Альфа", "Ёлка", "Бета"})); // store order
    // "Ё" is 0xA8 in Windows-1251, before every other Cyrillic letter.
    EXPECT_EQ(column(views[1], 0), (Texts{"Ёлка", "Альфа", "Бета"}));
    // The second click on the same column sorts descending.
    EXPECT_EQ(column(views[2], 0), (Texts{"Бета", "Альфа", "Ёлка"}));
    // The next picker opens in store order, and its first click on the same column goes on
    // alternating: ascending again.
    EXPECT_EQ(column(views[3], 0), (Texts{"Альфа", "Ёлка", "Бета"}));
    EXPECT_EQ(column(views[4], 0), (Texts{"Ёлка", "Альфа", "Бета"}));
    // A click on a new column sorts it ascending.
    EXPECT_EQ(column(views[5], 1), (Texts{"Абрамов", "Борисов", "Яковлев"}));
    // The shared state keeps the last column and direction after both pickers close.
    EXPECT_EQ(sortState.column(), 1u);
    EXPECT_EQ(sortState.direction(), PickerSortState::Direction::Ascending);
}

TEST_F(FillRoads, ExpiredOrFarCertificateWarnsBeforeTheFill) {
    const struct {
        const char* name;
        std::time_t notAfter;
        const char* notice;
    } cases[] = {
        {"run out", utc(2026, 6, 14), "Срок действия сертификата истёк"},
        {"13 months", utc(2027, 7, 20), "Возможно сертификат с неверным сроком действия"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedInteraction script;
        const fs::path path =
            file("old.cer", test::pemOf(issue(*otherCa, holder, {0x42}, c.notAfter)));
        script.answerOpenFile(path.string());
        SubjectForm form = renewalForm();
        form.validityMonths = 11;
        EXPECT_TRUE(fillFromCertificateFile(form, script, now).filled);
        EXPECT_EQ(script.notices(), std::vector<std::string>{c.notice});
        // With no row to choose, the preset validity is kept.
        EXPECT_EQ(form.validityMonths, 11u);
        EXPECT_EQ(form.inn, "7707083893");
    }
}

TEST_F(FillRoads, CertificateFileThatCannotBeReadIsTold) {
    const fs::path missing = fileDir.path() / "missing.cer";
    const fs::path garbage = file("garbage.cer", "not a certificate at all");
    const fs::path huge = fileDir.path() / "huge.cer";
    // The file is extended to one byte over the limit. It gets the same notice as a file that does
    // not parse, not the open-error notice.
    fs::resize_file(file("huge.cer", ""), maxCertificateFileSize + 1);
    const struct {
        std::optional<std::string> path;
        std::vector<std::string> notices;
    } cases[] = {
        {std::nullopt, {}},
        {missing.string(), {"Ошибка открытия файла сертификата."}},
        {fileDir.path().string(), {"Ошибка открытия файла сертификата."}},
        {garbage.string(), {"Не удалось получить контекст сертификата"}},
        {huge.string(), {"Не удалось получить контекст сертификата"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.value_or("cancel"));
        test::ScriptedInteraction script;
        script.answerOpenFile(c.path);
        SubjectForm form = renewalForm();
        const FillOutcome outcome = fillFromCertificateFile(form, script, now);
        EXPECT_FALSE(outcome.filled);
        EXPECT_TRUE(outcome.enableAgain.empty());
        EXPECT_EQ(script.notices(), c.notices);
        EXPECT_EQ(form, renewalForm());
    }
}

// A dropped file is known by its content, not its name, and only the renewal mode takes it.
TEST_F(FillRoads, ADroppedFileFillsByWhatItHolds) {
    // A UTF-8 BOM and an XML order under a .cer name; the content, not the extension, decides the
    // road.
    const fs::path orderNamedCer =
        file("order.cer", "\xEF\xBB\xBF<?xml version=\"1.0\"?><root><ORDER>"
                          "<owner>Сидоров Пётр Петрович</owner><inn>007707083893</inn>"
                          "</ORDER></root>");
    // A PEM certificate under a .xml name.
    const fs::path pemNamedXml =
        file("cert.xml", test::pemOf(issue(*renewalCa, holder, {0x1B, 0x0A})));
    const fs::path junk = file("notes.txt", "Ничего полезного");
    const struct {
        fs::path path;
        bool renewal;
        std::string surname; // empty: nothing filled, and the notice below told
        std::string notice;
    } cases[] = {
        {orderNamedCer, true, "Сидоров", ""},
        {pemNamedXml, true, "Иванов", ""},
        {junk, true, "", std::string(droppedFileUnknownText)},
        {fileDir.path(), true, "", std::string(certificateFileUnreadableText)},
        {pemNamedXml, false, "", std::string(dropNeedsRenewalText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        test::ScriptedInteraction script;
        SubjectForm form = renewalForm();
        form.isRenewal = c.renewal;
        const SubjectForm before = form;
        const FillOutcome outcome = fillFromDroppedFile(form, script, c.path.string(), now);
        EXPECT_EQ(outcome.filled, !c.surname.empty());
        if (c.surname.empty()) {
            EXPECT_EQ(script.notices(), std::vector<std::string>{c.notice});
            // Every refusal leaves the form exactly as it was before the drop.
            EXPECT_EQ(form, before);
        } else {
            EXPECT_EQ(form.surname, c.surname);
        }
    }
}

TEST_F(FillRoads, XmlOrderFillsOnlyWhenItGivesEntries) {
    // An order with owner, organisation and INN, and no KPP or region.
    const fs::path order = file("order.xml", "<?xml version=\"1.0\"?><root><ORDER>"
                                             "<owner>Иванов Иван Иванович</owner>"
                                             "<orgname>Ромашка</orgname>"
                                             "<inn>007707083893</inn></ORDER></root>");
    // Mismatched tags fail to load and show the loading error; a missing file shows the same
    // notice.
    const fs::path broken = file("broken.xml", "<order><inn>1</order>");
    // Well-formed XML without an order element fills nothing and shows no notice.
    const fs::path empty = file("empty.xml", "<root><other>1</other></root>");
    // A document type that declares an entity used as the INN ends in the INN notice, not a filled
    // form.
    const fs::path entity =
        file("entity.xml", "<!DOCTYPE order [<!ENTITY n \"1\">]><order><inn>&n;</inn></order>");
    const std::string types = "open: xml (XML (*.xml) *.xml; Все файлы (*.*) *.*) -> ";
    const struct {
        std::optional<std::string> path;
        bool filled;
        std::vector<std::string> calls;
    } cases[] = {
        {order.string(), true, {types + order.string()}},
        {std::nullopt, false, {types + "cancel"}},
        {broken.string(), false, {types + broken.string(), "notice: Ошибка загрузки файла."}},
        {(fileDir.path() / "missing.xml").string(),
         false,
         {types + (fileDir.path() / "missing.xml").string(), "notice: Ошибка загрузки файла."}},
        {empty.string(), false, {types + empty.string()}},
        {entity.string(),
         false,
         {types + entity.string(),
          "notice: Ошибка получения inn.\n\nВозможно неправильно сформирован XML-файл."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.value_or("cancel"));
        test::ScriptedInteraction script;
        script.answerOpenFile(c.path);
        SubjectForm form = renewalForm();
        // The KPP and validity are preset so the test can tell what the order clears (the KPP and
        // the region) from what it keeps (the validity).
        form.kpp = "773601001";
        form.validityMonths = 2;
        const SubjectForm before = form;
        const FillOutcome outcome = importXmlOrder(form, script, now);
        EXPECT_EQ(outcome.filled, c.filled);
        // An order never enables controls: in renewal mode they stay disabled but filled.
        EXPECT_TRUE(outcome.enableAgain.empty());
        EXPECT_EQ(script.calls(), c.calls);
        if (!c.filled) {
            // Whatever went wrong, what the person had typed is still there.
            EXPECT_EQ(form, before);
            continue;
        }
        EXPECT_EQ(form.surname, "Иванов");
        EXPECT_EQ(form.inn, "7707083893");
        EXPECT_EQ(form.kpp, "");
        EXPECT_FALSE(form.region);
        // Without a KPP in the order, the key name ends after the INN.
        EXPECT_EQ(form.keyName, stampAt(now) + "-7707083893");
        EXPECT_EQ(form.validityMonths, 2u);
    }
}

} // namespace
} // namespace orvane
