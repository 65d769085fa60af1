#pragma once

#include "core/interaction.h"

#include <cstdio>
#include <optional>
#include <string>

namespace orvane::cli {

// The terminal's side of the interaction: what a window would show in a message box goes to
// standard error, followed by an empty line; questions and the PIN are asked on the terminal.
class ConsoleInteraction : public Interaction {
public:
    enum class Answer { ask, yes, no };
    struct Options {
        Answer questions = Answer::ask;
        bool pinFromStdin = false;
        // The file named on the command line: what an open-file dialog would give.
        std::optional<std::string> fileToOpen = std::nullopt;
        // The serial named on the command line, most significant byte first as the picker
        // shows it: the row the picker would be closed on.
        std::optional<std::string> certificateToPick = std::nullopt;
        // What the picker lists, for the message when no row has that serial.
        std::string pickedFrom = "the store";
    };

    // out takes what the program writes as its result, such as a printout.
    ConsoleInteraction(Options options, std::FILE* in, std::FILE* err, std::FILE* out = stdout);

    void notice(const std::string& text) override;
    bool ask(const std::string& text) override;
    std::optional<SecretText> askPin(const PinPrompt& prompt) override;
    std::optional<std::string> chooseFolder(const std::string& title,
                                            const std::string& current) override;
    std::optional<std::string> chooseFileToOpen(const std::string& defaultExtension,
                                                const std::vector<FileFilter>& filters) override;
    // OK on the row whose serial is certificateToPick (blanks and letter case aside); OK with
    // nothing selected when no row has it; Cancel when no serial was named.
    std::optional<std::string> pickCertificate(const std::string& prompt,
                                               CertificatePickerList& list) override;
    void showWait() override {}
    void setWaitRange(int, int) override {}
    void setWaitStep(int) override {}
    void setWaitPosition(int) override {}
    void stepWait() override {}
    void closeWait() override {}
    void showResult(const std::string& leading, const std::string& highlighted,
                    const std::string& trailing) override;
    // The elements as plain text, one after another, on out.
    void showCertificateText(const std::vector<std::string>& elements) override;

private:
    bool inputIsTerminal() const;
    std::optional<std::string> readLine();

    Options options_;
    std::FILE* in_;
    std::FILE* err_;
    std::FILE* out_;
};

} // namespace orvane::cli
