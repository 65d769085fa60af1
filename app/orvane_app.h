#pragma once

#include <QApplication>

namespace orvane {

// Qt's own texts (file dialogs, context menus, standard buttons) in Russian, like the program's.
// False when the translation is not installed; the program then runs with Qt's English texts.
bool loadRussianQtTexts(QCoreApplication& app);

// Names, icon and Qt's texts of the program's application object.
void setUpApplication(QApplication& app);

// The application object: reads the command line and runs the main form until it closes.
class COrvaneApp : public QApplication {
    Q_OBJECT
public:
    COrvaneApp(int& argc, char** argv);

    // Runs the main form modally; the program ends when it closes.
    int run();
};

} // namespace orvane
