/*
 * Tests CCertPrint, the window that lays out a certificate's text elements as a formatted
 * printout, together with the fixed-pitch font it shares with the result window. Each element in
 * the string vector is a title, a heading or an indented detail. The tests check every character's
 * size, weight and alignment, that Enter and Escape are ignored, and what the print, PDF, copy and
 * close buttons do. They also read a saved PDF back with pdftotext and check that very long
 * printouts are cut. One case runs this same test binary again under a temporary fontconfig to
 * check how the fixed font is chosen.
 */
#include "app/cert_print.h"
#include "app/fixed_font.h"
#include "app/qt_interaction.h"
#include "app/result_dlg.h"
#include "certservices/cert_texts.h"
#include "certservices/certificate.h"
#include "printout/certificate_text.h"
#include "tests/app/window_testing.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace orvane {
namespace {

// In sample, the elements that contain this run of ten spaces anywhere expect the detail look (9
// pt, normal weight), as lookOf shows, and all the others expect a heading or title look.
const std::string indent(10, ' ');

// The point size and boldness that one element's characters must have.
struct Look {
    qreal pointSize;
    bool bold;
};

QTextEdit* printoutOf(const CCertPrint& window) {
    return window.findChild<QTextEdit*>(QStringLiteral("printout"));
}

// A title, headings, details with their blanks at the start or in the middle, a detail of
// several lines and a heading after it.
const std::vector<std::string> sample = {
    "Сертификат открытого ключа\n\n",
    "Кому выдан: Иванов Иван\n",
    "Версия сертификата\n",
    indent + "Version 3\n",
    "Ключ:" + indent + "04 40\n",
    indent + "с 01.01.2026 00:30:00\n" + indent + "по 01.01.2027 03:00:00\n",
    "Использование ключа (2.5.29.15) Критическое\n",
    indent + "Цифровая подпись; Неотрекаемость\n",
};

// lookOf[i] belongs to sample[i]: 13 pt bold for the title, 10 pt bold for headings, 9 pt normal
// for details. Element 6 is a heading even though it ends with a criticality word.
const Look lookOf[] = {
    {13, true}, {10, true}, {10, true}, {9, false}, {9, false}, {9, false}, {10, true}, {9, false},
};

TEST(CertPrintWindow, EveryElementKeepsItsLook) {
    CCertPrint window(sample);
    QTextEdit* text = printoutOf(window);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Dialog"));
    EXPECT_FALSE(text->document()->isModified());
    QTextDocument* document = text->document();

    QString all;
    for (const std::string& element : sample) {
        all += QString::fromStdString(element);
    }
    EXPECT_EQ(document->toPlainText(), all);

    // The document's plain text is exactly the elements joined together, so position plus k
    // locates element i's k-th character in the document.
    int position = 0;
    for (std::size_t i = 0; i < sample.size(); ++i) {
        const QString element = QString::fromStdString(sample[i]);
        for (int k = 0; k < element.size(); ++k) {
            const int at = position + k;
            const QTextBlock block = document->findBlock(at);
            // Only the title's own line stands in the middle.
            const Qt::Alignment expected =
                i == 0 && block.blockNumber() == 0 ? Qt::AlignHCenter : Qt::AlignLeft;
            EXPECT_EQ(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, expected)
                << "element " << i << " at " << k;
            if (element[k] == QLatin1Char('\n')) {
                continue;
            }
            // A cursor reports the format of the character before it, so it is placed after the
            // character being checked. Newlines are skipped above because they end blocks and
            // carry no text.
            QTextCursor cursor(document);
            cursor.setPosition(at + 1);
            const QTextCharFormat format = cursor.charFormat();
            // ASSERT stops at the first wrong character rather than repeating a failure for every
            // character of a long element.
            ASSERT_EQ(format.fontPointSize(), lookOf[i].pointSize) << "element " << i;
            ASSERT_EQ(format.fontWeight(), lookOf[i].bold ? QFont::Bold : QFont::Normal)
                << "element " << i;
            // Equal advances, not fontconfig's spacing flag, line the columns up.
            ASSERT_TRUE(advancesAreEqual(format.font()))
                << "element " << i << " in " << format.font().family().toStdString();
        }
        position += static_cast<int>(element.size());
    }
}

// The printout and the result window line their columns up whatever the fixed font is; with
// ORVANE_EXPECT_FAMILY set (by the case below) they use that family.
TEST(FixedPitchFont, PrintoutAndResultWindowAdvanceEveryCharacterAlike) {
    // The result window takes the text before the highlight, the highlight and the text after it.
    CCertPrint printout(sample);
    CResult result(nullptr, QStringLiteral("Запрос "), QStringLiteral("записан"),
                   QStringLiteral(" в файл"));
    const QFont printed = printoutOf(printout)->font();
    const QFont resulted = result.findChild<QTextEdit*>()->font();
    for (const QFont& font : {printed, resulted}) {
        EXPECT_TRUE(advancesAreEqual(font)) << font.family().toStdString();
        // Only the child process started by the case below sets this variable; when it is empty,
        // any family passes as long as its advances are equal.
        const QString expected = qEnvironmentVariable("ORVANE_EXPECT_FAMILY");
        if (!expected.isEmpty()) {
            EXPECT_EQ(QFontInfo(font).family(), expected);
        }
    }
}

// Under a fontconfig of its own: the fixed font is kept when its advances are equal although
// fontconfig gives it no spacing, and replaced by the installed fixed-pitch family when it is
// proportional. The fonts come from fonts-dejavu-core, which scripts/install-deps installs.
TEST(FixedPitchFont, TheChoiceDependsOnAdvancesNotOnFontconfigsSpacing) {
    const QString fonts = QStringLiteral("/usr/share/fonts/truetype/dejavu");
    ASSERT_TRUE(QFileInfo::exists(fonts + QStringLiteral("/DejaVuSansMono.ttf")))
        << "fonts-dejavu-core is missing: run scripts/install-deps";
    // In the first case, the spacing property is deleted from DejaVu Sans Mono at scan time, so
    // fontconfig no longer marks it fixed-pitch; its equal advances must still keep it. In the
    // second, monospace is aliased to the proportional DejaVu Sans, which must be replaced by
    // DejaVu Sans Mono from the same folder.
    const struct {
        const char* name;
        QString monospace;
        bool dropSpacing;
    } cases[] = {
        {"monospaced family without spacing", QStringLiteral("DejaVu Sans Mono"), true},
        {"proportional family as monospace", QStringLiteral("DejaVu Sans"), false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.filePath(QStringLiteral("fonts.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The configuration lists only the DejaVu folder and a cache inside the temporary
        // directory, so the child sees just these fonts and writes no shared cache.
        QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig>\n<dir>%1</dir>\n"
                                      "<cachedir>%2</cachedir>\n")
                           .arg(fonts, dir.filePath(QStringLiteral("cache")));
        if (c.dropSpacing) {
            text += QStringLiteral("<match target=\"scan\"><test name=\"family\"><string>DejaVu "
                                   "Sans Mono</string></test><edit name=\"spacing\" "
                                   "mode=\"delete_all\"/></match>\n");
        }
        text += QStringLiteral("<alias binding=\"strong\"><family>monospace</family><prefer>"
                               "<family>%1</family></prefer></alias>\n</fontconfig>\n")
                    .arg(c.monospace);
        file.write(text.toUtf8());
        file.close();

        // The child runs this binary with only the two font-sensitive tests, offscreen and under
        // the written configuration. It must find DejaVu Sans Mono in both cases, and its output
        // is merged so that a failure shows all of it.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FONTCONFIG_FILE"), config);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ORVANE_EXPECT_FAMILY"),
                           QStringLiteral("DejaVu Sans Mono"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=FixedPitchFont.PrintoutAndResultWindow*:"
                                    "CertPrintWindow.EveryElementKeepsItsLook")});
        ASSERT_TRUE(child.waitForFinished(120000)) << c.name;
        EXPECT_EQ(child.exitCode(), 0) << c.name << "\n" << child.readAll().toStdString();
    }
}

// With no elements, the document stays empty and the text view keeps a plain QTextEdit's default
// font, so no fixed font is applied.
TEST(CertPrintWindow, EmptyListLeavesTheWindowEmpty) {
    CCertPrint window({});
    QTextEdit* text = printoutOf(window);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->document()->isEmpty());
    EXPECT_EQ(text->font(), QTextEdit().font());
}

