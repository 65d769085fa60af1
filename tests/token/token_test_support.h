#pragma once

// Small pieces shared by the token tests.

#include "core/subject_form.h"
#include "tests/support/sample_forms.h"
#include "tests/support/test_helpers.h"

namespace orvane::test {

// The shared sample forms, as the token tests start from them: the key name, the folder and the
// validity are each test's own.
inline SubjectForm sampleOrganisation() {
    SubjectForm f = sampleOrganisationForm();
    f.keyName.clear();
    f.outputDir.clear();
    f.validityMonths.reset();
    return f;
}

inline SubjectForm sampleEntrepreneur() {
    SubjectForm f = sampleEntrepreneurForm();
    f.email.clear();
    f.keyName.clear();
    f.outputDir.clear();
    f.validityMonths.reset();
    return f;
}

} // namespace orvane::test
