#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QPushButton;
class QTextDocument;
class QTextEdit;

namespace orvane {

// A certificate's printout as read-only formatted text, with buttons to print it, save it as a
// PDF, copy it and close the window. Enter and Esc leave it open; the close box closes it.
class CCertPrint : public QDialog {
    Q_OBJECT
public:
    CCertPrint(std::vector<std::string> elements, QWidget* parent = nullptr);

    void accept() override {}
    void reject() override {}

    // The document the window shows, prints and saves.
    const QTextDocument* document() const;

    void print();
    void saveAsPdf();
    void copyText();
    // Writes the document as a PDF; false when the file could not be written.
    bool writePdf(const QString& path) const;

    // What one window shows at most, a size a person can still read; the window says how many
    // lines it left out.
    static constexpr int maxShownLines = 20000;
    static constexpr qsizetype maxShownCharacters = 2'000'000;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showElements(const std::vector<std::string>& elements);
    QPushButton* addButton(const char* name, const QString& text);

    QTextEdit* text_;
};

} // namespace orvane