TEST(CertPrintWindow, EnterAndEscLeaveItOpenTheCloseBoxCloses) {
    CCertPrint window(sample);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString before = printoutOf(window)->document()->toPlainText();
    // The keys go to both the dialog and its text view; none may close the window or change the
    // read-only text. close() then ends it as Rejected.
    for (QWidget* target :
         {static_cast<QWidget*>(&window), static_cast<QWidget*>(printoutOf(window))}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
            EXPECT_TRUE(window.isVisible()) << key;
        }
    }
    EXPECT_EQ(printoutOf(window)->document()->toPlainText(), before) << "the keys changed nothing";
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

TEST(CertPrintWindow, InteractionShowsItModallyUntilClosed) {
    QWidget mainForm;
    mainForm.show();
    // Given the main form as parent, showCertificateText shows the window modally over it and
    // returns only after the window is closed.
    QtInteraction ui(&mainForm);
    bool seen = false;
    test::ModalAnswers answers;
    answers.then<CCertPrint>([&](CCertPrint* window) {
        seen = true;
        EXPECT_EQ(window->parentWidget(), &mainForm);
        EXPECT_TRUE(window->isModal());
        EXPECT_TRUE(printoutOf(*window)->document()->toPlainText().startsWith(
            QString::fromStdString(sample[0] + sample[1])));
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Return);
        EXPECT_TRUE(window->isVisible());
        window->close();
    });
    ui.showCertificateText(sample);
    EXPECT_TRUE(seen);
    EXPECT_EQ(answers.pending(), 0u);
}

