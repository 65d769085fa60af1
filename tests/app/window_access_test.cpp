#include "app/orvane_dlg.h"
#include "app/pin_dlg.h"
#include "app/window_access.h"
#include "tests/app/window_testing.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Mnemonics, MarkersAreReadAndTheTextsOwnAmpersandsAreNoMarkers) {
    struct Case {
        const char* text;
        const char* shown;
        QChar letter;
    };
    for (const Case& c : {Case{"&Фамилия", "Фамилия", QChar(u'ф')},
                          Case{"Ф&ирма", "Фирма", QChar(u'и')}, Case{"R&&D", "R&D", QChar()},
                          Case{"R&&&D", "R&D", QChar(u'd')}, Case{"Фамилия", "Фамилия", QChar()}}) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(withoutMnemonic(text), QString::fromUtf8(c.shown)) << c.text;
        EXPECT_EQ(mnemonicOf(text), c.letter) << c.text;
    }
    EXPECT_EQ(escapeMnemonic(QStringLiteral("R&D «A&B»")), QStringLiteral("R&&D «A&&B»"));
}

TEST(Mnemonics, EachLabelAndButtonGetsALetterNoOtherHas) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    const auto label = [&](const QString& text, QWidget* buddy) {
        auto* made = new QLabel(text, &window);
        made->setBuddy(buddy);
        return made;
    };
    QLabel* surname = label(QStringLiteral("Фамилия"), edit);
    QLabel* kept = label(QStringLiteral("Им&я"), edit);
    QLabel* firm = label(QStringLiteral("Фирма и филиал"), edit);
    QLabel* ampersand = label(QStringLiteral("R&&D"), edit);
    QLabel* leadsNowhere = label(QStringLiteral("Подсказка"), nullptr);
    // The first takes its initial; when the second needs it, the first moves on.
    QLabel* twoLetters = label(QStringLiteral("Юэ"), edit);
    QLabel* oneLetter = label(QStringLiteral("Ю"), edit);
    auto* button = new QPushButton(QStringLiteral("Фиря"), &window);
    auto* dots = new QPushButton(QStringLiteral("..."), &window);

    addMnemonics(&window);
    EXPECT_EQ(surname->text(), QStringLiteral("&Фамилия"));
    EXPECT_EQ(kept->text(), QStringLiteral("Им&я"));
    // The first free initial of a word.
    EXPECT_EQ(firm->text(), QStringLiteral("Фирма &и филиал"));
    EXPECT_EQ(ampersand->text(), QStringLiteral("&R&&D"));
    EXPECT_EQ(leadsNowhere->text(), QStringLiteral("Подсказка"));
    EXPECT_EQ(twoLetters->text(), QStringLiteral("Ю&э"));
    EXPECT_EQ(oneLetter->text(), QStringLiteral("&Ю"));
    // Ф, и and я are taken: the first free letter.
    EXPECT_EQ(button->text(), QStringLiteral("Фи&ря"));
    EXPECT_EQ(dots->text(), QStringLiteral("..."));
}

class FormAccess : public ::testing::Test {
protected:
    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    COrvaneDlg form{""};
};

