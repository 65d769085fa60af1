// The soft token in processes of its own: what would crash the test runner or needs several
// processes at once.
#include "tests/softtoken/softtoken_test_support.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

namespace orvane::test {
namespace {

ProcessResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv{SOFTTOKEN_PROBE, SoftTokenDir::modulePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

TEST(SoftTokenProcess, ThreadThatDrewRandomBytesExitsCleanlyAfterFinalize) {
    SoftTokenDir dir;
    dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
    // Several runs: the crash came from the thread's exit, after the module's context was gone.
    for (int run = 0; run < 3; ++run) {
        const ProcessResult result = probe({"thread-exit"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, "random 0x0 finalize 0x0\n");
    }
}

// A host may return from main while its workers are inside the module, without C_Finalize:
// whatever the module keeps outlives every call, so no run crashes on the way out.
TEST(SoftTokenProcess, AHostThatExitsWhileWorkersCallEndsCleanly) {
    const ScopedEnv iterations("SOFTTOKEN_PBKDF2_ITERATIONS", "1");
    // In the sanitizer build: what the calls in flight hold when the host exits is theirs, and a
    // leak check at that moment only races with them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const ScopedEnv noLeakCheck("ASAN_OPTIONS", (asan != nullptr ? std::string(asan) + ":" : "") +
                                                    "detect_leaks=0");
    SoftTokenDir dir;
    dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
    int crashes = 0;
    std::string lastOutput;
    for (int run = 0; run < 60; ++run) {
        const ProcessResult result = probe({"exit-while-calling", userPin});
        if (result.exitCode != 0 || result.output != "exiting\n") {
            ++crashes;
            lastOutput = result.output;
        }
    }
    EXPECT_EQ(crashes, 0) << lastOutput;
}

TEST(SoftTokenProcess, ParallelGuessersGetNoMoreThanTenChecksBetweenThem) {
    SoftTokenDir dir;
    dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
    constexpr int guesserCount = 6;
    std::vector<ProcessResult> results(static_cast<std::size_t>(guesserCount));
    {
        std::vector<std::thread> guessers;
        for (int i = 0; i < guesserCount; ++i) {
            guessers.emplace_back([&, i] {
                results[static_cast<std::size_t>(i)] = probe({"guess", "wrong-pin-0", "4"});
            });
        }
        for (std::thread& guesser : guessers) {
            guesser.join();
        }
    }
    int checked = 0;
    int refused = 0;
    for (const ProcessResult& result : results) {
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            if (line == "0xa0") { // CKR_PIN_INCORRECT: the PIN was checked
                ++checked;
            } else {
                EXPECT_EQ(line, "0xa4"); // CKR_PIN_LOCKED
                ++refused;
            }
        }
    }
    EXPECT_EQ(checked, 10);
    EXPECT_EQ(refused, guesserCount * 4 - 10);
}

} // namespace
} // namespace orvane::test
