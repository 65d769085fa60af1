// Saves a picture of the main form filled with an example, for the documentation:
//   orvane-form-snapshot OUTPUT.png [TOKEN_LIBRARY]
#include "app/orvane_dlg.h"
#include "tests/app/window_testing.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvane-form-snapshot OUTPUT.png [TOKEN_LIBRARY]\n");
        return 2;
    }
    orvane::COrvaneDlg form(argc > 2 ? argv[2] : "");
    form.show();
    const auto type = [&form](const char* field, const QString& text) {
        auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(field));
        edit->setFocus();
        orvane::test::typeText(edit, text);
    };
    type("surname", QStringLiteral("Иванов"));
    type("givenNames", QStringLiteral("Иван Иванович"));
    type("organization", QStringLiteral("ООО <Ромашка>"));
    type("title", QStringLiteral("Генеральный директор"));
    type("locality", QStringLiteral("г. Луга"));
    type("street", QStringLiteral("ул.Гагарина, д.5"));
    type("email", QStringLiteral("ivanov@example.com"));
    type("inn", QStringLiteral("4712345676"));
    type("snils", QStringLiteral("11223344595"));
    type("ogrn", QStringLiteral("1144700001236"));
    type("kpp", QStringLiteral("471201001"));
    form.findChild<QLineEdit*>(QStringLiteral("outputDir"))
        ->setText(QStringLiteral("/home/ivanov/Документы"));
    form.findChild<QComboBox*>(QStringLiteral("region"))->setCurrentIndex(46);
    form.findChild<QComboBox*>(QStringLiteral("validity"))->setCurrentIndex(11);
    form.findChild<QLineEdit*>(QStringLiteral("surname"))->setFocus();
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