// What a screen reader names the control by: its accessible name, else what its accessibility
// interface derives from its text (a list on Linux gives its current row there, and its label
// through a relation).
QString spokenName(QWidget* widget) {
    if (!widget->accessibleName().isEmpty()) {
        return widget->accessibleName();
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible == nullptr ? QString() : accessible->text(QAccessible::Name);
}

// The window's own fields and buttons (a list's popup is a window of its own).
template <typename Window> QList<QWidget*> controlsOf(Window& window) {
    QList<QWidget*> controls;
    for (QWidget* widget : window.template findChildren<QWidget*>()) {
        if (widget->window() == &window && (qobject_cast<QLineEdit*>(widget) != nullptr ||
                                            qobject_cast<QComboBox*>(widget) != nullptr ||
                                            qobject_cast<QAbstractButton*>(widget) != nullptr)) {
            controls.push_back(widget);
        }
    }
    return controls;
}

// Every label that leads to a control and every button with a letter has an Alt letter, no
// two the same; each label's letter takes the focus to its control.
template <typename Window> void expectMnemonics(Window& window) {
    QMap<QChar, QString> owners;
    const auto claim = [&owners](const QString& text) {
        const QChar letter = mnemonicOf(text);
        EXPECT_FALSE(letter.isNull()) << text.toStdString();
        if (!letter.isNull()) {
            EXPECT_FALSE(owners.contains(letter))
                << text.toStdString() << " and " << owners.value(letter).toStdString();
            owners.insert(letter, text);
        }
    };
    for (const QAbstractButton* button : window.template findChildren<QAbstractButton*>()) {
        const QString text = button->text();
        if (button->property(keyOfItsOwn).toBool()) {
            EXPECT_TRUE(mnemonicOf(text).isNull()) << text.toStdString();
            continue;
        }
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); })) {
            claim(text);
        }
    }
    for (QLabel* label : window.template findChildren<QLabel*>()) {
        QWidget* buddy = label->buddy();
        if (buddy == nullptr) {
            continue;
        }
        claim(label->text());
        if (!buddy->isVisible() || !buddy->isEnabled()) {
            continue;
        }
        const QChar letter = mnemonicOf(label->text()).toUpper();
        // QTest::keyClick knows only ASCII keys.
        QTest::sendKeyEvent(QTest::Click, &window, static_cast<Qt::Key>(letter.unicode()),
                            QString(letter), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), buddy) << label->text().toStdString();
    }
}

TEST_F(FormAccess, EveryControlHasASpokenNameAndTheUnclearOnesAToolTip) {
    for (QWidget* control : controlsOf(form)) {
        const QString name = spokenName(control);
        EXPECT_TRUE(std::any_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }))
            << control->objectName().toStdString() << ": \"" << name.toStdString() << "\"";
        EXPECT_FALSE(name.contains(QLatin1Char('&'))) << name.toStdString();
    }
    const std::vector<std::pair<const char*, QString>> names{
        {"surname", QStringLiteral("Фамилия")},
        {"branch", QStringLiteral("Филиал")},
        {"outputDir", QStringLiteral("Каталог для запроса")},
        {"browse", QStringLiteral("Выбрать каталог для запроса")},
        {"region", QStringLiteral("Регион")},
        {"keyAlgorithm", QStringLiteral("Алгоритм ключа")},
        {"personInn", QStringLiteral("ИНН владельца")},
        {"generate", QStringLiteral("Генерация")},
        {"tokenChoice", QStringLiteral("Носитель")},
    };
    for (const auto& [object, name] : names) {
        auto* control = form.findChild<QWidget*>(QString::fromLatin1(object));
        ASSERT_NE(control, nullptr) << object;
        EXPECT_EQ(spokenName(control), name) << object;
    }

    // One sentence each for the fields whose meaning is not plain.
    for (const char* object : {"licensee", "signTool", "keyName", "profile"}) {
        const QString tip = form.findChild<QWidget*>(QString::fromLatin1(object))->toolTip();
        EXPECT_TRUE(tip.endsWith(QLatin1Char('.'))) << object;
        EXPECT_FALSE(tip.chopped(1).contains(QStringLiteral(". "))) << tip.toStdString();
    }
}

TEST_F(FormAccess, EveryLabelAndButtonHasAnAltLetterOfItsOwn) {
    expectMnemonics(form);
}

TEST(PinWindowAccess, TheEditIsNamedAfterTheTokenAndTheLabelKeepsItsAmpersand) {
    const std::string token = "PIN-код носителя «R&D» (0123456789ABCDEF)";
    CPinDlg pin(PinPrompt{token, "Осталась одна попытка."});
    pin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pin));
    QApplication::setActiveWindow(&pin);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pin));
    auto* label = pin.findChild<QLabel*>(QStringLiteral("pinToken"));
    auto* edit = pin.findChild<QLineEdit*>(QStringLiteral("pin"));
    ASSERT_TRUE(label != nullptr && edit != nullptr);
    EXPECT_EQ(withoutMnemonic(label->text()), QString::fromStdString(token));
    EXPECT_EQ(spokenName(edit), QString::fromStdString(token));
    for (QWidget* control : controlsOf(pin)) {
        EXPECT_FALSE(spokenName(control).isEmpty()) << control->objectName().toStdString();
    }
    // The edit has the focus already: take it away for the label's letter to bring it back.
    pin.findChild<QPushButton*>(QStringLiteral("ok"))->setFocus();
    expectMnemonics(pin);
}

} // namespace
} // namespace orvane
