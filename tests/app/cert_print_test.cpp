#include "app/cert_print.h"
#include "app/fixed_font.h"
#include "app/qt_interaction.h"
#include "app/result_dlg.h"
#include "tests/app/window_testing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace orvane {
namespace {

const std::string indent(10, ' ');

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
            QTextCursor cursor(document);
            cursor.setPosition(at + 1);
            const QTextCharFormat format = cursor.charFormat();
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
    CCertPrint printout(sample);
    CResult result(nullptr, QStringLiteral("Запрос "), QStringLiteral("записан"),
                   QStringLiteral(" в файл"));
    const QFont printed = printoutOf(printout)->font();
    const QFont resulted = result.findChild<QTextEdit*>()->font();
    for (const QFont& font : {printed, resulted}) {
        EXPECT_TRUE(advancesAreEqual(font)) << font.family().toStdString();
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

} // namespace
} // namespace orvane
