#include "app/branding.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace orvane {

const QString programName = QStringLiteral("Orvane");
const QString productTitle =
    QStringLiteral("Orvane — запрос на сертификат ключа проверки электронной подписи");
const QString softwareTokenTitleNote =
    QStringLiteral(" [ПРОГРАММНЫЙ ТОКЕН — только для проверки и демонстрации]");
const QString copyrightLine = QStringLiteral("© 2026 Проект Orvane");
const QString projectWebAddress = QStringLiteral("https://orvane.example.org/");

QIcon programIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x4e, 0x8c));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("O"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace orvane
