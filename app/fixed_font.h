#pragma once

#include <QFont>
#include <QString>

namespace orvane {

// The characters whose advances must all be equal for the printout's and the result window's
// columns to line up: Latin and Cyrillic letters, digits, the blank and the punctuation they use.
QString fixedPitchCheckCharacters();

// Whether every one of those characters advances by the same width in the font.
bool advancesAreEqual(const QFont& font);

// The system's fixed font when its advances are really equal; else the first installed family
// that is fixed-pitch and whose advances are equal; else the system's fixed font after all.
// fontconfig gives some monospaced families no spacing, so Qt's own flag is not trusted alone.
QFont fixedPitchFont();

} // namespace orvane
