#pragma once

#include <QDialog>

class QProgressBar;

namespace orvane {

// The wait window shown inside the main form while the token works. The token calls block the
// window thread, so it must be painted before they start; Enter and Esc never close it, only
// the road that opened it does, by deleting it.
class CSplash : public QDialog {
    Q_OBJECT
public:
    explicit CSplash(QWidget* mainForm);

    // Centres the window in the main form (outer sizes, halves rounded toward zero), puts it
    // above its siblings and paints the form at once.
    void showCentred();

    QProgressBar* progress() const { return progress_; }
    void setStep(int step) { step_ = step; }
    // Advances by the step; past the top the bar starts again from the bottom.
    void stepIt();

    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* progress_;
    int step_ = 1;
};

} // namespace orvane
