// The soft token in processes of its own: what would crash the test runner or needs several
// processes at once.
#include "tests/softtoken/softtoken_test_support.h"


namespace orvane::test {
namespace {

ProcessResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv{SOFTTOKEN_PROBE, SoftTokenDir::modulePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

TEST(SoftTokenProcess, ThreadThatDrewRandomBytesExitsCleanlyAfterFinalize) {
    SoftTokenDir dir;
    dir.initToken(0, "Test token", kUserPin, kSoPin, kSerial);
    // Several runs: the crash came from the thread's exit, after the module's context was gone.
    for (int run = 0; run < 3; ++run) {
        const ProcessResult result = probe({"thread-exit"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, "random 0x0 finalize 0x0\n");
    }
}

} // namespace
} // namespace orvane::test
