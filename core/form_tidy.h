#pragma once

#include "core/subject_form.h"

namespace orvane {

// Guillemets for angle brackets, blanks trimmed and collapsed, each in the fields that take it
// (the tidying column of formFields). Run before the checks.
void normaliseFormText(SubjectForm& form);

} // namespace orvane
