#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTextCharFormat>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

namespace orvane::test {

// Text drawn in red: its own colour, of a red hue, whether the palette made it lighter or darker
// to be read.
inline bool isRed(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) {
        return false;
    }
    const QColor colour = format.foreground().color();
    return colour.hue() == 0 && colour.saturation() > 100 && colour.value() > 100;
}

// Types text key by key as a person would; QTest::keyClicks knows only ASCII keys.
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const auto key = c.isDigit() || (c.unicode() < 0x80 && c.isLetter())
                             ? static_cast<Qt::Key>(c.toUpper().unicode())
                             : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

// Chooses a file in a file dialog by typing its path into the name field and pressing OK, as a
// person would: selectFile() leaves the name out whenever that field has the focus.
inline void chooseFile(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) {
        ADD_FAILURE() << "the file dialog has no file name field";
        dialog->reject();
        return;
    }
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();
}

// Answers modal windows from inside their own event loops: each expectation waits for the next
// modal window of its type to become the active one and acts on it, in the order they were
// queued. Whatever the queue has not met when the object goes is a test failure for the caller
// to check with pending(). A window nobody expects fails the test and is closed after a few
// seconds, so that a changed road shows up as a failure, not as a suite that hangs.
class ModalAnswers {
public:
    ModalAnswers() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    template <typename Window> ModalAnswers& then(std::function<void(Window*)> action) {
        queue_.push_back([action](QWidget* modal) {
            auto* window = qobject_cast<Window*>(modal);
            if (window == nullptr) {
                return false;
            }
            action(window);
            return true;
        });
        return *this;
    }

    // A message box: its text is recorded, then the given button is pressed.
    ModalAnswers& messageBox(QMessageBox::StandardButton button = QMessageBox::Ok) {
        return then<QMessageBox>([this, button](QMessageBox* box) {
            texts_.push_back(box->text().toStdString());
            box->button(button)->click();
        });
    }

    std::size_t pending() const { return queue_.size(); }
    const std::vector<std::string>& messageTexts() const { return texts_; }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == last_ || !modal->isVisible()) {
            seen_ = nullptr;
            return;
        }
        // Answered from the second look on: a window shown but not yet inside its own event loop
        // would take the answer and then wait for ever.
        if (seen_ != modal) {
            seen_ = modal;
            since_.start();
            return;
        }
        if (!queue_.empty() && queue_.front()(modal)) {
            last_ = modal;
            seen_ = nullptr;
            queue_.erase(queue_.begin());
            return;
        }
        if (since_.elapsed() > unexpectedWindowMs) {
            const auto* box = qobject_cast<QMessageBox*>(modal);
            ADD_FAILURE() << "an unexpected modal window " << modal->metaObject()->className()
                          << " \""
                          << (box != nullptr ? box->text() : modal->windowTitle()).toStdString()
                          << "\" was closed";
            seen_ = nullptr;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
        }
    }

    static constexpr qint64 unexpectedWindowMs = 5000;
    QTimer timer_;
    std::vector<std::function<bool(QWidget*)>> queue_;
    std::vector<std::string> texts_;
    // The window acted on last, until it is gone: an action need not close its window.
    QPointer<QWidget> last_;
    // The window seen on the last look, and since when.
    QPointer<QWidget> seen_;
    QElapsedTimer since_;
};

} // namespace orvane::test
