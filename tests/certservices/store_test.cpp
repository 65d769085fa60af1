#include "certservices/cert_store.h"
#include "tests/certservices/cert_test_support.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string text(const std::vector<unsigned char>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class StoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certs_ = new std::vector<test::Der>;
        for (unsigned char i = 1; i <= 4; ++i) {
            test::CertSpec spec;
            spec.subject = {{"2.5.4.3", "Владелец " + std::to_string(i)}};
            spec.serial = {i};
            certs_->push_back(test::sharedCa().issue(spec));
        }
    }
    static void TearDownTestSuite() { delete certs_; }
    static std::vector<test::Der>* certs_;
    test::TempDir dir_;
};
std::vector<test::Der>* StoreTest::certs_ = nullptr;

TEST_F(StoreTest, FilesInByteOrderOfTheirNamesThenInFileOrder) {
    const auto& c = *certs_;
    const auto d = dir_.path();
    write(d / "я.cer", text(c[3]));
    write(d / "a.pem", test::pemOf(c[1]) + test::pemOf(c[2]));
    write(d / "B.der", text(c[0]));
    write(d / "notes.txt", "no certificate here");
    std::filesystem::create_directory(d / "sub");
    write(d / "sub" / "inner.der", text(c[0]));
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", d / "device");
    {
        std::ofstream huge(d / "huge.der", std::ios::binary);
        huge << text(c[0]);
    }
    std::filesystem::resize_file(d / "huge.der", maxStoreFileSize + 1);

    auto store = readCertificateStore(d);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->certificates.size(), 4u);
    EXPECT_EQ(store->certificates[0].der(), c[0]);
    EXPECT_EQ(store->certificates[1].der(), c[1]);
    EXPECT_EQ(store->certificates[2].der(), c[2]);
    EXPECT_EQ(store->certificates[3].der(), c[3]);

    std::vector<std::string> skipped;
    for (const auto& s : store->skipped) {
        skipped.push_back(s.name);
        EXPECT_FALSE(s.reason.empty());
    }
    EXPECT_EQ(skipped, (std::vector<std::string>{"device", "fifo", "huge.der", "notes.txt"}));
}

TEST_F(StoreTest, MissingFolderIsEmptyAndAnUnreadableOneCannotBeOpened) {
    auto missing = readCertificateStore(dir_.path() / "none");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->certificates.empty());

    write(dir_.path() / "file", "x");
    auto notFolder = readCertificateStore(dir_.path() / "file");
    ASSERT_FALSE(notFolder);
    EXPECT_FALSE(notFolder.error().reason.empty());

    if (geteuid() != 0) {
        std::filesystem::create_directory(dir_.path() / "closed");
        chmod((dir_.path() / "closed").c_str(), 0);
        EXPECT_FALSE(readCertificateStore(dir_.path() / "closed"));
        chmod((dir_.path() / "closed").c_str(), 0700);
    }
}

TEST_F(StoreTest, WhereThePersonalStoreIs) {
    test::ScopedEnv home("HOME", std::string("/home/u"));
    {
        test::ScopedEnv own("ORVANE_CERT_STORE", std::nullopt);
        test::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(personalStorePath(), "/home/u/.local/share/orvane/certificates");
    }
    {
        test::ScopedEnv own("ORVANE_CERT_STORE", std::nullopt);
        test::ScopedEnv xdg("XDG_DATA_HOME", std::string("/data"));
        EXPECT_EQ(personalStorePath(), "/data/orvane/certificates");
    }
    {
        test::ScopedEnv own("ORVANE_CERT_STORE", dir_.path().string());
        test::ScopedEnv xdg("XDG_DATA_HOME", std::string("/data"));
        EXPECT_EQ(personalStorePath(), dir_.path());
        write(dir_.path() / "one.der", text((*certs_)[0]));
        auto store = readPersonalStore();
        ASSERT_TRUE(store);
        ASSERT_EQ(store->certificates.size(), 1u);
    }
}

} // namespace
} // namespace orvane
