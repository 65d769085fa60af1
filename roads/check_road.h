#pragma once

#include "core/form_fields.h"
#include "core/interaction.h"
#include "core/subject_form.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The example address shown in the e-mail hint and in the e-mail message; passes the e-mail check.
extern const std::string_view exampleEmail;

// How a check ended: passed, or stopped at a field the person should correct next (the field of
// the fault told, or of the mixed-script word answered No).
struct CheckOutcome {
    bool passed = false;
    std::optional<FormField> field;

    explicit operator bool() const { return passed; }
};

// Checks the (already tidied) form in its fixed order; the first failure is told through ui and
// ends the pass. Mixed-script words are asked about through ui.ask. Changes nothing.
CheckOutcome validateForm(const SubjectForm& form, Interaction& ui);

// The checking road of every front end: tidies the form, lets the front end show the tidied
// texts (showTidied, when given), then checks it.
CheckOutcome tidyAndValidate(SubjectForm& form, Interaction& ui,
                             const std::function<void()>& showTidied = {});

// The line under the mixed-script question that shows the word with each run of Latin letters
// in square brackets.
std::string latinLettersLine(std::string_view word);

// The question asked before the person's typing is thrown away.
extern const std::string_view lostTypingQuestion;

} // namespace orvane
