/*
 * Wraps a per-user QSettings in native format, filed under the program's organisation and
 * application names. Folders read back are checked against the file system and dropped once they
 * are no longer directories; other values are returned as stored.
 */
#include "app/settings.h"

#include "app/qt_text.h"

#include <QFileInfo>

namespace orvane {

const QString settingsOrganisation = QStringLiteral("orvane");
const QString settingsApplication = QStringLiteral("orvane");

namespace {

bool isFolder(const QString& path) {
    // An empty path is rejected before QFileInfo is asked.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

ProgramSettings::ProgramSettings()
    : settings_(QSettings::NativeFormat, QSettings::UserScope, settingsOrganisation,
                settingsApplication) {}

std::optional<std::string> ProgramSettings::outputDir() const {
    const QString folder = settings_.value(QStringLiteral("paths/outputDir")).toString();
    if (!isFolder(folder)) {
        return std::nullopt;
    }
    return fromQt(folder);
}

void ProgramSettings::setOutputDir(const std::string& folder) {
    settings_.setValue(QStringLiteral("paths/outputDir"), toQt(folder));
}

QString ProgramSettings::dialogFolder(const QString& dialog) const {
    // Each dialog name gets its own key under dialogs/.
    const QString folder = settings_.value(QStringLiteral("dialogs/") + dialog).toString();
    return isFolder(folder) ? folder : QString();
}

void ProgramSettings::setDialogFolder(const QString& dialog, const QString& folder) {
    settings_.setValue(QStringLiteral("dialogs/") + dialog, folder);
}

QByteArray ProgramSettings::windowGeometry() const {
    // A key that was never set gives an empty QByteArray.
    return settings_.value(QStringLiteral("window/geometry")).toByteArray();
}

void ProgramSettings::setWindowGeometry(const QByteArray& geometry) {
    settings_.setValue(QStringLiteral("window/geometry"), geometry);
}

} // namespace orvane
