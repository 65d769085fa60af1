#include "app/fixed_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace orvane {

QString fixedPitchCheckCharacters() {
    return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                          "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"
                          "0123456789 .,:;=()[]-+\"'/\\_@#<>«»№");
}

bool advancesAreEqual(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString characters = fixedPitchCheckCharacters();
    const qreal first = metrics.horizontalAdvance(characters.front());
    for (const QChar character : characters) {
        if (!qFuzzyCompare(metrics.horizontalAdvance(character), first)) {
            return false;
        }
    }
    return first > 0;
}

QFont fixedPitchFont() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (advancesAreEqual(system)) {
        return system;
    }
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family)) {
            continue;
        }
        QFont candidate = system;
        candidate.setFamilies({family});
        if (advancesAreEqual(candidate)) {
            return candidate;
        }
    }
    return system;
}

} // namespace orvane
