#include "app/text_colours.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cmath>

namespace orvane {

namespace {

double linearChannel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Part of the way from one colour to the other, in the colours' own channels.
QColor mixed(const QColor& from, const QColor& to, double share) {
    const auto channel = [share](int a, int b) {
        return static_cast<int>(std::lround(a + (b - a) * share));
    };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

// How a colour that lets the background through shows over it.
QColor over(const QColor& colour, const QColor& background) {
    return colour.alpha() == 255 ? colour : mixed(background, colour, colour.alphaF());
}

// The fixed reds keep their hue; only their lightness gives way to the background.
const QColor warningRed(0xb0, 0x00, 0x00);
const QColor highlightRed(0xff, 0x00, 0x00);

// Keeps one widget's text in its tone through palette changes. Its own palette holds only the
// tone's role; the rest, and the colours the tone is taken from, come from its parent.
class ToneKeeper : public QObject {
public:
    ToneKeeper(QWidget* widget, TextTone tone)
        : QObject(widget), widget_(widget), tone_(tone),
          role_(tone == TextTone::link ? QPalette::Link : QPalette::WindowText) {
        widget->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) {
            apply();
        }
        return false;
    }

private:
    void apply() {
        const QWidget* parent = widget_->parentWidget();
        const QColor colour =
            toneColour(tone_, parent != nullptr ? parent->palette() : QApplication::palette());
        QPalette own = widget_->palette();
        // Setting the palette sends another change: only a new colour is set.
        if (own.color(QPalette::Active, role_) == colour &&
            own.color(QPalette::Inactive, role_) == colour) {
            return;
        }
        own.setColor(role_, colour);
        widget_->setPalette(own);
    }

    QWidget* widget_;
    TextTone tone_;
    QPalette::ColorRole role_;
};

} // namespace

double relativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * linearChannel(rgb.redF()) + 0.7152 * linearChannel(rgb.greenF()) +
           0.0722 * linearChannel(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background, const QColor& text) {
    const QColor ground = background.toRgb();
    const QColor start = over(wanted.toRgb(), ground);
    if (contrastRatio(start, ground) >= minimumTextContrast) {
        return start;
    }
    QColor goal = over(text.toRgb(), ground);
    if (contrastRatio(goal, ground) < minimumTextContrast) {
        // Black or white always reads on one side of any background.
        const QColor black(0, 0, 0);
        const QColor white(255, 255, 255);
        goal = contrastRatio(black, ground) >= contrastRatio(white, ground) ? black : white;
    }
    constexpr int steps = 64;
    for (int step = 1; step < steps; ++step) {
        const QColor candidate = mixed(start, goal, static_cast<double>(step) / steps);
        if (contrastRatio(candidate, ground) >= minimumTextContrast) {
            return candidate;
        }
    }
    return goal;
}

QColor toneColour(TextTone tone, const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    switch (tone) {
    case TextTone::warning:
        return readableOn(warningRed, window, text);
    case TextTone::tag:
        return readableOn(
            mixed(over(palette.color(QPalette::Link), window), over(text, window), 0.5), window,
            text);
    case TextTone::hint:
        return readableOn(mixed(over(text, window), window, 0.35), window, text);
    case TextTone::link:
        return readableOn(palette.color(QPalette::Link), window, text);
    case TextTone::highlight:
        return readableOn(highlightRed, palette.color(QPalette::Base),
                          palette.color(QPalette::Text));
    }
    return text;
}

void keepTextTone(QWidget* widget, TextTone tone) {
    new ToneKeeper(widget, tone);
}

} // namespace orvane
