/*
 * Exercises the program's auxiliary windows under Qt Test: the wait window driven through the main
 * form's QtInteraction, the PIN prompt, the result window, message boxes, Qt's own translations
 * and the hyperlink label. Modal windows are answered by test::ModalAnswers: each then<T> queues a
 * handler for the next modal window of type T, and pending() counts handlers not yet used. Most
 * tests therefore end by checking that pending() is zero, which proves every expected window
 * appeared. The Windows fixture shows one main form before each test and reaches its dialogs
 * through that form's interaction.
 */
#include "app/branding.h"
#include "app/hyper_link.h"
#include "app/orvane_app.h"
#include "app/orvane_dlg.h"
#include "app/pin_dlg.h"
#include "app/qt_interaction.h"
#include "app/qt_text.h"
#include "app/result_dlg.h"
#include "app/splash.h"
#include "app/window_access.h"
#include "tests/app/window_testing.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

// The form must be shown and exposed before each test because the wait window is placed against
// its frame geometry; ui is a reference taken from form, so form has to be declared above it to be
// constructed first.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    COrvaneDlg form{""};
    QtInteraction& ui = form.interaction();
};

TEST_F(Windows, WaitWindowSitsCentredInTheFormAndCountsItsSteps) {
    // The sizes add up from pass to pass: the first pass leaves the form as it is, the second
    // grows it by one each way and the third by two in width and one in height, so each free
    // dimension is checked with both parities.
    for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(1, 0)}) {
        // Odd and even differences alike: halves are rounded toward zero.
        form.setMinimumSize(form.size() + size);
        form.resize(form.size() + size);
        ui.showWait();
        CSplash* wait = ui.waitWindow();
        ASSERT_NE(wait, nullptr);
        EXPECT_TRUE(wait->isVisible());
        // The wait window is a child inside the form, not a top-level window, so its pos() is in
        // the form's coordinates and can be compared directly with the centring offsets. For
        // example, a free width of 201 must give x = 100.
        EXPECT_FALSE(wait->isWindow());
        EXPECT_EQ(wait->parentWidget(), &form);
        const int freeWidth = form.frameGeometry().width() - wait->frameGeometry().width();
        const int freeHeight = form.frameGeometry().height() - wait->frameGeometry().height();
        EXPECT_EQ(wait->pos(), QPoint(freeWidth / 2, freeHeight / 2));
        EXPECT_GE(freeWidth, 0);
        EXPECT_GE(freeHeight, 0);
        // After closeWait the interaction holds no wait window, so the next pass starts from none.
        ui.closeWait();
        EXPECT_EQ(ui.waitWindow(), nullptr);
    }

    ui.showWait();
    // Range 1..3 with a step of 1 starting at 1: each stepWait adds the step, so the bar goes 1 →
    // 2 → 3 and reaches its maximum after two steps.
    ui.setWaitRange(1, 3);
    ui.setWaitStep(1);
    ui.setWaitPosition(1);
    CSplash* wait = ui.waitWindow();
    ASSERT_NE(wait, nullptr);
    QProgressBar* bar = wait->progress();
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 1);
    ui.stepWait();
    EXPECT_EQ(bar->value(), 2);
    ui.stepWait();
    EXPECT_EQ(bar->value(), 3);
    ui.closeWait();
}

TEST_F(Windows, WaitWindowIgnoresEnterAndEsc) {
    ui.showWait();
    CSplash* wait = ui.waitWindow();
    // Each key goes straight to the wait window; neither it nor the form may close. The direct
    // reject() and accept() calls below must not close it either, and the interaction keeps
    // returning the same pointer, so only closeWait ends it.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(wait, key);
        EXPECT_TRUE(wait->isVisible()) << key;
        EXPECT_TRUE(form.isVisible()) << key;
    }
    wait->reject();
    wait->accept();
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(ui.waitWindow(), wait);
    ui.closeWait();
}

