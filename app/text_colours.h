#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace orvane {

// The least contrast at which ordinary text stays readable.
inline constexpr double minimumTextContrast = 4.5;

// Relative luminance of an opaque colour, 0 (black) to 1 (white).
double relativeLuminance(const QColor& colour);
// From 1 (the same luminance) to 21 (black on white), whichever of the two is lighter.
double contrastRatio(const QColor& first, const QColor& second);

// The wanted colour when it reads on the background; else the first colour on the way from it
// to the text colour (or to black or white, when even the text colour does not read) that does.
// A colour that lets the background through is taken as it shows over it.
QColor readableOn(const QColor& wanted, const QColor& background, const QColor& text);

// The coloured texts of the windows. Each is taken from the palette and drawn on its window
// colour, except the highlight, which is drawn on the base colour of a text view.
enum class TextTone {
    warning,   // red: the software-token line, the PIN window's last tries
    tag,       // the certificate attribute beside a field: the link colour toned down
    hint,      // the examples under a field: between the text and the window colour
    link,      // a link inside a label
    highlight, // the red words in the result text
};

QColor toneColour(TextTone tone, const QPalette& palette);

// Draws the widget's text in the tone, now and whenever its palette changes.
void keepTextTone(QWidget* widget, TextTone tone);

} // namespace orvane
