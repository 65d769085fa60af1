#pragma once

#include "core/certificate_picker.h"
#include "core/secret.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One line of an open-file dialog's type list: its caption and its patterns ("*.cer").
struct FileFilter {
    std::string caption;
    std::string pattern;
};

// What the PIN prompt tells besides asking: which token the PIN is for, and a warning from the
// token's PIN flags. Empty texts when nothing is known or nothing to warn of.
struct PinPrompt {
    std::string token;
    std::string warning;
};

// Everything a road asks of the person goes through here: the windows implement it in the
// desktop program, the terminal in the command line, and a scripted double in tests.
class Interaction {
public:
    virtual ~Interaction() = default;

    // A notice with one OK button and the warning icon; returns when the person has read it.
    virtual void notice(const std::string& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(const std::string& text) = 0;
    // The PIN prompt; nothing when the person cancels.
    virtual std::optional<SecretText> askPin(const PinPrompt& prompt) = 0;
    // A folder chooser starting at current; nothing when cancelled.
    virtual std::optional<std::string> chooseFolder(const std::string& title,
                                                    const std::string& current) = 0;

    // An open-file dialog for an existing file; defaultExtension is added to a name typed
    // without one. The chosen file's full path, nothing when cancelled.
    virtual std::optional<std::string> chooseFileToOpen(const std::string& defaultExtension,
                                                        const std::vector<FileFilter>& filters) = 0;

    // The certificate picker over list, with prompt above the rows. The chosen row's serial text
    // when closed with OK (empty when no row was selected); nothing when cancelled.
    virtual std::optional<std::string> pickCertificate(const std::string& prompt,
                                                       CertificatePickerList& list) = 0;

    // The wait window with its progress bar, shown while the token works.
    virtual void showWait() = 0;
    virtual void setWaitRange(int lower, int upper) = 0;
    virtual void setWaitStep(int step) = 0;
    virtual void setWaitPosition(int position) = 0;
    virtual void stepWait() = 0;
    virtual void closeWait() = 0;

    // A certificate's printout: its text elements, shown in order.
    virtual void showCertificateText(const std::vector<std::string>& elements) = 0;

    // The result window: leading text, a highlighted part shown in red, trailing text.
    virtual void showResult(const std::string& leading, const std::string& highlighted,
                            const std::string& trailing) = 0;
};

} // namespace orvane
