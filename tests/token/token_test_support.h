#pragma once

// Small pieces shared by the token tests.

#include "core/subject_form.h"
#include "tests/support/sample_forms.h"
#include "tests/support/test_helpers.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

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

// The names of the calls the software token wrote to its trace file, in order.
inline std::vector<std::string> tracedCalls(const std::string& traceFile) {
    std::vector<std::string> calls;
    std::istringstream lines(readFile(traceFile));
    for (std::string line; std::getline(lines, line);) {
        calls.push_back(line.substr(0, line.find(' ')));
    }
    return calls;
}

// The traced calls after the last one named, e.g. everything after the login.
inline std::vector<std::string> tracedCallsAfter(const std::string& traceFile,
                                                 const std::string& call) {
    const auto calls = tracedCalls(traceFile);
    const auto last = std::find(calls.rbegin(), calls.rend(), call);
    return {last.base(), calls.end()};
}

} // namespace orvane::test
