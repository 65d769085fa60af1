#pragma once

#include "core/interaction.h"
#include "core/subject_form.h"

#include <functional>
#include <string_view>

namespace orvane {

// The example address shown in the e-mail hint and in the e-mail message; passes the e-mail check.
extern const std::string_view exampleEmail;

// Checks the (already tidied) form in its fixed order; the first failure is told through ui and
// ends the pass. Mixed-script words are asked about through ui.ask. Changes nothing.
bool validateForm(const SubjectForm& form, Interaction& ui);

// The checking road of every front end: tidies the form, lets the front end show the tidied
// texts (showTidied, when given), then checks it.
bool tidyAndValidate(SubjectForm& form, Interaction& ui,
                     const std::function<void()>& showTidied = {});

} // namespace orvane
