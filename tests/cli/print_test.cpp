// orvane-cli print: a certificate file's text on standard output, as a script would run it.

#include "certservices/certificate.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Ten spaces come before each value line under a heading in the printed text.
const std::string indent(10, ' ');

class CliPrintTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The child reads its times in this zone.
    test::ScopedEnv utc{"TZ", std::string("UTC0")};

    // Runs the built binary with "print" followed by the given arguments, and captures both its
    // output streams and its exit code.
    static test::CapturedRun print(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(ORVANE_BUILD_DIR) + "/bin/orvane-cli",
                                         "print"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runCaptured(argv, "");
    }

    // Written in binary mode so that DER bytes and CRLF line ends reach the file unchanged.
    std::string file(const std::string& name, const std::string& bytes) {
        const fs::path path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    static std::string esia() {
        return std::string(ORVANE_TESTDATA_DIR) + "/certservices/esia.gost.prod.cer";
    }
};

// Copies the bytes one for one, so the result can be written with file().
std::string textOf(const std::vector<unsigned char>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Only selected parts are pinned, because the text in between, such as key identifier values, is
// not compared.
TEST_F(CliPrintTest, RealCertificateShowsItsInnAndExtensions) {
    const test::CapturedRun r = print({esia()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string expectedParts[] = {
        "Сертификат открытого ключа\n\n"
        "Кому выдан: Министерство цифрового развития, связи и массовых коммуникаций Российской "
        "Федерации\n"
        "Кем выдан: ПАО \"Ростелеком\"\n"
        "Действителен с 04.03.2020 11:58:58 по 04.03.2021 12:08:58\n"
        "Версия сертификата\n" +
            indent + "Version 3\n",
        "Субъект\n" + indent +
            "CN=\"Министерство цифрового развития, связи и массовых коммуникаций Российской "
            "Федерации\"\n",
        indent + "ОГРН=1047702026701\n" + indent + "ИНН=007710474375\n" + indent +
            "E=sd@sc.minsvyaz.ru\nСрок действия\n",
        "Использование ключа (2.5.29.15) Критическое\n" + indent +
            "Цифровая подпись; Неотрекаемость; Шифрование ключей; Шифрование данных\n",
        "Идентификатор ключа субъекта (2.5.29.14) Не критическое\n",
        "Средство электронной подписи владельца (1.2.643.100.111) Не критическое\n" + indent +
            "\"КриптоПро CSP\" (версия 4.0)\n",
        "Точки распространения списков отзыва (CRL) (2.5.29.31) Не критическое\n" + indent +
            "[1] Полное имя: URL=http://certenroll.ca.rt.ru/ca_rtk_gost2012.crl\n" + indent +
            "[2]Точка распространения списка отзыва (CRL): ",
    };
    // after moves past each match, so the parts must appear in the listed order and may not
    // overlap.
    std::size_t after = 0;
    for (const std::string& part : expectedParts) {
        const std::size_t at = r.out.find(part, after);
        ASSERT_NE(at, std::string::npos) << part << "\n---\n" << r.out;
        after = at + part.size();
    }
    // The heading has to open the output, with nothing printed before it.
    EXPECT_EQ(r.out.find(expectedParts[0]), 0u);
    EXPECT_EQ(r.out.back(), '\n');
}

// DER, base64 with CRLF lines of 76 characters and a PKCS#7 bundle must all print exactly the same
// text as the PEM file.
TEST_F(CliPrintTest, EveryFileFormGivesTheSameText) {
    const test::CapturedRun pem = print({esia()});
    ASSERT_EQ(pem.exitCode, 0) << pem.err;
    const std::string pemText = test::readFile(esia());
    // The PEM file is decoded once to get the DER bytes that the other file forms are built from.
    const auto certificate =
        certificateFromFileBytes(std::vector<unsigned char>(pemText.begin(), pemText.end()));
    ASSERT_TRUE(certificate);
    const std::vector<unsigned char>& der = certificate->der();
    const std::string files[] = {
        file("esia.der", textOf(der)),
        file("esia.b64", test::base64Of(der, 76, "\r\n")),
        file("esia.p7b", textOf(test::pkcs7Of({der}))),
    };
    for (const std::string& path : files) {
        const test::CapturedRun r = print({path});
        EXPECT_EQ(r.exitCode, 0) << path << ": " << r.err;
        EXPECT_EQ(r.out, pem.out) << path;
    }
}

TEST_F(CliPrintTest, FilesWithoutACertificateStopWithTheirMessage) {
    const std::string fifo = (dir.path() / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // One byte over 4 MiB, which fails at reading rather than at opening.
    const std::string oversized = file("big.cer", std::string(4 * 1024 * 1024 + 1, 'A'));
    struct Case {
        std::string path;
        std::string message;
    };
    // Missing paths, folders and FIFOs fail at opening, while content that cannot be parsed,
    // whether empty, plain text or a PEM cut to 900 bytes, fails at building the certificate
    // context.
    const Case cases[] = {
        {(dir.path() / "missing.cer").string(), "Ошибка открытия файла сертификата."},
        {dir.path().string(), "Ошибка открытия файла сертификата."},
        // A reader would wait for a writer that never comes.
        {fifo, "Ошибка открытия файла сертификата."},
        {oversized, "Ошибка чтения файла сертификата."},
        {file("empty.cer", ""), "Ошибка получения контекста сертификата."},
        {file("text.cer", "not a certificate\n"), "Ошибка получения контекста сертификата."},
        {file("cut.pem", test::readFile(esia()).substr(0, 900)),
         "Ошибка получения контекста сертификата."},
    };
    for (const Case& c : cases) {
        const test::CapturedRun r = print({c.path});
        EXPECT_EQ(r.exitCode, 1) << c.path;
        // The message is followed by a blank line, and nothing goes to standard output.
        EXPECT_EQ(r.err, c.message + "\n\n") << c.path;
        EXPECT_EQ(r.out, "") << c.path;
    }
}

TEST_F(CliPrintTest, ControlCharactersOfTheCertificateAreWrittenOut) {
    test::CertSpec spec;
    // The subject name carries terminal and layout control characters, plus a line that imitates
    // the issuer line.
    spec.subject = {{"2.5.4.3", "Иванов\x1b[2J\rИван\nКем выдан: Федеральное казначейство\u202e"}};
    const auto der = test::TestCa().issue(spec);
    const test::CapturedRun r = print({file("evil.cer", textOf(der))});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Each control character is written as a backslash escape inside the single "Кому выдан" line.
    EXPECT_NE(r.out.find("Кому выдан: Иванов\\x1b[2J\\\\rИван\\\\nКем выдан: Федеральное "
                         "казначейство\\\\u202e\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    // The imitated issuer text must never begin a line of its own.
    EXPECT_EQ(r.out.find("\nКем выдан: Федеральное"), std::string::npos) << r.out;
    // The raw bytes of the final mark in the subject must not reach the output.
    EXPECT_EQ(r.out.find("\xE2\x80\xAE"), std::string::npos) << r.out;
}

TEST_F(CliPrintTest, UsageAndHelp) {
    // No file, two files, or an unknown option each count as a usage error.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {esia(), esia()}, {esia(), "--yes"}}) {
        const test::CapturedRun r = print(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
    const test::CapturedRun help = print({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with a start position of 0 checks that the output begins with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: orvane-cli print FILE", 0), 0u);
    const auto main =
        test::runCaptured({std::string(ORVANE_BUILD_DIR) + "/bin/orvane-cli", "--help"}, "");
    // The main help must list the print command.
    EXPECT_NE(main.out.find("  print FILE"), std::string::npos) << main.out;
}

} // namespace
} // namespace orvane
