#include "tests/support/temp_dir.h"
#include "tests/token/token_test_support.h"
#include "token/generate_request.h"
#include "token/request_file.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> sampleBytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    return bytes;
}

// OpenSSL's encoding of the same bytes, on one line.
std::string referenceBase64(const std::vector<unsigned char>& bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EncodeRequestBase64, KnownLengths) {
    const auto hundred = encodeRequestBase64(sampleBytes(100));
    EXPECT_EQ(hundred.size(), 138U);
    EXPECT_EQ(hundred.substr(76, 2), "\r\n");
    EXPECT_EQ(hundred.find("\r\n", 78), std::string::npos);

    const auto fiftySeven = encodeRequestBase64(sampleBytes(57));
    EXPECT_EQ(fiftySeven.size(), 78U);
    EXPECT_EQ(fiftySeven.substr(76), "\r\n");

    EXPECT_EQ(encodeRequestBase64({}), "");
    const std::vector<unsigned char> one = {0xFF};
    EXPECT_EQ(encodeRequestBase64(one), "/w==");
}

TEST(EncodeRequestBase64, LinesOf76JoinedByCrLfWithTheStandardAlphabet) {
    for (const std::size_t size : {1U, 2U, 3U, 56U, 58U, 113U, 114U, 115U, 171U, 1000U, 1026U}) {
        const auto bytes = sampleBytes(size);
        const std::string text = encodeRequestBase64(bytes);

        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            lines.push_back(text.substr(start, end - start));
        }
        const std::string rest = text.substr(start);
        const bool full = size % 57 == 0;
        EXPECT_EQ(rest.empty(), full) << size;
        if (!rest.empty()) {
            lines.push_back(rest);
        }

        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size()) {
                EXPECT_EQ(lines[i].size(), 76U) << size << " line " << i;
            } else {
                EXPECT_GE(lines[i].size(), 1U);
                EXPECT_LE(lines[i].size(), 76U);
            }
            joined += lines[i];
        }
        EXPECT_EQ(joined, referenceBase64(bytes)) << size;
    }
}

TEST(RequestFileName, FolderSerialStampAndTries) {
    EXPECT_EQ(requestFolder("/home/user"), "/home/user/");
    EXPECT_EQ(requestFolder("/home/user/"), "/home/user/");
    EXPECT_EQ(requestFileName("/out/", "1A2B3C4D", "2612122130-773601001"),
              "/out/1A2B3C4D-2612122130-773601001.req");
    EXPECT_EQ(requestFileName("/out/", "1A2B3C4D", "2612122130"), "/out/1A2B3C4D-2612122130.req");
    EXPECT_EQ(requestFileName("/out/", "", "2612122130"), "/out/-2612122130.req");
    EXPECT_EQ(requestFileName("/out/", "1A2B3C4D", "2612122130", 3),
              "/out/1A2B3C4D-2612122130_3.req");
}

TEST(TokenSerialPrefix, FirstEightCharactersUpToAZeroByte) {
    const unsigned char full[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                    '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    EXPECT_EQ(tokenSerialPrefix(full), "01234567");
    const unsigned char shortSerial[16] = {'1', '2', '3', 0};
    EXPECT_EQ(tokenSerialPrefix(shortSerial), "123");
    const unsigned char withSlash[16] = {'.', '.', '/', 'e', 't', 'c', '\n', 'x', 'y'};
    EXPECT_EQ(tokenSerialPrefix(withSlash), ".._etc_x");
}

TEST(WriteRequestFile, WritesTheTextExactlyAndNeverReplacesAFile) {
    test::TempDir dir;
    const std::string folder = dir.path().string(); // no trailing "/": one is added
    const std::string first = encodeRequestBase64(sampleBytes(100));
    const std::string second = encodeRequestBase64(sampleBytes(57));

    const RequestFileResult a = writeRequestFile(folder, "1A2B3C4D", "2612122130", first);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, folder + "/1A2B3C4D-2612122130.req");
    EXPECT_EQ(test::readFile(*a), first);

    const RequestFileResult b = writeRequestFile(folder + "/", "1A2B3C4D", "2612122130", second);
    const RequestFileResult c = writeRequestFile(folder, "1A2B3C4D", "2612122130", first);
    ASSERT_TRUE(b && c);
    EXPECT_EQ(*b, folder + "/1A2B3C4D-2612122130_2.req");
    EXPECT_EQ(*c, folder + "/1A2B3C4D-2612122130_3.req");
    EXPECT_EQ(test::readFile(*a), first);
    EXPECT_EQ(test::readFile(*b), second);

    // Nothing else is left in the folder: no temporary files.
    EXPECT_EQ(folderEntries(dir.path()),
              (std::vector<std::string>{"1A2B3C4D-2612122130.req", "1A2B3C4D-2612122130_2.req",
                                        "1A2B3C4D-2612122130_3.req"}));
}

// Restores the file creation mask on every path.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The request holds the INN and the SNILS: nobody but its owner reads it, whatever the mask.
TEST(WriteRequestFile, OnlyTheOwnerMayReadTheFile) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
        test::TempDir dir;
        std::optional<RequestFileResult> first, second;
        {
            const ScopedUmask umask(mask);
            first = writeRequestFile(dir.path().string(), "1A2B3C4D", "2612122130", "AAAA");
            second = writeRequestFile(dir.path().string(), "1A2B3C4D", "2612122130", "BBBB");
        }
        for (const std::optional<RequestFileResult>* written : {&first, &second}) {
            const RequestFileResult& result = **written;
            ASSERT_TRUE(result);
            struct stat info {};
            ASSERT_EQ(::stat(result->c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0600U) << *result << " under umask " << mask;
        }
    }
}

// A run killed while it writes leaves no file at all: the text has no name until it is whole.
TEST(WriteRequestFile, AKilledRunLeavesNothingBehind) {
    test::TempDir dir;
    const std::string text = encodeRequestBase64(sampleBytes(100000));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past 4 KiB the write is killed by SIGXFSZ, as a run is killed halfway.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        writeRequestFile(dir.path().string(), "1A2B3C4D", "2612122130", text);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{});
}

TEST(WriteRequestFile, AMissingFolderIsTold) {
    test::TempDir dir;
    const RequestFileResult result =
        writeRequestFile((dir.path() / "missing").string(), "1A2B3C4D", "2612122130", "AAAA");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RequestFileFailure::create);
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

// A file size limit makes the write itself fail, even for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(WriteRequestFile, AFailedWriteLeavesNoFileBehind) {
    test::TempDir dir;
    const std::string text = encodeRequestBase64(sampleBytes(1000));
    std::optional<RequestFileResult> result;
    {
        const FileSizeLimit limit(100);
        result = writeRequestFile(dir.path().string(), "1A2B3C4D", "2612122130", text);
    }
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), RequestFileFailure::write);
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

} // namespace
} // namespace orvane
