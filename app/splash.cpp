/*
 * Builds the wait window as a fixed-size raised frame holding a bold label and a textless progress
 * bar, placed as a child widget inside the main form. showCentred sizes, centres, shows and paints
 * it, then handles pending non-input events so that it appears before blocking work starts.
 */
#include "app/splash.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace orvane {

CSplash::CSplash(QWidget* mainForm) : QDialog(mainForm), progress_(new QProgressBar(this)) {
    // A child of the form, not a window of its own: no caption, moves with the form.
    setWindowFlags(Qt::Widget);
    setAutoFillBackground(true);

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    auto* label = new QLabel(QStringLiteral("Ожидайте"), frame);
    label->setAlignment(Qt::AlignCenter);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(260);

    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(18, 14, 18, 16);
    inner->setSpacing(10);
    inner->addWidget(label);
    inner->addWidget(progress_);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void CSplash::showCentred() {
    QWidget* form = parentWidget();
    adjustSize();
    // For example, a form 800 wide and a wait window 301 wide give x = 249; the coordinates are
    // relative to the form because the window is its child.
    const QRect outerForm = form->frameGeometry();
    const QRect outerWait = frameGeometry();
    move((outerForm.width() - outerWait.width()) / 2,
         (outerForm.height() - outerWait.height()) / 2);
    show();
    raise();
    form->repaint();
    // Clicks and keys are left unhandled by this call, so the form does not react to them here.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CSplash::stepIt() {
    int next = progress_->value() + step_;
    // With range 0 to 10, step 3 and value 9, next is 12, so the bar goes back to 0.
    if (next > progress_->maximum()) {
        next = progress_->minimum();
    }
    progress_->setValue(next);
    progress_->repaint();
}

void CSplash::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
    case Qt::Key_Escape:
        // Enter, Return and Esc are swallowed so that QDialog's default handling cannot close the
        // window.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

} // namespace orvane
