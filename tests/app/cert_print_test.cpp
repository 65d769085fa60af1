#include "app/cert_print.h"
#include "app/qt_interaction.h"
#include "tests/app/window_testing.h"

#include <QFontInfo>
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
            ASSERT_TRUE(QFontInfo(format.font()).fixedPitch()) << "element " << i;
        }
        position += static_cast<int>(element.size());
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
