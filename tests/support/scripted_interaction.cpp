#include "tests/support/scripted_interaction.h"

#include <gtest/gtest.h>

namespace orvane::test {

ScriptedInteraction::~ScriptedInteraction() {
    EXPECT_TRUE(script_.empty()) << script_.size() << " scripted answer(s) were never asked for";
}

ScriptedInteraction& ScriptedInteraction::answerQuestion(bool yes) {
    script_.emplace_back(yes);
    return *this;
}

ScriptedInteraction& ScriptedInteraction::answerPin(std::optional<std::string> pin) {
    script_.emplace_back(Pin{std::move(pin)});
    return *this;
}

ScriptedInteraction& ScriptedInteraction::answerFolder(std::optional<std::string> path) {
    script_.emplace_back(Folder{std::move(path)});
    return *this;
}

ScriptedInteraction& ScriptedInteraction::answerOpenFile(std::optional<std::string> path) {
    script_.emplace_back(OpenFile{std::move(path)});
    return *this;
}

ScriptedInteraction& ScriptedInteraction::answerPicker(Picker picker) {
    script_.emplace_back(std::move(picker));
    return *this;
}

std::vector<std::string> ScriptedInteraction::notices() const {
    std::vector<std::string> out;
    const std::string prefix = "notice: ";
    for (const auto& call : calls_) {
        if (call.rfind(prefix, 0) == 0) {
            out.push_back(call.substr(prefix.size()));
        }
    }
    return out;
}

template <typename T> std::optional<T> ScriptedInteraction::next(const char* what) {
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected " << what
                      << " after calls: " << ::testing::PrintToString(calls_);
        return std::nullopt;
    }
    Answer answer = std::move(script_.front());
    script_.pop_front();
    if (!std::holds_alternative<T>(answer)) {
        ADD_FAILURE() << "the script's next answer is not for a " << what;
        return std::nullopt;
    }
    return std::get<T>(std::move(answer));
}

void ScriptedInteraction::notice(const std::string& text) {
    calls_.push_back("notice: " + text);
}

bool ScriptedInteraction::ask(const std::string& text) {
    const bool yes = next<bool>("question").value_or(false);
    calls_.push_back("ask: " + text + (yes ? " -> yes" : " -> no"));
    return yes;
}

std::optional<SecretText> ScriptedInteraction::askPin(const PinPrompt& prompt) {
    lastPinPrompt_ = prompt;
    auto answer = next<Pin>("PIN prompt");
    if (!answer || !answer->pin) {
        calls_.emplace_back("pin -> cancel");
        return std::nullopt;
    }
    calls_.emplace_back("pin -> given");
    return SecretText(*answer->pin);
}

std::optional<std::string> ScriptedInteraction::chooseFolder(const std::string& title,
                                                             const std::string& /*current*/) {
    auto answer = next<Folder>("folder chooser");
    const std::optional<std::string> path = answer ? answer->path : std::nullopt;
    calls_.push_back("folder: " + title + " -> " + path.value_or("cancel"));
    return path;
}

std::optional<std::string>
ScriptedInteraction::chooseFileToOpen(const std::string& defaultExtension,
                                      const std::vector<FileFilter>& filters) {
    auto answer = next<OpenFile>("open-file dialog");
    const std::optional<std::string> path = answer ? answer->path : std::nullopt;
    std::string types;
    for (const FileFilter& filter : filters) {
        types += (types.empty() ? "" : "; ") + filter.caption + " " + filter.pattern;
    }
    calls_.push_back("open: " + defaultExtension + " (" + types + ") -> " +
                     path.value_or("cancel"));
    return path;
}

std::optional<std::string> ScriptedInteraction::pickCertificate(const std::string& prompt,
                                                                CertificatePickerList& list) {
    const auto snapshot = [&] {
        std::vector<PickerRow> rows;
        for (std::size_t i = 0; i < list.rowCount(); ++i) {
            rows.push_back(list.row(i));
        }
        pickerViews_.push_back(std::move(rows));
    };
    const auto mark = [](std::optional<std::size_t> row) {
        return row ? std::to_string(*row) : std::string("none");
    };
    calls_.push_back("pick: " + prompt + " (" + std::to_string(list.rowCount()) + " rows)");
    snapshot();
    auto answer = next<Picker>("certificate picker");
    if (!answer) {
        calls_.emplace_back("pick: cancel");
        return std::nullopt;
    }
    for (const PickerStep& step : answer->steps) {
        if (step.kind == PickerStep::Kind::sort) {
            calls_.push_back("pick: sort " + mark(step.index));
            list.clickColumn(step.index.value_or(0));
            snapshot();
        } else {
            calls_.push_back("pick: view " + mark(step.index));
            list.view(step.index);
        }
    }
    if (answer->cancel) {
        calls_.emplace_back("pick: cancel");
        return std::nullopt;
    }
    std::string key = list.chosenKey(answer->okRow);
    // The key ends with the serial after its issuer; the serial is what a reader compares.
    calls_.push_back("pick: ok " + mark(answer->okRow) + " -> " + key.substr(key.rfind('\n') + 1));
    return key;
}

void ScriptedInteraction::showWait() {
    calls_.emplace_back("wait: show");
}

void ScriptedInteraction::setWaitRange(int lower, int upper) {
    calls_.push_back("wait: range " + std::to_string(lower) + " " + std::to_string(upper));
}

void ScriptedInteraction::setWaitStep(int step) {
    calls_.push_back("wait: step-size " + std::to_string(step));
}

void ScriptedInteraction::setWaitPosition(int position) {
    calls_.push_back("wait: position " + std::to_string(position));
}

void ScriptedInteraction::stepWait() {
    calls_.emplace_back("wait: step");
}

void ScriptedInteraction::closeWait() {
    calls_.emplace_back("wait: close");
}

void ScriptedInteraction::showResult(const std::string& leading, const std::string& highlighted,
                                     const std::string& trailing) {
    calls_.push_back("result: " + leading + "|" + highlighted + "|" + trailing);
}

void ScriptedInteraction::showCertificateText(const std::vector<std::string>& elements) {
    calls_.push_back("print: " + std::to_string(elements.size()) + " elements");
    printouts_.push_back(elements);
}

} // namespace orvane::test
