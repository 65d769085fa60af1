#pragma once

#include <QIcon>
#include <QString>

namespace orvane {

// The caption of every message box.
extern const QString programName;
// The caption of the main form.
extern const QString productTitle;
// Added to the caption while the software token is loaded: it is no place for real keys.
extern const QString softwareTokenTitleNote;
extern const QString copyrightLine;
extern const QString projectWebAddress;

// The window icon, drawn rather than shipped as a file.
QIcon programIcon();

} // namespace orvane
