#include "core/bounded_file.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using Kind = FileReadError::Kind;

TEST(BoundedFile, ReadsARegularFileWholeAndRefusesEverythingElse) {
    test::TempDir dir;
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    std::ofstream(path("small")) << "abc";
    std::ofstream(path("empty"));
    std::ofstream(path("large")) << std::string(11, 'x');
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);

    const auto small = readBoundedFile(path("small"), 10);
    ASSERT_TRUE(small);
    EXPECT_EQ(std::string(small->begin(), small->end()), "abc");
    const auto empty = readBoundedFile(path("empty"), 10);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    struct Case {
        std::string path;
        Kind kind;
    };
    for (const Case& c : std::vector<Case>{{path("missing"), Kind::cannotOpen},
                                           {dir.path().string(), Kind::isFolder},
                                           {path("fifo"), Kind::notRegular},
                                           {"/dev/zero", Kind::notRegular},
                                           {path("large"), Kind::tooLarge}}) {
        const auto read = readBoundedFile(c.path, 10);
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error().kind, c.kind) << c.path;
    }
}

// What a person or a script hands over may be a pipe or a device: read as well, yet never more
// than one byte past the limit, so that a stream that never ends is refused and not waited out.
TEST(BoundedFile, InputFromPipesAndDevicesIsReadUpToOneBytePastTheLimit) {
    const auto piped = [](const std::string& content, std::size_t limit, int& leftInPipe) {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        EXPECT_EQ(write(ends[1], content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        close(ends[1]);
        auto read = readBoundedInput("/dev/fd/" + std::to_string(ends[0]), limit);
        EXPECT_EQ(ioctl(ends[0], FIONREAD, &leftInPipe), 0);
        close(ends[0]);
        return read;
    };
    int left = -1;
    const auto fits = piped("{\"a\": 1}", 10, left);
    ASSERT_TRUE(fits);
    EXPECT_EQ(std::string(fits->begin(), fits->end()), "{\"a\": 1}");
    const auto empty = piped("", 10, left);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    const auto over = piped(std::string(5000, 'x'), 1000, left);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, Kind::tooLarge);
    EXPECT_EQ(left, 5000 - 1001);

    const auto zero = readBoundedInput("/dev/zero", 1 << 20);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind, Kind::tooLarge);
    test::TempDir dir;
    const auto folder = readBoundedInput(dir.path().string(), 10);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, Kind::isFolder);
    std::ofstream(dir.path() / "large") << std::string(11, 'x');
    const auto large = readBoundedInput((dir.path() / "large").string(), 10);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().kind, Kind::tooLarge);
}

} // namespace
} // namespace orvane
