#pragma once

#include <QApplication>

namespace orvane {

// The application object: reads the command line and runs the main form until it closes.
class COrvaneApp : public QApplication {
    Q_OBJECT
public:
    COrvaneApp(int& argc, char** argv);

    // Runs the main form modally; the program ends when it closes.
    int run();
};

} // namespace orvane
