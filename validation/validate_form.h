#pragma once

#include "core/interaction.h"
#include "core/subject_form.h"

#include <string_view>

namespace orvane {

// The example address shown in the e-mail hint and in the e-mail message; passes checkEmail.
extern const std::string_view exampleEmail;

// Checks the (already tidied) form in its fixed order; the first failure is told through ui and
// ends the pass. Mixed-script words are asked about through ui.ask. Changes nothing.
bool validateForm(const SubjectForm& form, Interaction& ui);

// Asks whether to go on although the word in the field mixes Latin and Cyrillic letters; true
// for Yes.
bool confirmContinue(Interaction& ui, std::string_view fieldCaption, std::string_view word);

} // namespace orvane