TEST_F(Windows, PinPromptGivesWhatWasTypedUntrimmedOrNothingOnCancel) {
    test::ModalAnswers answers;
    // Spaces at both ends and in the middle must come back exactly as typed, as the view of the
    // returned SecretText.
    answers.then<CPinDlg>([](CPinDlg* prompt) {
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Введите PIN"));
        auto* pin = prompt->findChild<QLineEdit*>(QStringLiteral("pin"));
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
        EXPECT_EQ(pin->maxLength(), 32767); // no limit of its own
        test::typeText(pin, QStringLiteral(" 12 34 "));
        QTest::keyClick(pin, Qt::Key_Return);
    });
    // With an empty description the prompt carries neither a token line nor a warning.
    std::optional<SecretText> typed = ui.askPin({});
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->view(), " 12 34 ");

    answers.then<CPinDlg>([](CPinDlg* prompt) {
        // Buttons are matched by their caption as withoutMnemonic returns it; clicking the cancel
        // button must make askPin return no value.
        for (QPushButton* button : prompt->findChildren<QPushButton*>()) {
            if (withoutMnemonic(button->text()) == QStringLiteral("Отмена")) {
                button->click();
            }
        }
    });
    EXPECT_FALSE(ui.askPin({}).has_value());

    // Nothing typed: OK stays off and Enter does nothing; the prompt names its token.
    answers.then<CPinDlg>([](CPinDlg* prompt) {
        auto* label = prompt->findChild<QLabel*>(QStringLiteral("pinToken"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(withoutMnemonic(label->text()),
                  QStringLiteral("PIN-код носителя «Рабочий» (0123456789ABCDEF)"));
        auto* pin = prompt->findChild<QLineEdit*>(QStringLiteral("pin"));
        // The PIN field's accessible name is the token line's text, so the field is named by what
        // the label shows.
        EXPECT_EQ(pin->accessibleName(), withoutMnemonic(label->text()));
        auto* warning = prompt->findChild<QLabel*>(QStringLiteral("pinWarning"));
        ASSERT_NE(warning, nullptr);
        EXPECT_EQ(warning->text(), QStringLiteral("Осталась одна попытка."));
        auto* ok = prompt->findChild<QPushButton*>(QStringLiteral("ok"));
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        EXPECT_FALSE(ok->isEnabled());
        // With the field empty, Return leaves the prompt open; one typed character is enough to
        // enable OK.
        QTest::keyClick(pin, Qt::Key_Return);
        EXPECT_TRUE(prompt->isVisible());
        test::typeText(pin, QStringLiteral("1"));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    // The two strings given here become the pinToken and pinWarning texts that the handler above
    // checks.
    typed = ui.askPin({"PIN-код носителя «Рабочий» (0123456789ABCDEF)", "Осталась одна попытка."});
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->view(), "1");
    // Zero pending proves that all three queued handlers ran, one for each askPin.
    EXPECT_EQ(answers.pending(), 0u);
}

TEST_F(Windows, ResultWindowShowsTheHighlightedPartInRedAndOnlyOkClosesIt) {
    test::ModalAnswers answers;
    QString plainText;
    QString redText;
    QString otherText;
    // The handler walks every text fragment and sorts it by its character format: red fragments go
    // into redText and all others into otherText, so the middle argument of showResult must come
    // out as exactly the red part.
    answers.then<CResult>([&](CResult* result) {
        EXPECT_EQ(result->windowTitle(), QStringLiteral("Результат"));
        EXPECT_TRUE(result->textView()->isReadOnly());
        plainText = result->textView()->toPlainText();
        for (QTextBlock block = result->textView()->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                const QTextFragment part = fragment.fragment();
                const bool red = test::isRed(part.charFormat());
                (red ? redText : otherText) += part.text();
            }
        }
        // Escape and reject() must both leave the window open; only its buttons close it, and
        // every one of them must read OK.
        QTest::keyClick(result, Qt::Key_Escape);
        EXPECT_TRUE(result->isVisible());
        result->reject();
        EXPECT_TRUE(result->isVisible());
        for (QPushButton* button : result->findChildren<QPushButton*>()) {
            EXPECT_EQ(button->text(), QStringLiteral("OK"));
            button->click();
        }
    });
    ui.showResult("Генерация завершена.\n\nфайл\n\nв Ваш ", "Удостоверяющий центр", " конец");
    EXPECT_EQ(answers.pending(), 0u);
    EXPECT_EQ(plainText, QStringLiteral("Генерация завершена.\n\nфайл\n\nв Ваш Удостоверяющий "
                                        "центр конец"));
    EXPECT_EQ(redText, QStringLiteral("Удостоверяющий центр"));
    // Fragments carry no block breaks, so otherText joins the pieces straight on: "Генерация
    // завершена." + "файл" + "в Ваш " + " конец", with two spaces left where the red part was cut
    // out.
    EXPECT_EQ(otherText.remove(QChar::ParagraphSeparator),
              QStringLiteral("Генерация завершена.файлв Ваш  конец"));
}

TEST_F(Windows, NoticesAndQuestionsCarryTheProgramsNameAndIcon) {
    test::ModalAnswers answers;
    // A notice is a warning box whose title is the program's name and whose text is passed through
    // unchanged.
    answers.then<QMessageBox>([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), programName);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), QStringLiteral("Ошибка C_GetTokenInfo."));
        box->button(QMessageBox::Ok)->click();
    });
    ui.notice("Ошибка C_GetTokenInfo.");
    // Answered Yes on the first pass and No on the second, ask must return true and then false.
    for (const bool yes : {true, false}) {
        answers.then<QMessageBox>([yes](QMessageBox* box) {
            EXPECT_EQ(box->windowTitle(), programName);
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(ui.ask("Продолжить?"), yes);
    }
    EXPECT_EQ(answers.pending(), 0u);
}

TEST_F(Windows, ALongWordWrapsInsideTheQuestionBox) {
    // The word is 120 Cyrillic letters plus three Latin ones, with no space a label could break
    // at. Zero-width spaces (U+200B) may be inserted into it: once they are removed the word must
    // be unchanged, and the label must want no more width than 45 of those letters.
    const QString word = QString(120, QChar(u'ж')) + QStringLiteral("abc");
    test::ModalAnswers answers;
    answers.then<QMessageBox>([&word](QMessageBox* box) {
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->wordWrap());
        QString shown = label->text();
        EXPECT_EQ(shown.remove(QChar(0x200B)), word) << "the word itself changed";
        EXPECT_LE(label->sizeHint().width(),
                  label->fontMetrics().horizontalAdvance(QString(45, QChar(u'ж'))));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(ui.ask(fromQt(word)));
    EXPECT_EQ(answers.pending(), 0u);
}

// A window that no answer expects fails the test and goes, instead of holding the suite.
TEST(ModalAnswers, AnUnexpectedWindowFailsTheTestAndIsClosed) {
    // EXPECT_NONFATAL_FAILURE passes only if the block records a nonfatal failure containing the
    // given text. The only queued answer expects a QLineEdit, so the QMessageBox run by exec() is
    // unexpected; ModalAnswers has to close it, or exec() would never return.
    EXPECT_NONFATAL_FAILURE(
        {
            test::ModalAnswers answers;
            answers.then<QLineEdit>([](QLineEdit*) {});
            QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("Ой"));
            box.exec();
        },
        "an unexpected modal window QMessageBox \"Ой\" was closed");
}

TEST(QtTexts, QtsOwnTextsAreRussianAndCaptionsAreTheProgramsOwn) {
    setUpApplication(*qApp);
    // A display name would be appended to every caption: "Введите PIN — Orvane".
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // A QFileDialog string in Russian proves that Qt's translations are loaded; the QLineEdit
    // check below only asks that the text is no longer English.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Перейти к:"));
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Copy"), QStringLiteral("&Copy"));
}

TEST(LinkLabel, ToolTipShortensOnlyHttpAndMailto) {
    const std::vector<std::pair<QString, QString>> cases{
        {"http://orvane.example.org/", "Go to orvane.example.org/"},
        {"HTTP://Orvane.example.org", "Go to Orvane.example.org"},
        {"https://orvane.example.org/", "https://orvane.example.org/"},
        {"mailto:team@example.org", "E-mail team@example.org"},
        {"MAILTO:team@example.org", "MAILTO:team@example.org"},
        {"ftp://example.org", "ftp://example.org"},
    };
    for (const auto& [url, tip] : cases) {
        CHyperLink link;
        link.setText(QStringLiteral("© 2026"));
        link.setUrl(url);
        EXPECT_EQ(link.toolTip(), tip) << url.toStdString();
    }
    // With the tool tip disabled, setting an address leaves the tool tip empty.
    CHyperLink silent;
    silent.enableToolTip(false);
    silent.setUrl(QStringLiteral("http://orvane.example.org"));
    EXPECT_EQ(silent.toolTip(), QString());
}

TEST(LinkLabel, TakesItsAddressFromItsTextWhenNoneIsSet) {
    CHyperLink fromText;
    fromText.setText(QStringLiteral("WWW.orvane.example.org"));
    fromText.show();
    EXPECT_EQ(fromText.url(), QStringLiteral("http://WWW.orvane.example.org"));
    EXPECT_EQ(fromText.toolTip(), QStringLiteral("Go to WWW.orvane.example.org"));

    // The reverse also holds: an address with no text becomes the text as it is.
    CHyperLink noText;
    noText.setUrl(QStringLiteral("mailto:team@example.org"));
    EXPECT_EQ(noText.text(), QStringLiteral("mailto:team@example.org"));
}

TEST(LinkLabel, ColoursFollowHoverAndVisitsAndFailuresAreExplained) {
    QWidget window;
    auto* link = new CHyperLink(&window);
    link->setText(copyrightLine);
    link->setUrl(projectWebAddress);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Where the pointer is on the offscreen screen is not ours to choose: move it off first.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    // The unvisited colour at rest is (0, 0, 238); hovering turns the link red and underlined, and
    // leaving restores both.
    EXPECT_EQ(link->currentColour(), QColor(0, 0, 238));

    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->currentColour(), QColor(255, 0, 0));
    EXPECT_TRUE(link->font().underline());
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->currentColour(), QColor(0, 0, 238));
    EXPECT_FALSE(link->font().underline());

    // A failed opening explains itself and leaves the link unvisited.
    std::vector<QUrl> opened;
    // The opener returns an error code, or nullopt when the opening worked. Code 26 must bring up
    // one message box whose text linkFailureText builds, and the link must stay unvisited.
    link->setOpener([&opened](const QUrl& url) -> std::optional<int> {
        opened.push_back(url);
        return 26;
    });
    test::ModalAnswers answers;
    // Queues an answer for one message box and records its text, which is read through
    // messageTexts() below.
    answers.messageBox();
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_EQ(answers.messageTexts().size(), 1u);
    EXPECT_EQ(answers.messageTexts()[0],
              "Unable to open hyperlink:\n\nA sharing violation occurred. ");
    EXPECT_FALSE(link->isVisited());
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->currentColour(), QColor(0, 0, 238));

    // Success marks the link visited, and its colour at rest becomes (85, 26, 139).
    link->setOpener([&opened](const QUrl& url) -> std::optional<int> {
        opened.push_back(url);
        return std::nullopt;
    });
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(link->isVisited());
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->currentColour(), QColor(85, 26, 139));
    // Both clicks so far reached the opener, and the second passed the project address.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], QUrl(projectWebAddress));

    // Visited stays visited, whatever the next click brings.
    link->setOpener([](const QUrl&) -> std::optional<int> { return 2; });
    answers.messageBox();
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(link->isVisited());
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->currentColour(), QColor(85, 26, 139));
    EXPECT_EQ(answers.pending(), 0u);
}

TEST(LinkLabel, FailureTextsNameTheReason) {
    // Codes 31 and 0 have texts of their own; an unknown code such as 99 falls back to a text that
    // names the number.
    EXPECT_EQ(CHyperLink::linkFailureText(31),
              QStringLiteral("Unable to open hyperlink:\n\nThere is no application associated\n"
                             "with the given filename extension."));
    EXPECT_EQ(CHyperLink::linkFailureText(0),
              QStringLiteral("Unable to open hyperlink:\n\nThe operating system is out\nof "
                             "memory or resources."));
    EXPECT_EQ(CHyperLink::linkFailureText(99),
              QStringLiteral("Unable to open hyperlink:\n\nUnknown Error (99) occurred."));
}

} // namespace
} // namespace orvane
