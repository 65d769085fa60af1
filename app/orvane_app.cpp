/*
 * Sets up the Qt application object and decides what one run does: show the printout of a
 * certificate file, or show the main form modally. Saved settings are loaded into the form before
 * it shows and written back after it closes, however it was closed.
 */
#include "app/orvane_app.h"

#include "app/branding.h"
#include "app/orvane_dlg.h"
#include "app/qt_interaction.h"
#include "app/settings.h"
#include "roads/print_road.h"
#include "roads/token_library.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace orvane {

bool loadRussianQtTexts(QCoreApplication& app) {
    // The application owns the translator. When loading fails it is deleted here, and the caller
    // gets the result of installing it.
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
    QCoreApplication::setOrganizationName(settingsOrganisation);
    QCoreApplication::setApplicationName(settingsApplication);
    // No display name: Qt would append it to every caption, and captions are the program's own.
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANE_VERSION));
    // The desktop file names the same icon; the drawn one stands in where none is installed.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("orvane"), programIcon()));
    loadRussianQtTexts(app);
}

void restoreFormSettings(COrvaneDlg& form) {
    const ProgramSettings settings;
    if (const std::optional<std::string> folder = settings.outputDir()) {
        form.startInFolder(*folder);
    }
    if (const QByteArray geometry = settings.windowGeometry(); !geometry.isEmpty()) {
        form.restoreGeometry(geometry);
    }
}

void rememberFormSettings(COrvaneDlg& form) {
    ProgramSettings settings;
    form.readForm();
    // An empty folder is not written, so the folder stored by the previous run is kept.
    if (!form.form().outputDir.empty()) {
        settings.setOutputDir(form.form().outputDir);
    }
    settings.setWindowGeometry(form.saveGeometry());
}

int showCertificateFile(const std::string& path) {
    QtInteraction ui(nullptr);
    return printCertificateFile(path, ui) ? 0 : 1;
}

COrvaneApp::COrvaneApp(int& argc, char** argv) : QApplication(argc, argv) {
    setUpApplication(*this);
}

int COrvaneApp::run(const ProgramOptions& options) {
    if (options.certificateFile) {
        return showCertificateFile(*options.certificateFile);
    }
    // The form receives the libraries that candidateLibraries picks for the command line's token
    // library option.
    COrvaneDlg form(candidateLibraries(options.tokenLibrary));
    restoreFormSettings(form);
    form.exec();
    rememberFormSettings(form);
    return 0;
}

} // namespace orvane
