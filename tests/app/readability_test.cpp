#include "app/hyper_link.h"
#include "app/orvane_dlg.h"
#include "app/pin_dlg.h"
#include "app/result_dlg.h"
#include "app/text_colours.h"
#include "tests/app/dark_palette.h"
#include "tests/app/window_testing.h"
#include "tests/support/softtoken_fixture.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace orvane {
namespace {

QColor rgb(int value) {
    return QColor(static_cast<QRgb>(value));
}

TEST(Contrast, RatiosAgreeWithKnownPairs) {
    struct Case {
        int text;
        int background;
        double ratio;
    };
    // The dark-theme figures are the ones the fixed colours used to reach.
    for (const Case& c : {Case{0x000000, 0xffffff, 21.0}, Case{0x767676, 0xffffff, 4.54},
                          Case{0xff0000, 0xffffff, 4.00}, Case{0xb00000, 0x242424, 2.10},
                          Case{0x1f4e8c, 0x242424, 1.87}, Case{0x5a5a5a, 0x242424, 2.25},
                          Case{0x808080, 0x808080, 1.0}}) {
        EXPECT_NEAR(contrastRatio(rgb(c.text), rgb(c.background)), c.ratio, 0.01) << c.text;
        EXPECT_NEAR(contrastRatio(rgb(c.background), rgb(c.text)), c.ratio, 0.01) << c.text;
    }
}

TEST(Contrast, AReadableColourStaysAndAnUnreadableOneMovesJustFarEnough) {
    struct Case {
        QColor wanted;
        int background;
        int text;
        bool kept;
    };
    for (const Case& c : {
             Case{rgb(0xb00000), 0xefefef, 0x000000, true},
             Case{rgb(0x0000ee), 0xefefef, 0x000000, true},
             Case{rgb(0xb00000), 0x242424, 0xeeeeee, false},
             Case{rgb(0xff0000), 0xffffff, 0x000000, false},
             Case{rgb(0x1f4e8c), 0x242424, 0xeeeeee, false},
             // A text colour that does not read either: black or white takes its place.
             Case{rgb(0x808080), 0x767676, 0x777777, false},
             // Half-transparent black over white shows as a mid grey.
             Case{QColor(0, 0, 0, 128), 0xffffff, 0x000000, false},
         }) {
        const QColor shown = readableOn(c.wanted, rgb(c.background), rgb(c.text));
        const double ratio = contrastRatio(shown, rgb(c.background));
        EXPECT_GE(ratio, minimumTextContrast) << c.wanted.name().toStdString();
        EXPECT_EQ(shown.alpha(), 255);
        if (c.kept) {
            EXPECT_EQ(shown, c.wanted);
        } else {
            // Only as far as needed: a red stays a red, not the text colour.
            EXPECT_LT(ratio, minimumTextContrast + 0.6) << c.wanted.name().toStdString();
            EXPECT_NEAR(shown.hue(), c.wanted.hue(), 3) << c.wanted.name().toStdString();
        }
    }
}

// Every label of the window reads on the colour it is drawn on: its own text, and the links
// inside it.
void expectLabelsReadable(const QWidget& window, const std::string& where) {
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) {
            continue;
        }
        const QPalette& colours = label->palette();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const QColor ground = colours.color(group, QPalette::Window);
            EXPECT_GE(contrastRatio(colours.color(group, label->foregroundRole()), ground),
                      minimumTextContrast)
                << where << ": " << label->text().toStdString();
            if (label->text().contains(QStringLiteral("<a "))) {
                EXPECT_GE(contrastRatio(colours.color(group, QPalette::Link), ground),
                          minimumTextContrast)
                    << where << ": " << label->text().toStdString();
            }
        }
    }
}

QColor textColour(const QWidget* widget) {
    return widget->palette().color(widget->foregroundRole());
}

struct PaletteCase {
    const char* name;
    std::function<QPalette(const QPalette&)> make;
};

// The palettes a window must read in: the platform's light one, a dark one with accents of its
// own, and a dark one that kept the light link and placeholder colours.
const std::vector<PaletteCase> palettes{
    {"light", [](const QPalette& light) { return light; }},
    {"dark", [](const QPalette& light) { return test::darkPalette(light, true); }},
    {"dark, light accents", [](const QPalette& light) { return test::darkPalette(light, false); }},
};

class Readability : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setPalette(light); }
    const QPalette light = QApplication::palette();
};

TEST_F(Readability, TheMainFormReadsInEveryPaletteAndFollowsAChange) {
    test::SoftTokenDir token;
    // Made under the light palette: the colours must follow the switches after.
    COrvaneDlg form(test::SoftTokenDir::modulePath());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* banner = form.findChild<QLabel*>(QStringLiteral("softwareTokenBanner"));
    auto* link = form.findChild<CHyperLink*>(QStringLiteral("link"));
    ASSERT_TRUE(banner != nullptr && link != nullptr);
    ASSERT_TRUE(banner->isVisible());
    // A tag and a hint, found by their texts.
    const QLabel* tag = nullptr;
    const QLabel* hint = nullptr;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (label->text() == QStringLiteral("О=")) {
            tag = label;
        } else if (label->text() == QStringLiteral("* - необязательное поле")) {
            hint = label;
        }
    }
    ASSERT_TRUE(tag != nullptr && hint != nullptr);

    for (const PaletteCase& palette : palettes) {
        QApplication::setPalette(palette.make(light));
        QApplication::processEvents();
        expectLabelsReadable(form, palette.name);
        // Each kind keeps its look: the warning red, the tag and the hint set off from the text.
        const QColor text = form.palette().color(QPalette::WindowText);
        EXPECT_EQ(textColour(banner).hue(), 0) << palette.name;
        EXPECT_GT(textColour(banner).saturation(), 100) << palette.name;
        EXPECT_NE(textColour(tag), text) << palette.name;
        EXPECT_NE(textColour(hint), text) << palette.name;

        // The link in each of its states.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(link, &enter);
        expectLabelsReadable(form, std::string(palette.name) + ", pointer over the link");
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        link->setVisited(true);
        expectLabelsReadable(form, std::string(palette.name) + ", link visited");
        link->setVisited(false);
    }
}

TEST_F(Readability, ThePinAndResultWindowsReadInEveryPalette) {
    for (const PaletteCase& palette : palettes) {
        QApplication::setPalette(palette.make(light));
        CPinDlg pin(
            PinPrompt{"PIN-код носителя «Рабочий» (0123456789ABCDEF)", "Осталась одна попытка."});
        pin.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pin));
        expectLabelsReadable(pin, palette.name);
        EXPECT_EQ(textColour(pin.findChild<QLabel*>(QStringLiteral("pinWarning"))).hue(), 0);

        CResult result(nullptr, QStringLiteral("в Ваш "), QStringLiteral("Удостоверяющий центр"),
                       QStringLiteral(" конец"));
        const QColor base = result.textView()->palette().color(QPalette::Base);
        int red = 0;
        for (QTextBlock block = result.textView()->document()->begin(); block.isValid();
             block = block.next()) {
            for (auto part = block.begin(); !part.atEnd(); ++part) {
                const QTextCharFormat format = part.fragment().charFormat();
                if (test::isRed(format)) {
                    ++red;
                    EXPECT_GE(contrastRatio(format.foreground().color(), base), minimumTextContrast)
                        << palette.name;
                }
            }
        }
        EXPECT_EQ(red, 1) << palette.name;
    }
}

} // namespace
} // namespace orvane
