#include "app/orvane_app.h"

#include "app/branding.h"
#include "app/orvane_dlg.h"
#include "app/qt_text.h"
#include "roads/token_library.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <optional>
#include <string>

namespace orvane {

bool loadRussianQtTexts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void setUpApplication(QApplication& app) {
    QCoreApplication::setApplicationName(QStringLiteral("orvane"));
    // No display name: Qt would append it to every caption, and captions are the program's own.
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    QApplication::setWindowIcon(programIcon());
    loadRussianQtTexts(app);
}

COrvaneApp::COrvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
    setUpApplication(*this);
}

int COrvaneApp::run() {
    QCommandLineParser parser;
    parser.setApplicationDescription(productTitle);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption tokenLibrary(
        QStringLiteral("token-library"),
        QStringLiteral("The token's PKCS#11 library, a path or a p11-kit module name (else "
                       "ORVANE_TOKEN_LIBRARY, else every module registered with p11-kit)."),
        QStringLiteral("PATH"));
    parser.addOption(tokenLibrary);
    parser.process(arguments());

    std::optional<std::string> option;
    if (parser.isSet(tokenLibrary)) {
        option = fromQt(parser.value(tokenLibrary));
    }
    COrvaneDlg form(candidateLibraries(option));
    form.exec();
    return 0;
}

} // namespace orvane