// Buttons are found by their object names, which are independent of the captions.
QPushButton* buttonOf(const CCertPrint& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

TEST(CertPrintWindow, ButtonsPrintSaveCopyAndCloseButEnterPressesNone) {
    CCertPrint window(sample);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::pair<const char*, QString> buttons[] = {
        {"print", QStringLiteral("Печать…")},
        {"savePdf", QStringLiteral("Сохранить в PDF…")},
        {"copy", QStringLiteral("Копировать")},
        {"close", QStringLiteral("Закрыть")},
    };
    for (const auto& [name, text] : buttons) {
        QPushButton* button = buttonOf(window, name);
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), text);
        // Enter on a focused button must not press it: the keys keep their old meaning.
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Escape);
        EXPECT_TRUE(window.isVisible()) << name;
    }

    // Clearing first ensures the clipboard text comes from the copy button; it must equal the
    // document's whole plain text.
    QGuiApplication::clipboard()->clear();
    buttonOf(window, "copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), window.document()->toPlainText());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Иванов Иван")));

    // Printing asks Qt's print dialog first; cancelled, nothing more happens.
    bool asked = false;
    {
        // The answers object goes out of scope before asked is checked, so the rejected print
        // dialog has already closed by then.
        test::ModalAnswers answers;
        answers.then<QPrintDialog>([&](QPrintDialog* dialog) {
            asked = true;
            dialog->reject();
        });
        buttonOf(window, "print")->click();
        EXPECT_EQ(answers.pending(), 0u);
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(window.isVisible());

    buttonOf(window, "close")->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Rejected);
}

// The PDF is the window's document: pdftotext, a reader other than Qt, finds its serial and
// subject.
TEST(CertPrintWindow, SavedPdfHoldsTheSerialAndTheSubject) {
    test::TestCa ca;
    test::CertSpec spec;
    // The test CA issues a certificate with this subject and serial; renderCertificateText turns
    // it into the elements the window shows.
    spec.subject = {{"2.5.4.10", "ООО Ромашка"}, {"2.5.4.3", "Иванов Иван Петрович"}};
    spec.serial = {0x0A, 0x1B, 0x2C};
    const auto certificate = Certificate::fromDer(ca.issue(spec));
    ASSERT_TRUE(certificate);
    std::vector<std::string> elements;
    renderCertificateText(*certificate, elements);
    CCertPrint window(elements);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    test::TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "printout.pdf").string());
    test::ModalAnswers answers;
    answers.then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        test::chooseFile(dialog, path);
    });
    buttonOf(window, "savePdf")->click();
    EXPECT_EQ(answers.pending(), 0u);

    const auto text =
        test::runProcess({"pdftotext", "-enc", "UTF-8", "-layout", path.toStdString(), "-"});
    ASSERT_EQ(text.exitCode, 0) << text.output;
    // Here the serial comes out as "0A 1B 2C " with a trailing space; the search leaves out that
    // last character, so only the hex pairs and the spaces between them must appear in the PDF
    // text.
    const std::string serial = reverseHexBytes(serialText(*certificate));
    EXPECT_NE(text.output.find(serial.substr(0, serial.size() - 1)), std::string::npos)
        << text.output;
    EXPECT_EQ(serial, "0A 1B 2C ");
    EXPECT_NE(text.output.find("Иванов Иван Петрович"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("ООО Ромашка"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("Сертификат"), std::string::npos) << text.output;

    // Writing into a folder that does not exist makes writePdf return false.
    EXPECT_FALSE(window.writePdf(QString::fromStdString((dir.path() / "none" / "x.pdf").string())));
}

TEST(CertPrintWindow, AVeryLongPrintoutIsCutAndSaysHowMuchWasLeftOut) {
    std::vector<std::string> elements = {"Сертификат\n", "Политики (2.5.29.32) Не критическое\n"};
    std::string policies;
    // One element holds maxShownLines + 5000 policy lines, far more than the window shows.
    const int total = CCertPrint::maxShownLines + 5000;
    for (int i = 0; i < total; ++i) {
        policies += indent + "Политика " + std::to_string(i) + "\n";
    }
    elements.push_back(policies);
    elements.push_back("Ключ\n");
    CCertPrint window(elements);
    const QTextDocument* document = window.document();
    EXPECT_LE(document->blockCount(), CCertPrint::maxShownLines + 2);
    const QString last = document->lastBlock().text();
    EXPECT_TRUE(last.contains(QStringLiteral("не показано строк: "))) << last.toStdString();
    // The number of lines left out is read from the last block: the text after the note's words,
    // up to the first full stop.
    const int leftOut = last.section(QStringLiteral("не показано строк: "), 1)
                            .section(QLatin1Char('.'), 0, 0)
                            .toInt();
    // Every line either shows or is counted.
    // Every line break either shows or is counted; the note takes a block of its own.
    EXPECT_EQ(document->blockCount() - 2 + leftOut, 1 + 1 + total + 1) << last.toStdString();
    // The cut keeps the start of the long element, so its first policy line is still shown.
    EXPECT_TRUE(document->toPlainText().contains(QStringLiteral("Политика 0\n")));
}

} // namespace
} // namespace orvane
