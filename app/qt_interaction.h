#pragma once

#include "app/splash.h"
#include "core/interaction.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace orvane {

// A notice: the program's name as caption, the warning icon, one OK button.
// The text with a zero-width space inside every run of more than longest non-blank characters,
// so that a long word wraps instead of running off a message box.
QString breakableLongWords(const QString& text, int longest);

void showNotice(QWidget* parent, const QString& text);
// A question: the program's name as caption, the question icon, Yes and No; true for Yes.
// Enter answers Yes, or No when noByDefault is set.
bool askYesNo(QWidget* parent, const QString& text, bool noByDefault = false);

// The roads talk to the person through the program's windows.
class QtInteraction : public Interaction {
public:
    explicit QtInteraction(QWidget* mainForm);
    ~QtInteraction() override;
    QtInteraction(const QtInteraction&) = delete;
    QtInteraction& operator=(const QtInteraction&) = delete;

    void notice(const std::string& text) override;
    bool ask(const std::string& text) override;
    std::optional<SecretText> askPin(const PinPrompt& prompt) override;
    std::optional<std::string> chooseFolder(const std::string& title,
                                            const std::string& current) override;
    std::optional<std::string> chooseFileToOpen(const std::string& defaultExtension,
                                                const std::vector<FileFilter>& filters) override;
    std::optional<std::string> pickCertificate(const std::string& prompt,
                                               CertificatePickerList& list) override;
    void showWait() override;
    void setWaitRange(int lower, int upper) override;
    void setWaitStep(int step) override;
    void setWaitPosition(int position) override;
    void stepWait() override;
    void closeWait() override;
    void showResult(const std::string& leading, const std::string& highlighted,
                    const std::string& trailing) override;
    void showCertificateText(const std::vector<std::string>& elements) override;

    // The wait window while it is shown.
    CSplash* waitWindow() const { return wait_; }

private:
    QWidget* mainForm_;
    QPointer<CSplash> wait_;
};

} // namespace orvane
