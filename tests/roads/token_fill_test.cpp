// The fill from the certificates on a token: the software token with certificate objects put
// there by the test, the same certificates in a store folder for comparison, answered by the
// scripted interaction.

#include "certservices/cert_store.h"
#include "certservices/name_text.h"
#include "roads/fill_roads.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"
#include "tests/support/token_certificate_objects.h"

#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::NameEntry;
using Step = test::ScriptedInteraction::PickerStep;

// Used both to initialise the software token and to put certificate objects on it, so both steps
// use the same login.
constexpr const char* pin = "12345678";
// Identifies the token in TokenChoice and in putCertificateObjects, and ties the chosen token to
// the one the fixture created.
constexpr const char* serial = "0123456789ABCDEF";
// Every picker call in the log starts with this prompt; tests append the row count, such as " (2
// rows)".
const std::string prompt = "pick: Выберите сертификат и нажмите кнопку OK";

// Builds a UTC moment at noon on the given day. timegm reads the tm fields as UTC, so the result
// does not depend on the machine's time zone.
std::time_t utc(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return timegm(&t);
}

// A fixed clock passed to every fill, placed inside the validity window given to both issued
// certificates, so rows are judged the same way on every run.
const std::time_t now = utc(2026, 6, 15);

// Subject of the certificate the fill should take. The tests below expect the surname, given
// names, INN and KPP to come from these entries, including the 12-digit INN with leading zeros and
// the "КПП=" value.
const std::vector<NameEntry> holder = {
    {"2.5.4.6", "RU", test::StringType::printable},
    {"2.5.4.8", "78 г. Санкт-Петербург"},
    {"2.5.4.7", "г. Санкт-Петербург"},
    {"2.5.4.10", "ООО \"Ромашка, и партнёры\""},
    {"2.5.4.12", "Генеральный директор"},
    {"2.5.4.4", "Иванов Иван Иванович"},
    {"1.2.643.3.131.1.1", "007707083893", test::StringType::numeric},
    {"1.2.643.100.3", "11223344595", test::StringType::numeric},
    {"1.2.840.113549.1.9.2", "КПП=773601001"},
    {"2.5.4.3", "Иванов Иван Иванович"},
};

class TokenFill : public ::testing::Test {
protected:
    // Issues both certificates once for the whole suite and keeps them in static pointers, because
    // every test in the suite puts the same DER onto a fresh token or into a fresh folder.
    static void SetUpTestSuite() {
        test::TestCa renewalCa(std::vector<NameEntry>{{"2.5.4.3", "Kestov-App CA"}});
        test::CertSpec spec;
        spec.subject = holder;
        spec.serial = {0x1B, 0x0A};
        spec.notBefore = utc(2025, 9, 20);
        spec.notAfter = utc(2026, 9, 20);
        // The holder certificate is issued by a named CA with a two-byte serial.
        holderDer = new test::Der(renewalCa.issue(spec));
        // spec is reused, so the second certificate keeps the same validity window and changes
        // only its subject and serial. It is issued by a default TestCa.
        spec.subject = {{"2.5.4.10", "Прочие"}, {"2.5.4.4", "Петров"}};
        spec.serial = {0x05};
        otherDer = new test::Der(test::TestCa().issue(spec));
    }
    // Frees the two DER buffers allocated in SetUpTestSuite.
    static void TearDownTestSuite() {
        delete holderDer;
        delete otherDer;
    }

    // Each test gets a freshly initialised token in slot 0 carrying the serial above. The fill
    // then finds it through TokenChoice with that serial.
    TokenFill() { token.initToken(0, "Orvane test", pin, "87654321", serial); }

    // Runs the token road with the fixture's shared sortState and the fixed clock. The default
    // choice points at the software token module and this token's serial.
    FillOutcome fill(SubjectForm& form, test::ScriptedInteraction& ui,
                     const TokenChoice& choice = {test::SoftTokenDir::modulePath(), serial}) {
        return fillFromToken(
            form, ui, choice, sortState,
            [this](const Certificate& certificate) {
                // Records the subject of each certificate the user asks to view, so a test can
                // check which row a view step opened.
                viewed.push_back(nameToText(certificate.subjectName(), NameForm::oidQuoted));
            },
            now);
    }

    // A renewal form already holding stale values. After a successful fill these must be
    // overwritten; after a failed one the form must still equal a fresh renewalForm().
    static SubjectForm renewalForm() {
        SubjectForm form;
        form.isRenewal = true;
        form.surname = "Старый";
        form.inn = "1234567890";
        form.region = 5;
        form.keyName = "old";
        return form;
    }

    static inline test::Der* holderDer = nullptr;
    static inline test::Der* otherDer = nullptr;
    test::SoftTokenDir token;
    test::TempDir storeDir;
    // Shared by the token and store fills in the first test, so both pickers start from the same
    // sort settings and list rows alike.
    PickerSortState sortState;
    std::vector<std::string> viewed;
};

