// Saves a picture of the main form filled with an example, for the documentation:
//   orvane-form-snapshot [--dark] OUTPUT.png [TOKEN_LIBRARY]
// --dark draws it under a dark desktop palette.
#include "app/orvane_dlg.h"
#include "tests/app/dark_palette.h"
#include "tests/app/example_form.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool dark = argc > 1 && std::strcmp(argv[1], "--dark") == 0;
    const int first = dark ? 2 : 1;
    if (argc <= first) {
        std::fprintf(stderr, "usage: orvane-form-snapshot [--dark] OUTPUT.png [TOKEN_LIBRARY]\n");
        return 2;
    }
    if (dark) {
        QApplication::setPalette(orvane::test::darkPalette(QApplication::palette(), true));
    }
    orvane::COrvaneDlg form(argc > first + 1 ? argv[first + 1] : "");
    form.show();
    orvane::test::typeExampleForm(form);
    form.findChild<QLineEdit*>(QStringLiteral("outputDir"))
        ->setText(QStringLiteral("/home/ivanov/Документы"));
    form.findChild<QLineEdit*>(QStringLiteral("surname"))->setFocus();
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[first]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[first]);
        return 1;
    }
    return 0;
}
