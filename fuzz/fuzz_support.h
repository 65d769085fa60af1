#pragma once

#include "core/form_tidy.h"
#include "core/subject_form.h"
#include "core/unattended_interaction.h"
#include "roads/check_road.h"
#include "token/request_content.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvane::fuzz {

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
    UnattendedInteraction ui;
    tidyAndValidate(form, ui);
    SubjectForm again = form;
    normaliseFormText(again);
    require(again == form, "tidying a tidied form changes it");
    (void)buildSubjectEntries(form);
    (void)buildExtensionEntries(form);
    (void)creationStamp(form, fixedNow());
}

} // namespace orvane::fuzz
