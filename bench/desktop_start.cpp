// desktop-start: start to the first frame, of the program's main form ("orvane"), of a bare
// dialog with the same widgets ("bare") or of the printout window of a certificate file
// ("printout FILE", as `orvane FILE` opens it); the process ends at its first paint. "census"
// prints the main form's widgets by class, which the bare dialog copies.
#include "app/orvane_app.h"
#include "app/orvane_dlg.h"
#include "roads/token_library.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Ends the process at the first paint of the watched window.
class FirstFrame : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            std::fflush(stdout);
            std::_Exit(0);
        }
        return QObject::eventFilter(watched, event);
    }
};

QWidget* makeWidget(const QString& kind, int index, QWidget* parent) {
    const QString text = QStringLiteral("Поле %1").arg(index);
    if (kind == QLatin1String("QLineEdit")) {
        return new QLineEdit(text, parent);
    }
    if (kind == QLatin1String("QComboBox")) {
        auto* combo = new QComboBox(parent);
        combo->addItems({text, text + QStringLiteral(" ещё")});
        return combo;
    }
    if (kind == QLatin1String("QPushButton")) {
        return new QPushButton(text, parent);
    }
    if (kind == QLatin1String("QCheckBox")) {
        return new QCheckBox(text, parent);
    }
    if (kind == QLatin1String("QRadioButton")) {
        return new QRadioButton(text, parent);
    }
    if (kind == QLatin1String("QGroupBox")) {
        return new QGroupBox(text, parent);
    }
    if (kind == QLatin1String("QTextEdit")) {
        return new QTextEdit(text, parent);
    }
    return new QLabel(text, parent);
}

// The main form's visible widgets by class, as "census" printed them.
const struct {
    const char* kind;
    int count;
} mainFormWidgets[] = {
#include "bench/desktop_widgets.inc"
};

} // namespace

int main(int argc, char** argv) {
    const char* mode = argc >= 2 ? argv[1] : "";
    const bool printout = argc == 3 && std::strcmp(mode, "printout") == 0;
    if (!printout &&
        (argc != 2 || (std::strcmp(mode, "orvane") != 0 && std::strcmp(mode, "bare") != 0 &&
                       std::strcmp(mode, "census") != 0))) {
        std::fprintf(stderr, "usage: desktop-start orvane | bare | census | printout FILE\n");
        return 2;
    }
    QApplication app(argc, argv);
    FirstFrame firstFrame;
    if (printout) {
        orvane::setUpApplication(app);
        // The window is the only one: its first paint ends the process.
        app.installEventFilter(&firstFrame);
        return orvane::showCertificateFile(argv[2]);
    }
    if (std::strcmp(mode, "bare") == 0) {
        QDialog dialog;
        auto* layout = new QGridLayout(&dialog);
        int index = 0;
        for (const auto& entry : mainFormWidgets) {
            for (int i = 0; i < entry.count; ++i, ++index) {
                layout->addWidget(makeWidget(QString::fromLatin1(entry.kind), index, &dialog),
                                  index % 20, index / 20);
            }
        }
        dialog.setWindowTitle(QStringLiteral("bare"));
        dialog.installEventFilter(&firstFrame);
        dialog.show();
        return app.exec();
    }
    orvane::setUpApplication(app);
    orvane::COrvaneDlg form(orvane::candidateLibraries(std::nullopt));
    if (std::strcmp(mode, "census") == 0) {
        QMap<QString, int> counts;
        for (QWidget* widget : form.findChildren<QWidget*>()) {
            if (widget->isVisibleTo(&form)) {
                ++counts[QString::fromLatin1(widget->metaObject()->className())];
            }
        }
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            std::printf("    {\"%s\", %d},\n", it.key().toLatin1().constData(), it.value());
        }
        return 0;
    }
    form.installEventFilter(&firstFrame);
    form.show();
    return app.exec();
}
