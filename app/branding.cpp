#include "app/branding.h"

#include <QColor>
#include <QFont>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace orvane {

const QString programName = QStringLiteral("Orvane");
const QString productTitle =
    QStringLiteral("Orvane — запрос на сертификат ключа проверки электронной подписи");
const QString softwareTokenTitleNote =
    QStringLiteral(" [ПРОГРАММНЫЙ ТОКЕН — только для проверки и демонстрации]");
const QString copyrightLine = QStringLiteral("© 2026 Проект Orvane");
const QString projectWebAddress = QStringLiteral("https://orvane.example.org/");

namespace {

// Drawn at the size asked for, when it is asked for: an installed program shows its theme icon
// and never needs this one, and drawing text before the first window costs a font lookup.
class LetterIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const int size = std::min(rect.width(), rect.height());
        const QRectF square(rect.x(), rect.y(), size, size);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x1f, 0x4e, 0x8c));
        painter->drawRoundedRect(square, size / 6.0, size / 6.0);
        QFont font = painter->font();
        font.setBold(true);
        font.setPixelSize(std::max(1, size * 3 / 4));
        painter->setFont(font);
        painter->setPen(Qt::white);
        painter->drawText(square, Qt::AlignCenter, QStringLiteral("O"));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap drawn(size);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        return drawn;
    }
    QIconEngine* clone() const override { return new LetterIconEngine; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {{16, 16}, {32, 32}, {48, 48}, {64, 64}};
    }
};

} // namespace

QIcon programIcon() {
    return QIcon(new LetterIconEngine);
}

} // namespace orvane
