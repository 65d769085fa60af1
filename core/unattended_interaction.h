#pragma once

#include "core/interaction.h"

namespace orvane {

// Nobody at the keyboard, for benchmarks and fuzzers: notices are dropped, every question gets
// the same answer (No unless told) and every choice is cancelled.
class UnattendedInteraction : public Interaction {
public:
    explicit UnattendedInteraction(bool answerYes = false) : answerYes_(answerYes) {}

    void notice(const std::string&) override {}
    bool ask(const std::string&) override { return answerYes_; }
    std::optional<SecretText> askPin(const PinPrompt&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> chooseFileToOpen(const std::string&,
                                                const std::vector<FileFilter>&) override {
        return std::nullopt;
    }
    void showWait() override {}
    void setWaitRange(int, int) override {}
    void setWaitStep(int) override {}
    void setWaitPosition(int) override {}
    void stepWait() override {}
    void closeWait() override {}
    void showCertificateText(const std::vector<std::string>&) override {}
    std::optional<std::string> pickCertificate(const std::string&,
                                               CertificatePickerList&) override {
        return std::nullopt;
    }
    void showResult(const std::string&, const std::string&, const std::string&) override {}

private:
    bool answerYes_;
};

} // namespace orvane