TEST_F(TokenFill, CertificatesOnTheTokenFillTheFormAsTheStoreDoes) {
    // An object whose value is no certificate is left out, as a store file of that kind is.
    const test::Der garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
    // The token holds three objects, but the middle one is not a certificate. The picker is
    // expected to show only 2 rows.
    test::putCertificateObjects(serial, pin, {*otherDer, garbage, *holderDer});
    // Writes the same two certificates into the store folder as binary .cer files for the
    // comparison fill below.
    for (const auto& [name, der] : {std::pair{"1.cer", otherDer}, std::pair{"2.cer", holderDer}}) {
        std::ofstream(storeDir.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(der->data()),
                   static_cast<std::streamsize>(der->size()));
    }
    // A picker answer with one step that views row 1, no cancel, then OK on row 1. The viewed list
    // shows that row 1 is the holder's certificate.
    const test::ScriptedInteraction::Picker viewThenTake = {{{Step::Kind::view, 1}}, false, 1};

    test::ScriptedInteraction ui;
    ui.answerPicker(viewThenTake);
    SubjectForm fromToken = renewalForm();
    const FillOutcome outcome = fill(fromToken, ui);

    // The log shows the picker opened with 2 rows, the view step, then OK on row 1.
    EXPECT_EQ(ui.calls(), (std::vector<std::string>{prompt + " (2 rows)", "pick: view 1",
                                                    "pick: ok 1 -> 0A 1B "}));
    EXPECT_EQ(viewed, std::vector<std::string>{nameToText(
                          Certificate::fromDer(*holderDer)->subjectName(), NameForm::oidQuoted)});
    EXPECT_TRUE(outcome.filled);
    // A successful token fill asks to re-enable the same controls as a store renewal.
    EXPECT_EQ(outcome.enableAgain,
              std::vector<FormField>(storeRenewalControls.begin(), storeRenewalControls.end()));
    // The holder's full name "Иванов Иван Иванович" is split into surname and given names.
    EXPECT_EQ(fromToken.surname, "Иванов");
    EXPECT_EQ(fromToken.givenNames, "Иван Иванович");
    // The 12-digit subject INN "007707083893" lands in the form as "7707083893", without the two
    // leading zeros.
    EXPECT_EQ(fromToken.inn, "7707083893");
    EXPECT_EQ(fromToken.kpp, "773601001");

    // The store with the same certificates lists the same rows and fills the same form.
    test::ScriptedInteraction storeUi;
    storeUi.answerPicker(viewThenTake);
    SubjectForm fromStore = renewalForm();
    // The store road receives a visitor over the folder plus the same sortState, so only the
    // certificate source differs from the token fill.
    const StoreFillContext context{
        [this](const StoreVisitor& visit) { return visitCertificateStore(storeDir.path(), visit); },
        sortState,
        {}};
    const FillOutcome storeOutcome = fillFromStore(fromStore, storeUi, context, now);
    // Same certificates and same picker answers must give an equal form and the same controls to
    // re-enable.
    EXPECT_EQ(fromToken, fromStore);
    EXPECT_EQ(outcome.enableAgain, storeOutcome.enableAgain);
    ASSERT_EQ(ui.pickerViews().size(), 1u);
    ASSERT_EQ(storeUi.pickerViews().size(), 1u);
    // Row by row, the texts the two pickers showed must match, so token rows are built as store
    // rows are.
    ASSERT_EQ(ui.pickerViews()[0].size(), storeUi.pickerViews()[0].size());
    for (std::size_t i = 0; i < ui.pickerViews()[0].size(); ++i) {
        EXPECT_EQ(ui.pickerViews()[0][i].texts, storeUi.pickerViews()[0][i].texts);
    }
}

TEST_F(TokenFill, WhatStopsTheFillIsToldAndLeavesTheForm) {
    const std::string missing = (storeDir.path() / "missing.so").string();
    const struct {
        const char* name;
        std::function<void(test::SoftTokenDir&)> before;
        std::string faults;
        TokenChoice choice;
        std::optional<test::ScriptedInteraction::Picker> picker;
        std::vector<std::string> calls;
    } cases[] = {
        {"no certificate on the token",
         {},
         "",
         {test::SoftTokenDir::modulePath(), serial},
         test::ScriptedInteraction::Picker{{}, false, std::nullopt},
         {prompt + " (0 rows)", "pick: ok none -> "}},
        {"picker cancelled",
         {},
         "",
         {test::SoftTokenDir::modulePath(), serial},
         test::ScriptedInteraction::Picker{{}, true, std::nullopt},
         {prompt + " (0 rows)", "pick: cancel",
          "notice: Сертификат не выбран.\nОперация отменена"}},
        {"search fails",
         {},
         "C_FindObjects=0x30",
         {test::SoftTokenDir::modulePath(), serial},
         std::nullopt,
         {"notice: Ошибка в функции C_FindObjects, код= 0x30 (CKR_DEVICE_ERROR)"}},
        {"library missing",
         {},
         "",
         {missing},
         std::nullopt,
         {"notice: Ошибка загрузки библиотеки " + missing}},
        {"token pulled out",
         [](test::SoftTokenDir& dir) { dir.unplug(0); },
         "",
         {test::SoftTokenDir::modulePath(), serial},
         std::nullopt,
         {"notice: Не обнаружено ни одного токена"}},
    };
    // All cases share one fixture and one token. "token pulled out" unplugs slot 0 for good, which
    // is why it comes last in the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) {
            c.before(token);
        }
        // Sets SOFTTOKEN_FAULTS only for this case; an empty string means no injected fault. The
        // value is restored when fault leaves scope.
        const test::ScopedEnv fault("SOFTTOKEN_FAULTS", c.faults);
        test::ScriptedInteraction ui;
        // Cases without a picker answer expect the road to stop before the picker opens, as their
        // call lists show.
        if (c.picker) {
            ui.answerPicker(*c.picker);
        }
        SubjectForm form = renewalForm();
        const FillOutcome outcome = fill(form, ui, c.choice);
        // Whatever stopped the fill, outcome.filled stays false and the form must be left exactly
        // as renewalForm() built it.
        EXPECT_FALSE(outcome.filled);
        EXPECT_EQ(ui.calls(), c.calls);
        EXPECT_EQ(form, renewalForm());
    }
}

} // namespace
} // namespace orvane
