// Saves a picture of the main form filled with an example, for the documentation:
//   orvane-form-snapshot OUTPUT.png [TOKEN_LIBRARY]
#include "app/orvane_dlg.h"
#include "tests/app/example_form.h"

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
    orvane::test::typeExampleForm(form);
    form.findChild<QLineEdit*>(QStringLiteral("outputDir"))
        ->setText(QStringLiteral("/home/ivanov/Документы"));
    form.findChild<QLineEdit*>(QStringLiteral("surname"))->setFocus();
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
