// Saves a picture of the main form filled with an example, for the documentation:
//   orvane-form-snapshot [--dark | --token-choice] OUTPUT.png [TOKEN_LIBRARY]
// --dark draws it under a dark desktop palette; --token-choice with the token list open, taken
// from the screen (the list is a window of its own).
#include "app/orvane_dlg.h"
#include "tests/app/dark_palette.h"
#include "tests/app/example_form.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool dark = argc > 1 && std::strcmp(argv[1], "--dark") == 0;
    const bool tokenChoice = argc > 1 && std::strcmp(argv[1], "--token-choice") == 0;
    const int first = dark || tokenChoice ? 2 : 1;
    if (argc <= first) {
        std::fprintf(stderr, "usage: orvane-form-snapshot [--dark | --token-choice] OUTPUT.png "
                             "[TOKEN_LIBRARY]\n");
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
    QPixmap picture = form.grab();
    if (tokenChoice) {
        auto* choice = form.findChild<QComboBox*>(QStringLiteral("tokenChoice"));
        if (choice == nullptr || choice->isHidden()) {
            std::fprintf(stderr, "the form shows no choice of tokens: it needs two or more\n");
            return 1;
        }
        choice->showPopup();
        QTest::qWait(300);
        const QRect frame = form.frameGeometry();
        picture = form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    }
    if (!picture.save(QString::fromLocal8Bit(argv[first]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[first]);
        return 1;
    }
    return 0;
}
