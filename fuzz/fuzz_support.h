#pragma once

#include "core/form_tidy.h"
#include "core/interaction.h"
#include "core/subject_form.h"
#include "token/request_content.h"
#include "validation/validate_form.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvane::fuzz {

// Nobody at the keyboard: notices are dropped, every question is answered No.
class QuietInteraction : public Interaction {
public:
    void notice(const std::string&) override {}
    bool ask(const std::string&) override { return false; }
    std::optional<SecretText> askPin() override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void showWait() override {}
    void setWaitRange(int, int) override {}
    void setWaitStep(int) override {}
    void setWaitPosition(int) override {}
    void stepWait() override {}
    void closeWait() override {}
    void showResult(const std::string&, const std::string&, const std::string&) override {}
};

// A fixed moment, so that every run of an input takes the same path.
inline std::tm fixedNow() {
    std::tm now{};
    now.tm_year = 126;
    now.tm_mon = 4;
    now.tm_mday = 17;
    now.tm_hour = 9;
    now.tm_min = 30;
    return now;
}

// A broken property is a crash, so that the fuzzer keeps the input.
inline void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// What every front end does with a form filled from outside: tidy it, check it, and build the
// request's subject and extensions from it (built here even when the checks refuse the form).
inline void runFormRoad(SubjectForm& form) {
    QuietInteraction ui;
    tidyAndValidate(form, ui);
    SubjectForm again = form;
    normaliseFormText(again);
    require(again == form, "tidying a tidied form changes it");
    (void)buildSubjectEntries(form);
    (void)buildExtensionEntries(form);
    (void)creationStamp(form, fixedNow());
}

} // namespace orvane::fuzz
