#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QTextEdit;

namespace orvane {

// A certificate's printout as read-only formatted text. It only shows: Enter and Esc leave it
// open, the close box closes it.
class CCertPrint : public QDialog {
    Q_OBJECT
public:
    CCertPrint(std::vector<std::string> elements, QWidget* parent = nullptr);

    void accept() override {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showElements(const std::vector<std::string>& elements);

    QTextEdit* text_;
};

} // namespace orvane
