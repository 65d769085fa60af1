#pragma once

#include <QDialog>
#include <QString>

class QTextEdit;

namespace orvane {

// The outcome of a road: a leading text, a part in red, a trailing text. Only "OK" or Enter
// closes it: the person must have seen where the request went.
class CResult : public QDialog {
    Q_OBJECT
public:
    CResult(QWidget* parent, const QString& leading, const QString& highlighted,
            const QString& trailing);

    QTextEdit* textView() const { return text_; }

    void reject() override {}

private:
    QTextEdit* text_;
};

} // namespace orvane
