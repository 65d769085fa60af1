/*
 * Checks the main window with no token library (an empty path): its initial state, lists, typing
 * limits and filters, tab order, labels, and the rules that tie controls together. Most tests act
 * through the fixture's shown, active window, find controls by object name, and read the record
 * through `form()` after `readForm` or after signals the window handles. Switching between new and
 * renewal mode, closing, and generating raise message boxes, which are answered through
 * `ModalAnswers` handlers queued before the click or key. The last test runs the built program
 * with `--help` to check its command line.
 */
#include "app/branding.h"
#include "app/hyper_link.h"
#include "app/orvane_dlg.h"
#include "app/window_access.h"
#include "core/subject_form.h"
#include "roads/check_road.h"
#include "tests/app/example_form.h"
#include "tests/app/window_testing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace orvane {
namespace {

// The twelve subject fields that a mode change empties and renewal disables; the country is
// checked apart because it keeps "RU" and refuses typing.
const std::vector<const char*> subjectEdits{"surname", "givenNames", "organization", "branch",
                                            "title",   "locality",   "street",       "email",
                                            "inn",     "snils",      "ogrn",         "kpp"};

class MainForm : public ::testing::Test {
protected:
    // The window is shown and made active before each test so that focus, selection and key clicks
    // behave as on a live window.
    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    QLineEdit* edit(const char* name) {
        auto* found = form.findChild<QLineEdit*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; a missing control fails the test and returns null.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    template <typename T> T* control(const char* name) {
        auto* found = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void type(const char* name, const QString& text) {
        QLineEdit* field = edit(name);
        field->setFocus();
        test::typeText(field, text);
    }
    QString text(const char* name) { return edit(name)->text(); }

    // The key name for this INN and KPP, with the stamp of either given moment (a keystroke may
    // fall on a minute's edge).
    static bool isKeyName(const QString& keyName, const std::tm& before, const std::tm& after,
                          const std::string& tail) {
        // The key name is a time stamp followed by the INN/KPP tail; accepting the stamp taken
        // before or after the keystroke avoids a false failure when a minute turns over in
        // between.
        const std::string name = keyName.toStdString();
        return name == timeStamp(before) + tail || name == timeStamp(after) + tail;
    }

    // An empty token library path, so the window works without a token and its title lacks the
    // software-token note.
    COrvaneDlg form{""};
};

TEST_F(MainForm, FreshFormShowsTheInitialState) {
    EXPECT_EQ(text("country"), "RU");
    EXPECT_EQ(text("outputDir").toStdString(), homeDirectory());
    EXPECT_EQ(text("keyName"), "");
    for (const char* name : subjectEdits) {
        EXPECT_EQ(text(name), "") << name;
        EXPECT_TRUE(edit(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(edit("country")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>("licensee")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("signTool")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("newMode")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("renewalMode")->isChecked());
    for (const char* list : {"region", "validity"}) {
        EXPECT_EQ(control<QComboBox>(list)->currentIndex(), -1) << list;
        // Region must be enabled on a fresh form; validity is let through either way.
        EXPECT_TRUE(control<QComboBox>(list)->isEnabled() || std::string(list) == "validity");
    }
    EXPECT_EQ(QApplication::focusWidget(), edit("surname"));

    SubjectForm expected;
    expected.outputDir = homeDirectory();
    // Apart from the home folder for output, the record read from a fresh window equals a
    // default-built SubjectForm.
    EXPECT_EQ(form.form(), expected);
    EXPECT_TRUE(form.windowTitle().startsWith(productTitle));
    EXPECT_FALSE(form.windowTitle().contains(softwareTokenTitleNote));
}

TEST_F(MainForm, CanBeMinimisedAndTheRegionListOpensTwentyRowsHigh) {
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    auto* region = control<QComboBox>("region");
    region->showPopup();
    QAbstractItemView* view = region->view();
    const int rowHeight = view->sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    // The open list is about twenty rows high, with one row of slack either way.
    EXPECT_LE(view->height(), 21 * rowHeight);
    EXPECT_GE(view->height(), 19 * rowHeight);
    region->hidePopup();
}

TEST_F(MainForm, KeyAlgorithmChoiceReachesTheRecordBothWays) {
    auto* choice = control<QComboBox>("keyAlgorithm");
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->itemText(0), QStringLiteral("ГОСТ Р 34.10-2001"));
    EXPECT_EQ(choice->itemText(1), QStringLiteral("ГОСТ Р 34.10-2012, 256 бит"));
    EXPECT_EQ(choice->itemText(2), QStringLiteral("ГОСТ Р 34.10-2012, 512 бит"));
    // A new form makes a 2012 key of 256 bits.
    EXPECT_EQ(choice->currentIndex(), 1);
    choice->setCurrentIndex(2);
    // `readForm` copies the controls into the record, so the record only shows the new choice
    // after this call.
    form.readForm();
    EXPECT_EQ(form.form().keyAlgorithm, KeyAlgorithm::gost2012_512);
    // Not a subject control: a renewal keeps it open.
    control<QRadioButton>("renewalMode")->click();
    EXPECT_TRUE(choice->isEnabled());
    EXPECT_EQ(choice->currentIndex(), 2);
}

// The request profile and the holder kind: each kind enables only its own fields, and a field
// it disables is emptied so that no hidden text fails the checks.
TEST_F(MainForm, HolderKindEnablesEachKindsFields) {
    auto* profile = control<QComboBox>("profile");
    auto* kind = control<QComboBox>("holderKind");
    ASSERT_EQ(profile->count(), 2);
    EXPECT_EQ(profile->itemText(0), QStringLiteral("Действующие"));
    EXPECT_EQ(profile->itemText(1), QStringLiteral("Прежние"));
    ASSERT_EQ(kind->count(), 3);
    EXPECT_EQ(kind->itemText(0), QStringLiteral("Организация"));
    EXPECT_EQ(kind->itemText(1), QStringLiteral("Индивидуальный предприниматель"));
    EXPECT_EQ(kind->itemText(2), QStringLiteral("Физическое лицо"));
    EXPECT_EQ(profile->currentIndex(), 0);
    EXPECT_EQ(kind->currentIndex(), 0);

    const auto enabled = [this](const char* name) { return control<QLineEdit>(name)->isEnabled(); };
    EXPECT_TRUE(enabled("organization"));
    EXPECT_TRUE(enabled("personInn"));
    control<QLineEdit>("organization")->setText(QStringLiteral("ООО Ромашка"));
    control<QLineEdit>("ogrn")->setText(QStringLiteral("1027700132195"));

    kind->setCurrentIndex(1);
    // Emitted by hand, since `setCurrentIndex` does not emit `activated`, which is what the
    // window's kind handling reacts to.
    emit kind->activated(1);
    EXPECT_FALSE(enabled("organization"));
    EXPECT_FALSE(enabled("personInn"));
    EXPECT_TRUE(enabled("ogrn"));
    // The organization text set above is cleared once its field is disabled for an entrepreneur,
    // while the OGRN stays enabled.
    EXPECT_EQ(control<QLineEdit>("organization")->text(), QString());
    EXPECT_EQ(form.form().holderKind, HolderKind::entrepreneur);

    kind->setCurrentIndex(2);
    emit kind->activated(2);
    for (const char* off : {"organization", "branch", "title", "personInn", "ogrn", "kpp"}) {
        EXPECT_FALSE(enabled(off)) << off;
    }
    for (const char* on : {"surname", "givenNames", "inn", "snils", "email", "street"}) {
        EXPECT_TRUE(enabled(on)) << on;
    }
    // The person kind also disables the OGRN and clears the value set at the start.
    EXPECT_EQ(control<QLineEdit>("ogrn")->text(), QString());
    EXPECT_EQ(form.form().holderKind, HolderKind::person);

    // The original profile: the INN decides the kind, so the choice and the holder's INN close.
    profile->setCurrentIndex(1);
    emit profile->activated(1);
    EXPECT_EQ(form.form().profile, RequestProfile::original);
    // With the original profile the kind list and the holder's INN are disabled, while the
    // organization and OGRN fields open again.
    EXPECT_FALSE(kind->isEnabled());
    EXPECT_FALSE(enabled("personInn"));
    EXPECT_TRUE(enabled("organization"));
    EXPECT_TRUE(enabled("ogrn"));
}

TEST_F(MainForm, ListsHoldTheirRowsInOrder) {
    auto* region = control<QComboBox>("region");
    // Each list holds exactly the rows of its table, in table order.
    ASSERT_EQ(region->count(), static_cast<int>(regionList.size()));
    for (int i = 0; i < region->count(); ++i) {
        EXPECT_EQ(region->itemText(i).toStdString(), regionList[static_cast<std::size_t>(i)]);
    }
    auto* validity = control<QComboBox>("validity");
    ASSERT_EQ(validity->count(), static_cast<int>(validityList.size()));
    for (int i = 0; i < validity->count(); ++i) {
        EXPECT_EQ(validity->itemText(i).toStdString(), validityList[static_cast<std::size_t>(i)]);
    }
}

TEST_F(MainForm, FieldsTakeWhatTheyMayAndNoMore) {
    const std::vector<std::pair<const char*, int>> limits{
        {"keyName", typingLimit::keyName},
        {"surname", typingLimit::surname},
        {"givenNames", typingLimit::givenNames},
        {"organization", typingLimit::organization},
        {"branch", typingLimit::branch},
        {"title", typingLimit::title},
        {"locality", typingLimit::locality},
        {"street", typingLimit::street},
        {"email", typingLimit::email},
        {"inn", typingLimit::inn},
        {"snils", typingLimit::snils},
        {"ogrn", typingLimit::ogrn},
        {"kpp", typingLimit::kpp}};
    // Types three characters past each field's limit and expects only the first `limit` to remain,
    // e.g. a limit of 10 gets 13 characters and keeps 10.
    for (const auto& [name, limit] : limits) {
        const bool digits = std::string(name) == "inn" || std::string(name) == "snils" ||
                            std::string(name) == "ogrn" || std::string(name) == "kpp";
        // The digit fields get the digit 7 so that their digits-only filter lets each keystroke
        // through; the other fields get a Cyrillic letter.
        const QString typed(limit + 3, digits ? QLatin1Char('7') : QChar(0x0416));
        type(name, typed);
        EXPECT_EQ(text(name), typed.left(limit)) << name;
    }
    // The key name the program derived from them is one longer than the limit and is kept
    // whole; the person may shorten it but not lengthen it past the limit again.
    ASSERT_EQ(text("keyName").size(), 33);
    type("keyName", QStringLiteral("x"));
    // At 33 a typed character is refused, so the length stays 33.
    EXPECT_EQ(text("keyName").size(), 33);
    QTest::keyClick(edit("keyName"), Qt::Key_Backspace);
    type("keyName", QStringLiteral("xy"));
    // Backspace brings it to 32, which is the limit, so both "x" and "y" are refused and the
    // length stays 32.
    EXPECT_EQ(text("keyName").size(), 32);

    edit("inn")->clear();
    type("inn", QStringLiteral("12a-3 4б5"));
    // The INN field keeps only digits: letters, the dash, the space and the Cyrillic letter are
    // dropped from "12a-3 4б5", leaving "12345".
    EXPECT_EQ(text("inn"), "12345");

    // The country is the program's to set: typing into it changes nothing.
    edit("country")->setFocus();
    test::typeText(edit("country"), QStringLiteral("DE"));
    EXPECT_EQ(text("country"), "RU");
    EXPECT_EQ(edit("country")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(edit("country")->font().capitalization(), QFont::AllUppercase);
    // The country is kept out of the Tab chain.
    EXPECT_EQ(edit("country")->focusPolicy() & Qt::TabFocus, 0);
}

TEST_F(MainForm, TabOrderFollowsTheFormsControlOrder) {
    const QStringList expected{
        "surname",   "givenNames",  "organization", "branch",    "title",       "locality",
        "outputDir", "browse",      "renewalMode",  "newMode",   "region",      "street",
        "email",     "inn",         "snils",        "ogrn",      "kpp",         "validity",
        "licensee",  "generate",    "close",        "fromStore", "fromToken",   "fromCertFile",
        "keyName",   "installCert", "fromXml",      "signTool",  "keyAlgorithm"};
    // Walks the focus chain once round from the surname field, keeping only the listed names in
    // the order they are first met, so inner widgets of compound controls and repeats do not
    // disturb the comparison.
    QStringList chain;
    QWidget* widget = edit("surname");
    do {
        if (expected.contains(widget->objectName()) && !chain.contains(widget->objectName())) {
            chain << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != edit("surname"));
    EXPECT_EQ(chain.join(' ').toStdString(), expected.join(' ').toStdString());
}

TEST_F(MainForm, HintsAndLabelsAreShown) {
    QStringList shown;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        // A label that leads to a field carries its Alt marker.
        shown << (label->buddy() != nullptr ? withoutMnemonic(label->text()) : label->text());
    }
    for (const QString& expected :
         {QStringLiteral("Например: ООО \"Организация\""),
          QStringLiteral("Для ввода «» используйте <>"),
          QStringLiteral("Например: Генеральный директор"),
          QStringLiteral("Например: р-н Приозерский, п.Кузнечное или г.Луга"),
          QStringLiteral("Например: ул.Гагарина, д.5, лит.А, стр.2, пом.7"),
          QStringLiteral("Например: ") + QString::fromStdString(std::string(exampleEmail)),
          QStringLiteral("Каталог должен быть разрешен для записи"),
          QStringLiteral("* - необязательное поле"),
          QStringLiteral("Фамилия"),
          QStringLiteral("Имя Отчество"),
          QStringLiteral("Организация"),
          QStringLiteral("Филиал*"),
          QStringLiteral("Должность"),
          QStringLiteral("Страна"),
          QStringLiteral("Населённый пункт"),
          QStringLiteral("Регион"),
          QStringLiteral("Улица, дом*"),
          QStringLiteral("E-Mail*"),
          QStringLiteral("ИНН организации"),
          QStringLiteral("СНИЛС"),
          QStringLiteral("ОГРН"),
          QStringLiteral("КПП*"),
          QStringLiteral("Имя ключа"),
          QStringLiteral("Срок действия"),
          QStringLiteral("Каталог для запроса:"),
          QStringLiteral("О="),
          QStringLiteral("Т="),
          QStringLiteral("С="),
          QStringLiteral("UN="),
          QStringLiteral("Заполнить из старого")}) {
        EXPECT_TRUE(shown.contains(expected)) << expected.toStdString();
    }
    for (const char* button :
         {"fromStore", "fromToken", "fromCertFile", "fromXml", "installCert"}) {
        EXPECT_TRUE(control<QPushButton>(button)->isVisible()) << button;
    }
    auto* link = control<CHyperLink>("link");
    EXPECT_EQ(link->text(), copyrightLine);
    EXPECT_EQ(link->url(), projectWebAddress);
}

// Each subject field gets text its filter accepts: an address for the email, digits for the rest.
TEST_F(MainForm, RenewalModeEmptiesAndDisablesTheSubjectAndKeepsTheRest) {
    for (const char* name : subjectEdits) {
        type(name, name == std::string("email") ? QStringLiteral("a@b.ru") : QStringLiteral("123"));
    }
    control<QComboBox>("region")->setCurrentIndex(3);
    control<QComboBox>("validity")->setCurrentIndex(5);
    edit("keyName")->setText(QStringLiteral("my-key"));
    edit("outputDir")->setText(QStringLiteral("/tmp/requests"));
    control<QCheckBox>("signTool")->setChecked(true);
    control<QCheckBox>("licensee")->setChecked(false);

    // The typed texts go only after the person agreed.
    test::ModalAnswers answers;
    // One Yes is queued for the question that comes because the form now holds typing.
    answers.messageBox(QMessageBox::Yes);
    QTest::mouseClick(control<QRadioButton>("renewalMode"), Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);

    EXPECT_TRUE(form.form().isRenewal);
    for (const char* name : subjectEdits) {
        EXPECT_EQ(text(name), "") << name;
        EXPECT_FALSE(edit(name)->isEnabled()) << name;
    }
    EXPECT_FALSE(edit("country")->isEnabled());
    EXPECT_EQ(text("country"), "RU");
    // The region is subject data too: its row is cleared and the list disabled, while validity,
    // key name, output folder and both check boxes keep their values.
    EXPECT_FALSE(control<QComboBox>("region")->isEnabled());
    EXPECT_EQ(control<QComboBox>("region")->currentIndex(), -1);
    EXPECT_EQ(control<QComboBox>("validity")->currentIndex(), 5);
    EXPECT_TRUE(control<QComboBox>("validity")->isEnabled());
    EXPECT_EQ(text("keyName"), "my-key");
    EXPECT_TRUE(edit("keyName")->isEnabled());
    EXPECT_EQ(text("outputDir"), "/tmp/requests");
    EXPECT_TRUE(control<QCheckBox>("signTool")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("licensee")->isChecked());

    // No question is queued here: after the renewal switch the emptied form holds no typing.
    QTest::mouseClick(control<QRadioButton>("newMode"), Qt::LeftButton);
    EXPECT_FALSE(form.form().isRenewal);
    for (const char* name : subjectEdits) {
        EXPECT_TRUE(edit(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(control<QComboBox>("region")->isEnabled());
}

TEST_F(MainForm, ClickingTheModeAlreadyOnEmptiesTheSubjectAllTheSame) {
    type("surname", QStringLiteral("Иванов"));
    type("inn", QStringLiteral("4712345676"));
    const QString keyName = text("keyName");
    control<QComboBox>("region")->setCurrentIndex(10);

    test::ModalAnswers answers;
    answers.messageBox(QMessageBox::Yes);
    // Clicking the mode that is already checked still asks and, on Yes, empties the subject and
    // clears the region.
    QTest::mouseClick(control<QRadioButton>("newMode"), Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);

    EXPECT_EQ(text("surname"), "");
    EXPECT_EQ(text("inn"), "");
    EXPECT_EQ(control<QComboBox>("region")->currentIndex(), -1);
    EXPECT_TRUE(edit("surname")->isEnabled());
    // The emptied INN reached its field through the program's own write: the key name stays.
    EXPECT_EQ(text("keyName"), keyName);
}

TEST_F(MainForm, KeyNameFollowsEveryKeystrokeInInnAndKpp) {
    edit("inn")->setFocus();
    std::string typed;
    // A 12-digit INN typed one digit at a time; after each keystroke the key name must end in a
    // dash and the digits so far, e.g. "-50" after the second digit.
    for (const char digit : std::string("500100732259")) {
        const std::tm before = localNow();
        QTest::keyClick(edit("inn"), digit);
        typed += digit;
        EXPECT_TRUE(isKeyName(text("keyName"), before, localNow(), "-" + typed))
            << text("keyName").toStdString();
    }
    // A hand-typed key name gives way to the next change of the KPP.
    edit("keyName")->selectAll();
    // Replaces the derived key name with hand typing, which the next KPP keystroke overwrites
    // anyway.
    type("keyName", QStringLiteral("мой ключ"));
    EXPECT_EQ(text("keyName"), "мой ключ");
    std::string kpp;
    edit("kpp")->setFocus();
    for (const char digit : std::string("471201001")) {
        const std::tm before = localNow();
        QTest::keyClick(edit("kpp"), digit);
        kpp += digit;
        // With both set the tail is "-INN-KPP", e.g. "-500100732259-4" after the first KPP digit.
        EXPECT_TRUE(isKeyName(text("keyName"), before, localNow(), "-" + typed + "-" + kpp));
    }
    // Twelve digits, a KPP: 33 characters, one more than can be typed, held whole.
    EXPECT_EQ(text("keyName").size(), 33);
    EXPECT_EQ(form.form().keyName, text("keyName").toStdString());

    // Deleting the INN by hand rewrites the key name too.
    edit("inn")->setFocus();
    edit("inn")->selectAll();
    const std::tm before = localNow();
    QTest::keyClick(edit("inn"), Qt::Key_Delete);
    // Deleting every INN digit leaves an empty INN part, hence two dashes before the KPP.
    EXPECT_TRUE(isKeyName(text("keyName"), before, localNow(), "--" + kpp));
}

TEST_F(MainForm, ProgramWritesDoNotRewriteTheKeyName) {
    edit("keyName")->setText(QStringLiteral("kept"));
    edit("inn")->setText(QStringLiteral("4712345676"));
    edit("kpp")->setText(QStringLiteral("471201001"));
    // A round of `readForm`, `writeForm` and `applyMode` writes the fields by program; `applyMode`
    // empties the INN, as the last check shows, yet the key name set by hand stays.
    form.readForm();
    form.writeForm();
    form.applyMode();
    EXPECT_EQ(text("keyName"), "kept");
    EXPECT_EQ(text("inn"), "");
}

TEST_F(MainForm, CountryIsUpperCasedOnLeavingTheField) {
    // Only the program puts texts into the country, e.g. from an old certificate.
    edit("country")->setText(QStringLiteral("ru"));
    // The click gives the country focus without changing its text; the upper-casing only happens
    // when focus leaves.
    QTest::mouseClick(edit("country"), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), edit("country"));
    EXPECT_EQ(text("country"), "ru");
    edit("surname")->setFocus();
    EXPECT_EQ(text("country"), "RU");
    // The record takes the upper-cased value too.
    EXPECT_EQ(form.form().country, "RU");
}

TEST_F(MainForm, EscAndTheCloseBoxCloseAnUntouchedFormAtOnce) {
    // Texts the program writes are no typing of the person's.
    edit("surname")->setText(QStringLiteral("Иванов"));
    QTest::keyClick(edit("surname"), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // `close` returns true because nothing is lost and no question is asked.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}

// Each way out of a form that holds typing asks first; No (also the default) keeps the form
// and its texts, Yes goes.
TEST_F(MainForm, EscCloseBoxAndCloseButtonAskBeforeTypingIsLost) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways{
        {"Esc", [this] { QTest::keyClick(edit("surname"), Qt::Key_Escape); }},
        {"close box", [this] { form.close(); }},
        {"close button",
         [this] { QTest::mouseClick(control<QPushButton>("close"), Qt::LeftButton); }},
    };
    // Each way is tried on the same window: shown again, given fresh typing, refused once and then
    // accepted.
    for (const auto& [what, leave] : ways) {
        SCOPED_TRACE(what);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Cleared first so each pass starts with exactly "Иванов", whatever an earlier pass left.
        edit("surname")->clear();
        type("surname", QStringLiteral("Иванов"));
        EXPECT_TRUE(form.holdsTyping());
        test::ModalAnswers answers;
        answers.then<QMessageBox>([](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("Введённые данные будут потеряны. Продолжить?"));
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            // No is also the default button; pressing it keeps the window open with its text.
            box->button(QMessageBox::No)->click();
        });
        leave();
        EXPECT_EQ(answers.pending(), 0u);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(text("surname"), "Иванов");
        // Yes confirms the loss, so the same way out now hides the window.
        answers.messageBox(QMessageBox::Yes);
        leave();
        EXPECT_EQ(answers.pending(), 0u);
        EXPECT_FALSE(form.isVisible());
    }
}

TEST_F(MainForm, ModeButtonsAskBeforeTypingIsLost) {
    type("surname", QStringLiteral("Иванов"));
    test::ModalAnswers answers;
    // No keeps new mode checked and leaves the typing in place and enabled.
    answers.messageBox(QMessageBox::No);
    QTest::mouseClick(control<QRadioButton>("renewalMode"), Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(answers.messageTexts(),
              std::vector<std::string>{"Введённые данные будут потеряны. Продолжить?"});
    EXPECT_TRUE(control<QRadioButton>("newMode")->isChecked());
    EXPECT_EQ(text("surname"), "Иванов");
    EXPECT_TRUE(edit("surname")->isEnabled());

    answers.messageBox(QMessageBox::Yes);
    QTest::mouseClick(control<QRadioButton>("renewalMode"), Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_TRUE(control<QRadioButton>("renewalMode")->isChecked());
    EXPECT_EQ(text("surname"), "");
    // The emptied form holds no typing: back to a new certificate without a question.
    EXPECT_FALSE(form.holdsTyping());
    QTest::mouseClick(control<QRadioButton>("newMode"), Qt::LeftButton);
    // Still two recorded messages after the third click: going back to new mode asked nothing.
    EXPECT_EQ(answers.messageTexts().size(), 2u);
    EXPECT_TRUE(control<QRadioButton>("newMode")->isChecked());
}

// After a validation message, the field it names has the focus with its text selected, so that
// typing replaces it.
TEST_F(MainForm, TheFieldAValidationMessageNamesGetsTheFocus) {
    // Each helper returns a function that spoils one control of a filled dialog with a value the
    // checks reject, or clears a list's row.
    const auto setText = [](const char* field, const char* value) {
        return [field, value](COrvaneDlg& f) {
            f.findChild<QLineEdit*>(QString::fromLatin1(field))->setText(QString::fromUtf8(value));
        };
    };
    const auto noRow = [](const char* list) {
        return [list](COrvaneDlg& f) {
            f.findChild<QComboBox*>(QString::fromLatin1(list))->setCurrentIndex(-1);
        };
    };
    struct Case {
        std::function<void(COrvaneDlg&)> spoil;
        const char* field;
    };
    const std::vector<Case> cases{
        {setText("outputDir", ""), "outputDir"},
        {setText("keyName", ""), "keyName"},
        {setText("surname", "Иванов-"), "surname"},
        {setText("organization", "ООО Ромашка!"), "organization"},
        {noRow("region"), "region"},
        {setText("email", "ivanov"), "email"},
        {setText("inn", "4712345670"), "inn"},
        {setText("snils", "11223344596"), "snils"},
        {setText("ogrn", "1144700001237"), "ogrn"},
        {noRow("validity"), "validity"},
    };
    // Each case gets its own freshly filled dialog so that only the one spoiled control can fail
    // validation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        COrvaneDlg broken{""};
        broken.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&broken));
        QApplication::setActiveWindow(&broken);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&broken));
        test::typeExampleForm(broken);
        c.spoil(broken);
        // The focus starts elsewhere, where the person last typed.
        broken.findChild<QLineEdit*>(QStringLiteral("givenNames"))->setFocus();
        test::ModalAnswers answers;
        answers.messageBox();
        QTest::mouseClick(broken.findChild<QPushButton*>(QStringLiteral("generate")),
                          Qt::LeftButton);
        EXPECT_EQ(answers.pending(), 0u);
        QWidget* wanted = broken.findChild<QWidget*>(QString::fromLatin1(c.field));
        ASSERT_NE(wanted, nullptr);
        EXPECT_EQ(broken.focusWidget(), wanted);
        if (auto* line = qobject_cast<QLineEdit*>(wanted)) {
            // The whole text is selected, so the next typing replaces it.
            EXPECT_EQ(line->selectedText(), line->text());
        }
    }
}

TEST_F(MainForm, AMixedWordAnsweredNoPutsTheFocusOnItsField) {
    test::typeExampleForm(form);
    // The second letter of the first name is Latin, making a word that mixes scripts.
    edit("givenNames")->setText(QStringLiteral("Ивaн Иванович")); // Latin "a"
    test::ModalAnswers answers;
    answers.messageBox(QMessageBox::No);
    QTest::mouseClick(control<QPushButton>("generate"), Qt::LeftButton);
    ASSERT_EQ(answers.messageTexts().size(), 1u);
    // The message marks the Latin letter in brackets inside the word on its own line; answering No
    // moves the focus to that field with its text selected.
    EXPECT_NE(answers.messageTexts()[0].find("\nЛатинские буквы: Ив[a]н\n"), std::string::npos);
    EXPECT_EQ(form.focusWidget(), edit("givenNames"));
    EXPECT_EQ(edit("givenNames")->selectedText(), text("givenNames"));
}

TEST_F(MainForm, EnterStartsGenerationWhichTidiesThenValidates) {
    // The surname gets leading, doubled and trailing spaces, which the tidying collapses to single
    // spaces and trims.
    type("surname", QStringLiteral("  Иванов   Петров "));
    type("organization", QStringLiteral("ООО <Ромашка>"));
    test::ModalAnswers answers;
    QMessageBox* seen = nullptr;
    answers.then<QMessageBox>([&seen](QMessageBox* box) {
        seen = box;
        EXPECT_EQ(box->windowTitle(), programName);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        // Only the surname and organization were typed, and neither derives a key name, so
        // validation stops at the missing key name after the tidying has been written back.
        EXPECT_EQ(box->text(), QStringLiteral("Не указано имя ключа."));
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(edit("surname"), Qt::Key_Return);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(text("surname"), "Иванов Петров");
    // The angle brackets become guillemets, as the hint "Для ввода «» используйте <>" promises.
    EXPECT_EQ(text("organization"), "ООО «Ромашка»");
}

TEST_F(MainForm, FolderBrowserSetsTheOutputFolderAndCancelKeepsIt) {
    test::TempDir chosen;
    const QString start = text("outputDir");
    test::ModalAnswers answers;
    answers.then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Выберите каталог куда сохранить файл:"));
        // Rejecting the folder dialog leaves the output folder as it was.
        dialog->reject();
    });
    QTest::mouseClick(control<QPushButton>("browse"), Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(text("outputDir"), start);

    answers.then<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(QString::fromStdString(chosen.path().string()));
        // Accepting with a directory set makes that directory the output folder, both in its field
        // and in the record.
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(control<QPushButton>("browse"), Qt::LeftButton);
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(text("outputDir").toStdString(), chosen.path().string());
    EXPECT_EQ(form.form().outputDir, chosen.path().string());
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST(Program, TakesTheTokenLibraryOnItsCommandLine) {
    QProcess program;
    // Runs the built program from the build folder given by ORVANE_BUILD_DIR, waiting up to 30
    // seconds for it to exit.
    program.start(QString::fromUtf8(ORVANE_BUILD_DIR) + QStringLiteral("/bin/orvane"),
                  {QStringLiteral("--help")});
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
    const QString help = QString::fromUtf8(program.readAllStandardOutput());
    // The help printed on standard output must name the option that takes the token library's
    // path.
    EXPECT_TRUE(help.contains(QStringLiteral("--token-library PATH"))) << help.toStdString();
}

} // namespace
} // namespace orvane
