#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <optional>
#include <string>

namespace orvane {

// The names QSettings files the person's settings under (the user's config folder).
extern const QString settingsOrganisation;
extern const QString settingsApplication;

// What the desktop program remembers between runs. orvane-cli reads none of it: a script must
// not behave differently after someone clicked in the window.
class ProgramSettings {
public:
    ProgramSettings();

    // The last output folder, while it is still a folder.
    std::optional<std::string> outputDir() const;
    void setOutputDir(const std::string& folder);

    // The folder a file dialog showed last, while it is still a folder; empty when none.
    QString dialogFolder(const QString& dialog) const;
    void setDialogFolder(const QString& dialog, const QString& folder);

    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);

private:
    QSettings settings_;
};

} // namespace orvane
