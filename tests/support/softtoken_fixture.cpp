#include "tests/support/softtoken_fixture.h"

#include "tests/support/process.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace orvane::test {

namespace {

void runToolOrFail(const std::vector<std::string>& args) {
    const ProcessResult result = SoftTokenDir::runTool(args);
    EXPECT_EQ(result.exitCode, 0) << "orvane-softtoken " << args.front() << ":\n" << result.output;
}

} // namespace

SoftTokenDir::SoftTokenDir() : path_((dir_.path() / "softtoken").string()) {
    if (const char* previous = std::getenv("SOFTTOKEN_DIR")) {
        previous_ = previous;
    }
    setenv("SOFTTOKEN_DIR", path_.c_str(), 1);
}

SoftTokenDir::~SoftTokenDir() {
    if (previous_) {
        setenv("SOFTTOKEN_DIR", previous_->c_str(), 1);
    } else {
        unsetenv("SOFTTOKEN_DIR");
    }
}

void SoftTokenDir::initToken(int slot, const std::string& label, const std::string& userPin,
                             const std::string& soPin, const std::string& serial16) {
    // The PINs on standard input, where no other user can read them.
    const CapturedRun result = runCaptured({toolPath(), "init", "--slot", std::to_string(slot),
                                            "--label", label, "--pin-stdin", "--serial", serial16},
                                           userPin + "\n" + soPin + "\n");
    EXPECT_EQ(result.exitCode, 0) << "orvane-softtoken init:\n" << result.out << result.err;
}

void SoftTokenDir::unplug(int slot) {
    runToolOrFail({"unplug", "--slot", std::to_string(slot)});
}

void SoftTokenDir::plug(int slot) {
    runToolOrFail({"plug", "--slot", std::to_string(slot)});
}

std::string SoftTokenDir::modulePath() {
    return std::string(ORVANE_BUILD_DIR) + "/lib/libsofttoken.so";
}

std::string SoftTokenDir::toolPath() {
    return std::string(ORVANE_BUILD_DIR) + "/bin/orvane-softtoken";
}

ProcessResult SoftTokenDir::runTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{toolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

} // namespace orvane::test
