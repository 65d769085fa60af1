#pragma once

#include <string>
#include <vector>

namespace orvane::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not be started or did not exit normally
    std::string output; // standard output and standard error, interleaved
};

// Runs a program directly (no shell) with the given arguments and waits for it.
ProcessResult runProcess(const std::vector<std::string>& argv);

} // namespace orvane::test
