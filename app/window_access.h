#pragma once

#include <QChar>
#include <QString>

class QWidget;

namespace orvane {

// A text shown where "&" marks the Alt key, with every "&" of its own doubled.
QString escapeMnemonic(const QString& text);
// The text as shown: the marker gone, "&&" back to "&".
QString withoutMnemonic(const QString& text);
// The lower-case letter that the marker stands before; null when there is none.
QChar mnemonicOf(const QString& text);

// Gives the window's buttons, and its labels that lead to a control, an Alt letter that no
// other control of the window has: the first free initial of a word, else the first free
// letter; where the letters run short, an earlier text moves to another of its letters so that
// a later one can have one. A text that has a marker keeps it; one with no letter to get goes
// without. The labels choose first, the fields being the most of them, then the buttons; each
// in the order they were made.
// A button that a key of the window already presses (Enter, Esc) and that carries the property
// keyOfItsOwn is left without one: a busy form has more controls than letters.
void addMnemonics(QWidget* window);
inline constexpr char keyOfItsOwn[] = "keyOfItsOwn";

// Each control that a label leads to and that has no accessible name of its own is named after
// its label: the text as shown, without the "*" of an optional field or a closing ":".
void nameControlsByLabels(QWidget* window);

} // namespace orvane
