#pragma once

#include "core/interaction.h"

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::test {

// Answers from a script and records every call in order, so a test can assert the exact
// sequence a road shows the person. A call that needs an answer the script lacks, or an answer
// of the wrong kind, fails the test; answers left unused fail it too.
//
// Recorded calls read: "notice: TEXT", "ask: TEXT -> yes|no", "pin -> given|cancel",
// "folder: TITLE -> PATH|cancel", "open: EXT (CAPTION PATTERN; ...) -> PATH|cancel",
// "wait: show", "wait: range 1 3", "wait: step-size 1", "wait: position 1", "wait: step",
// "wait: close", "result: LEADING|HIGHLIGHTED|TRAILING", "print: N elements",
// "pick: PROMPT (N rows)", then for each step of the picker "pick: sort COLUMN" or
// "pick: view ROW|none", and at last "pick: ok ROW|none -> SERIAL" or "pick: cancel".
class ScriptedInteraction : public Interaction {
public:
    struct Pin {
        std::optional<std::string> pin;
    };
    struct Folder {
        std::optional<std::string> path;
    };
    struct OpenFile {
        std::optional<std::string> path;
    };
    // What the person does in the certificate picker: header clicks and view buttons in order,
    // then OK with a row selected (or none), or Cancel.
    struct PickerStep {
        enum class Kind { sort, view } kind;
        std::optional<std::size_t> index; // the column, or the selected row
    };
    struct Picker {
        std::vector<PickerStep> steps;
        bool cancel = false;
        std::optional<std::size_t> okRow;
    };
    using Answer = std::variant<bool, Pin, Folder, OpenFile, Picker>;

    ~ScriptedInteraction() override;

    ScriptedInteraction& answerQuestion(bool yes);
    ScriptedInteraction& answerPin(std::optional<std::string> pin);
    ScriptedInteraction& answerFolder(std::optional<std::string> path);
    ScriptedInteraction& answerOpenFile(std::optional<std::string> path);
    ScriptedInteraction& answerPicker(Picker picker);

    const std::vector<std::string>& calls() const { return calls_; }
    // Only the texts of the notices, in order.
    std::vector<std::string> notices() const;

    void notice(const std::string& text) override;
    bool ask(const std::string& text) override;
    std::optional<SecretText> askPin(const PinPrompt& prompt) override;
    // What the last PIN prompt told.
    const PinPrompt& lastPinPrompt() const { return lastPinPrompt_; }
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

    // The elements of every printout shown, in order.
    const std::vector<std::vector<std::string>>& printouts() const { return printouts_; }

    // The picker's rows as shown: at opening and after every header click, in order.
    const std::vector<std::vector<PickerRow>>& pickerViews() const { return pickerViews_; }

private:
    PinPrompt lastPinPrompt_;
    template <typename T> std::optional<T> next(const char* what);

    std::deque<Answer> script_;
    std::vector<std::string> calls_;
    std::vector<std::vector<std::string>> printouts_;
    std::vector<std::vector<PickerRow>> pickerViews_;
};

} // namespace orvane::test
