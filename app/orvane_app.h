#pragma once

#include "app/command_line.h"

#include <QApplication>
#include <string>

namespace orvane {

// Qt's own texts (file dialogs, context menus, standard buttons) in Russian, like the program's.
// False when the translation is not installed; the program then runs with Qt's English texts.
bool loadRussianQtTexts(QCoreApplication& app);

// Names, icon and Qt's texts of the program's application object.
void setUpApplication(QApplication& app);

class COrvaneDlg;

// The main form's place on the screen and its output folder as the person left them last time.
void restoreFormSettings(COrvaneDlg& form);
void rememberFormSettings(COrvaneDlg& form);

// The printout window of the certificate in the file, and nothing else; 1 after the person was
// told why it cannot be shown.
int showCertificateFile(const std::string& path);

// The application object: runs what the command line asks for until its window closes.
class COrvaneApp : public QApplication {
    Q_OBJECT
public:
    COrvaneApp(int& argc, char** argv);

    // The printout of options.certificateFile, else the main form, modally.
    int run(const ProgramOptions& options);
};

} // namespace orvane
