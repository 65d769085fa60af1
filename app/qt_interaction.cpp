/*
 * Implements the Interaction calls with Qt windows, most of them modal dialogs parented to the
 * main form held in mainForm_. Texts cross between UTF-8 std::string and QString through toQt and
 * fromQt, and a cancelled dialog comes back as std::nullopt. The wait window is held in a
 * QPointer, so once it is deleted the progress setters find null and do nothing. showWait deletes
 * any earlier wait window first, and the destructor deletes the last one. While pickCertificate
 * runs, mainForm_ points at the picker, so calls that use mainForm_ during that time parent their
 * windows to the picker.
 */
#include "app/qt_interaction.h"

#include "app/branding.h"
#include "app/cenum_cert_dlg.h"
#include "app/cert_print.h"
#include "app/pin_dlg.h"
#include "app/qt_text.h"
#include "app/result_dlg.h"
#include "app/settings.h"
#include "app/splash.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

namespace orvane {

QString breakableLongWords(const QString& text, int longest) {
    // A zero-width space lets the layout break a word that is wider than the box; it shows
    // nothing and the words stay as they were.
    QString out;
    out.reserve(text.size());
    // run counts the non-blank characters since the last space or inserted break; with longest 3,
    // "abcdefg" becomes "abc", break, "def", break, "g".
    int run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longest) {
            out += QChar(0x200B);
            // The character about to be added starts the new run, so the count restarts at 1
            // rather than 0.
            run = 1;
        }
        out += c;
    }
    return out;
}

namespace {

// Past this many characters a word is broken to fit the message box.
constexpr int longestUnbrokenWord = 40;

// A plain-text message box does not wrap its text by itself.
void wrapText(QMessageBox& box) {
    // The label is found by its object name; when no such child exists the box is left unwrapped.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->setWordWrap(true);
    }
}

} // namespace

void showNotice(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, programName,
                    breakableLongWords(text, longestUnbrokenWord), QMessageBox::Ok, parent);
    wrapText(box);
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& text, bool noByDefault) {
    QMessageBox box(QMessageBox::Question, programName,
                    breakableLongWords(text, longestUnbrokenWord),
                    QMessageBox::Yes | QMessageBox::No, parent);
    wrapText(box);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    // noByDefault decides which button Enter presses.
    box.setDefaultButton(noByDefault ? QMessageBox::No : QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

QtInteraction::QtInteraction(QWidget* mainForm) : mainForm_(mainForm) {}

QtInteraction::~QtInteraction() {
    // Deletes a wait window that is still shown when the interaction is destroyed.
    closeWait();
}

void QtInteraction::notice(const std::string& text) {
    showNotice(mainForm_, toQt(text));
}

bool QtInteraction::ask(const std::string& text) {
    return askYesNo(mainForm_, toQt(text));
}

std::optional<SecretText> QtInteraction::askPin(const PinPrompt& about) {
    // A rejected dialog gives nullopt, and an accepted one hands its PIN over by move.
    CPinDlg prompt(about);
    if (prompt.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return prompt.takePin();
}

std::optional<std::string> QtInteraction::chooseFolder(const std::string& title,
                                                       const std::string& current) {
    // An empty result means the folder dialog was cancelled.
    const QString folder = QFileDialog::getExistingDirectory(nullptr, toQt(title), toQt(current));
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return fromQt(folder);
}

std::optional<std::string> QtInteraction::chooseFileToOpen(const std::string& defaultExtension,
                                                           const std::vector<FileFilter>& filters) {
    QFileDialog dialog(mainForm_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(toQt(defaultExtension));
    QStringList types;
    for (const FileFilter& filter : filters) {
        types << toQt(filter.caption);
    }
    dialog.setNameFilters(types);
    // Each kind of file opens where the last one of its kind was found.
    ProgramSettings settings;
    // The default extension is also the settings key, so every open with the same extension shares
    // one remembered folder.
    const QString kind = toQt(defaultExtension);
    if (const QString folder = settings.dialogFolder(kind); !folder.isEmpty()) {
        dialog.setDirectory(folder);
    }
    // selectedFiles is checked for emptiness before front() is taken.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    const QString chosen = dialog.selectedFiles().front();
    // The remembered folder is updated only after a successful choice.
    settings.setDialogFolder(kind, QFileInfo(chosen).absolutePath());
    return fromQt(chosen);
}

void QtInteraction::showCertificateText(const std::vector<std::string>& elements) {
    CCertPrint printout(elements, mainForm_);
    printout.exec();
}

std::optional<std::string> QtInteraction::pickCertificate(const std::string& prompt,
                                                          CertificatePickerList& list) {
    CEnumCertDlg picker(list, mainForm_);
    picker.setPrompt(toQt(prompt));
    // What the picker's buttons show belongs to the picker.
    QWidget* const mainForm = mainForm_;
    mainForm_ = &picker;
    const int result = picker.exec();
    // mainForm_ is restored before the result is checked, so both outcomes leave it as it was.
    mainForm_ = mainForm;
    if (result != QDialog::Accepted) {
        return std::nullopt;
    }
    return picker.selectedKey();
}

void QtInteraction::showWait() {
    // The earlier window is deleted first, so this object shows at most one wait window at a time.
    closeWait();
    wait_ = new CSplash(mainForm_);
    wait_->showCentred();
}

void QtInteraction::setWaitRange(int lower, int upper) {
    // wait_ is null once the window is deleted, so these calls do nothing when no wait window is
    // shown.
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
        // This uses repaint rather than update because the token work blocks the event loop that
        // would otherwise paint later.
        wait->progress()->repaint();
    }
}

void QtInteraction::stepWait() {
    if (CSplash* wait = wait_.data()) {
        wait->stepIt();
    }
}

void QtInteraction::closeWait() {
    // Deleting an empty QPointer deletes null, which does nothing, and a deleted window clears the
    // QPointer.
    delete wait_.data();
}

void QtInteraction::showResult(const std::string& leading, const std::string& highlighted,
                               const std::string& trailing) {
    CResult result(mainForm_, toQt(leading), toQt(highlighted), toQt(trailing));
    result.exec();
}

} // namespace orvane
