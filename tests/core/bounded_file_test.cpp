#include "core/bounded_file.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

} // namespace
} // namespace orvane
