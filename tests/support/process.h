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

struct CapturedRun {
    int exitCode = -1; // -1 when the program could not be started or did not exit normally
    std::string out, err;
};

// Runs a program directly with input as its standard input (a file, never a terminal) and
// keeps standard output and standard error apart.
CapturedRun runCaptured(const std::vector<std::string>& argv, const std::string& input);

} // namespace orvane::test
