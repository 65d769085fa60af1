#include "app/qt_interaction.h"

#include "app/branding.h"
#include "app/pin_dlg.h"
#include "app/qt_text.h"
#include "app/result_dlg.h"
#include "app/splash.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace orvane {

void showNotice(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, programName, text, QMessageBox::Ok, parent);
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, programName, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QtInteraction::QtInteraction(QWidget* mainForm) : mainForm_(mainForm) {}

QtInteraction::~QtInteraction() {
    closeWait();
}

void QtInteraction::notice(const std::string& text) {
    showNotice(mainForm_, toQt(text));
}

bool QtInteraction::ask(const std::string& text) {
    return askYesNo(mainForm_, toQt(text));
}

std::optional<SecretText> QtInteraction::askPin() {
    CPinDlg prompt;
    if (prompt.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return prompt.takePin();
}

std::optional<std::string> QtInteraction::chooseFolder(const std::string& title,
                                                       const std::string& current) {
    const QString folder = QFileDialog::getExistingDirectory(nullptr, toQt(title), toQt(current));
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return fromQt(folder);
}

void QtInteraction::showWait() {
    closeWait();
    wait_ = new CSplash(mainForm_);
    wait_->showCentred();
}

void QtInteraction::setWaitRange(int lower, int upper) {
    if (CSplash* wait = wait_.data()) {
        wait->progress()->setRange(lower, upper);
    }
}

void QtInteraction::setWaitStep(int step) {
    if (CSplash* wait = wait_.data()) {
        wait->setStep(step);
    }
}

void QtInteraction::setWaitPosition(int position) {
    if (CSplash* wait = wait_.data()) {
        wait->progress()->setValue(position);
        wait->progress()->repaint();
    }
}

void QtInteraction::stepWait() {
    if (CSplash* wait = wait_.data()) {
        wait->stepIt();
    }
}

void QtInteraction::closeWait() {
    delete wait_.data();
}

void QtInteraction::showResult(const std::string& leading, const std::string& highlighted,
                               const std::string& trailing) {
    CResult result(mainForm_, toQt(leading), toQt(highlighted), toQt(trailing));
    result.exec();
}

} // namespace orvane
