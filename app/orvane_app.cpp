#include "app/orvane_app.h"

#include "app/branding.h"
#include "app/orvane_dlg.h"
#include "app/qt_text.h"
#include "token/token_settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <optional>
#include <string>

namespace orvane {

COrvaneApp::COrvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("orvane"));
    setApplicationDisplayName(programName);
    setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    setWindowIcon(programIcon());
}

int COrvaneApp::run() {
    QCommandLineParser parser;
    parser.setApplicationDescription(productTitle);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption tokenLibrary(
        QStringLiteral("token-library"),
        QStringLiteral("The token's PKCS#11 library (else ORVANE_TOKEN_LIBRARY, else the build's "
                       "default)."),
        QStringLiteral("PATH"));
    parser.addOption(tokenLibrary);
    parser.process(arguments());

    std::optional<std::string> option;
    if (parser.isSet(tokenLibrary)) {
        option = fromQt(parser.value(tokenLibrary));
    }
    COrvaneDlg form(resolveTokenLibrary(option));
    form.exec();
    return 0;
}

} // namespace orvane
