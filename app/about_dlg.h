#pragma once

#include <QDialog>
#include <string>

namespace orvane {

// "О программе": the version, the libraries the program runs with, the token library in use,
// the licence and the project's home page.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(const std::string& tokenLibrary, QWidget* parent = nullptr);
};

} // namespace orvane
