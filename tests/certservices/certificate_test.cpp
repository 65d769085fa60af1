#include "certservices/cert_texts.h"
#include "certservices/certificate.h"
#include "certservices/name_text.h"
#include "tests/certservices/cert_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using test::bytesOf;
using test::fixture;

struct RealCase {
    const char* file;
    long version;       // as stored: 2 for version 3
    const char* serial; // serialText: least significant byte first
    const char* signatureOid;
    const char* keyOid;
    std::time_t notBefore;
    std::time_t notAfter;
};

TEST(CertificateTest, RealGostCertificatesGiveTheirFields) {
    const RealCase cases[] = {
        {"esia.gost.prod.cer", 2, "0C 30 83 4A 3B 6A BE 49 A6 9B AB 74 00 C8 37 21 ",
         "1.2.643.7.1.1.3.2", "1.2.643.7.1.1.1.1", 1583323138, 1614859738},
        {"rfc4491_2001.der", 0, "21 2E B4 66 62 D4 DC C7 17 BD 11 C2 1E C6 F5 2B ", "1.2.643.2.2.3",
         "1.2.643.2.2.19", 1124201900, 1439734700},
        {"rfc9215_a3_2012_512_test.pem", 2, "0B ", "1.2.643.7.1.1.3.3", "1.2.643.7.1.1.1.2",
         978307200, 2556057600},
        {"tc26-root256.pem", 2, "81 BA 8C 01 ", "1.2.643.7.1.1.3.2", "1.2.643.7.1.1.1.1", 978307200,
         2524521600},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.file);
        auto cert = certificateFromFileBytes(fixture(c.file));
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->version(), c.version);
        EXPECT_EQ(serialText(*cert), c.serial);
        EXPECT_EQ(cert->signatureAlgorithmOid(), c.signatureOid);
        EXPECT_EQ(cert->publicKey().algorithmOid, c.keyOid);
        EXPECT_FALSE(cert->publicKey().parameters.empty());
        EXPECT_FALSE(cert->publicKey().keyBits.empty());
        EXPECT_EQ(cert->notBefore(), c.notBefore);
        EXPECT_EQ(cert->notAfter(), c.notAfter);
        // What is read back is the certificate itself, whichever form it came in.
        auto again = Certificate::fromDer(cert->der());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->der(), cert->der());
    }
    auto pem = certificateFromFileBytes(fixture("rfc4491_2001.pem"));
    ASSERT_TRUE(pem);
    EXPECT_EQ(pem->der(), fixture("rfc4491_2001.der"));
}

TEST(CertificateTest, EsiaExtensionsStandInTheirOrder) {
    auto cert = certificateFromFileBytes(fixture("esia.gost.prod.cer"));
    ASSERT_TRUE(cert);
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& e : cert->extensions()) {
        seen.emplace_back(e.oid, e.critical);
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {"2.5.29.15", true},          {"2.5.29.14", false}, {"2.5.29.37", false},
        {"1.3.6.1.5.5.7.1.1", false}, {"2.5.29.32", false}, {"1.2.643.100.112", false},
        {"1.2.643.100.111", false},   {"2.5.29.31", false}, {"2.5.29.35", false},
        {"2.5.29.16", false}};
    EXPECT_EQ(seen, expected);
}

TEST(CertificateTest, SerialIsStoredLeastSignificantByteFirstWithItsSignByte) {
    const auto& ca = test::sharedCa();
    struct {
        std::vector<unsigned char> serial;
        std::vector<unsigned char> stored;
    } cases[] = {{{0x0A, 0x1B}, {0x1B, 0x0A}},
                 {{0x80}, {0x80, 0x00}},
                 {{0x01, 0x02, 0x03}, {0x03, 0x02, 0x01}}};
    for (const auto& c : cases) {
        test::CertSpec spec;
        spec.subject = {{"2.5.4.3", "Серийный"}};
        spec.serial = c.serial;
        spec.notBefore = 1767225600;
        spec.notAfter = 1767225600 + 86400;
        spec.extensions = {{"keyUsage", "critical,digitalSignature"},
                           {"extendedKeyUsage", "clientAuth"}};
        auto cert = Certificate::fromDer(ca.issue(spec));
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->serialNumber(), c.stored);
        EXPECT_EQ(cert->notBefore(), spec.notBefore);
        EXPECT_EQ(cert->notAfter(), spec.notAfter);
        ASSERT_EQ(cert->extensions().size(), 2u);
        EXPECT_EQ(cert->extensions()[0].oid, "2.5.29.15");
        EXPECT_TRUE(cert->extensions()[0].critical);
        EXPECT_EQ(cert->extensions()[1].oid, "2.5.29.37");
        EXPECT_FALSE(cert->extensions()[1].critical);
    }
}

// The one certificate, the chain around it, in every form a file can hold them.
class FileFormsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sub_ = new test::TestCa(test::sharedCa().subordinate({{"2.5.4.3", "Промежуточный УЦ"}}));
        test::CertSpec spec;
        spec.subject = {{"2.5.4.3", "Иванов Иван"},
                        {"1.2.643.3.131.1.1", "007710474375", test::StringType::numeric}};
        spec.serial = {0x42, 0x17};
        leaf_ = new test::Der(sub_->issue(spec));
    }
    static void TearDownTestSuite() {
        delete leaf_;
        delete sub_;
    }
    static test::TestCa* sub_;
    static test::Der* leaf_;
};
test::TestCa* FileFormsTest::sub_ = nullptr;
test::Der* FileFormsTest::leaf_ = nullptr;

TEST_F(FileFormsTest, EveryFormGivesTheSameCertificate) {
    const test::Der& der = *leaf_;
    const std::string pem = test::pemOf(der);
    const test::Der chain =
        test::pkcs7Of({test::sharedCa().certificate(), der, sub_->certificate()});
    const auto base64Of = [](const test::Der& bytes) { return test::base64Of(bytes); };
    const std::string pemCrLf = test::pemOf(der, "\r\n");
    const struct {
        const char* form;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"DER", der},
        {"PEM", bytesOf(pem)},
        {"PEM, CR LF", bytesOf(pemCrLf)},
        {"PEM, blank lines and CR LF around it", bytesOf("\r\n\r\n" + pemCrLf + "\r\n\r\n")},
        {"PEM after the text of openssl x509 -text",
         bytesOf("Certificate:\n    Data:\n        Version: 3 (0x2)\n        Subject: CN = "
                 "x, O = \"A, B\"\n" +
                 pem)},
        {"PEM on one line", bytesOf("-----BEGIN CERTIFICATE-----" + test::base64Of(der, 100000) +
                                    "-----END CERTIFICATE-----")},
        {"Base64, LF", bytesOf(test::base64Of(der, 64, "\n"))},
        {"Base64, CR LF lines of 76", bytesOf(test::base64Of(der, 76, "\r\n") + "\r\n")},
        {"Base64 with a zero byte after it",
         bytesOf(test::base64Of(der) + std::string(1, '\0') + "garbage")},
        {"PKCS#7 of the chain",
         test::pkcs7Of({test::sharedCa().certificate(), sub_->certificate(), der})},
        {"PKCS#7 of the chain, the holder first",
         test::pkcs7Of({der, sub_->certificate(), test::sharedCa().certificate()})},
        {"PKCS#7 of the chain, the holder between",
         test::pkcs7Of({sub_->certificate(), der, test::sharedCa().certificate()})},
        {"PEM PKCS7",
         bytesOf("-----BEGIN PKCS7-----\r\n" + base64Of(chain) + "\r\n-----END PKCS7-----\r\n")},
        {"PEM PKCS #7 SIGNED DATA after text",
         bytesOf("chain:\n-----BEGIN PKCS #7 SIGNED DATA-----\n" + base64Of(chain) +
                 "\n-----END PKCS #7 SIGNED DATA-----\n")},
        {"Base64 PKCS#7", bytesOf(test::base64Of(chain, 76, "\r\n"))},
        {"PEM chain, the holder first", bytesOf(pem + test::pemOf(sub_->certificate()) +
                                                test::pemOf(test::sharedCa().certificate()))},
        {"PEM chain, the holder last", bytesOf(test::pemOf(test::sharedCa().certificate()) +
                                               test::pemOf(sub_->certificate()) + pem)},
        {"PEM, a block without its END line before the holder",
         bytesOf(test::pemOf(sub_->certificate()).substr(0, 300) + "\n" + pem)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        auto cert = certificateFromFileBytes(c.bytes);
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->der(), der);
    }
}

TEST_F(FileFormsTest, AFileGivesAllItsCertificatesInFileOrder) {
    const test::Der& root = test::sharedCa().certificate();
    const test::Der& middle = sub_->certificate();
    const std::vector<test::Der> chain = {root, middle, *leaf_};
    const std::vector<unsigned char> files[] = {
        test::pkcs7Of(chain),
        bytesOf("issued:\r\n" + test::pemOf(root, "\r\n") + "\r\n" + test::pemOf(middle) +
                "text between\n" + test::pemOf(*leaf_)),
    };
    for (const auto& file : files) {
        auto all = certificatesFromFileBytes(file);
        ASSERT_EQ(all.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(all[i].der(), chain[i]);
        }
    }
    // A damaged block between two good ones loses only itself.
    std::string damaged = test::pemOf(middle);
    damaged[100] = '*';
    damaged.erase(200, 40);
    auto around =
        certificatesFromFileBytes(bytesOf(test::pemOf(root) + damaged + test::pemOf(*leaf_)));
    ASSERT_EQ(around.size(), 2u);
    EXPECT_EQ(around[0].der(), root);
    EXPECT_EQ(around[1].der(), *leaf_);

    // A block whose END line is missing hides none of the blocks after it.
    const std::string cut = test::pemOf(middle).substr(0, 200);
    for (const std::string& file :
         {test::pemOf(root) + cut + test::pemOf(*leaf_),
          test::pemOf(root) + cut + "\n-----BEGIN PKCS7-----\n" + test::pemOf(*leaf_),
          cut + "-----END PKCS7-----\n" + test::pemOf(*leaf_)}) {
        auto resynced = certificatesFromFileBytes(bytesOf(file));
        ASSERT_FALSE(resynced.empty()) << file;
        EXPECT_EQ(resynced.back().der(), *leaf_);
    }

    // One certificate for the road: the holder's, wherever it stands.
    EXPECT_EQ(certificateFromFileBytes(files[0])->der(), *leaf_);
    EXPECT_EQ(certificateFromFileBytes(files[1])->der(), *leaf_);
    EXPECT_EQ(certificatesFromFileBytes(*leaf_).size(), 1u);
}

TEST_F(FileFormsTest, TheHolderIsTheCertificateThatIssuedNoneAndIsNoAuthority) {
    const test::Der& root = test::sharedCa().certificate();
    const test::Der& middle = sub_->certificate();
    test::CertSpec spec;
    spec.subject = {{"2.5.4.3", "Петров Пётр"}};
    const test::Der other = sub_->issue(spec);
    // Named as the holder's issuer but without basic constraints: an issuer all the same.
    test::CertSpec bare;
    bare.subject = {{"2.5.4.3", "Промежуточный УЦ"}};
    const test::Der unmarked = test::sharedCa().issue(bare);
    const struct {
        const char* name;
        std::vector<test::Der> file;
        std::size_t holder;
    } cases[] = {
        {"root, middle, holder", {root, middle, *leaf_}, 2},
        {"holder, middle, root", {*leaf_, middle, root}, 0},
        {"middle, holder, root", {middle, *leaf_, root}, 1},
        {"two holders: the last", {*leaf_, other, middle}, 1},
        {"authorities only: the last", {root, middle}, 1},
        {"one", {*leaf_}, 0},
        {"an issuer without constraints last", {*leaf_, unmarked}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Certificate> certificates;
        for (const test::Der& der : c.file) {
            certificates.push_back(*Certificate::fromDer(der));
        }
        EXPECT_EQ(holderIndex(certificates), c.holder);
        EXPECT_EQ(certificateFromFileBytes(test::pkcs7Of(c.file))->der(), c.file[c.holder]);
    }
    EXPECT_TRUE(hasCaConstraint(*Certificate::fromDer(root)));
    EXPECT_TRUE(hasCaConstraint(*Certificate::fromDer(middle)));
    EXPECT_FALSE(hasCaConstraint(*Certificate::fromDer(*leaf_)));
    EXPECT_FALSE(hasCaConstraint(*Certificate::fromDer(unmarked)));
}

TEST_F(FileFormsTest, BytesWithoutACertificateGiveNone) {
    const test::Der& der = *leaf_;
    const std::string frame = "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----";
    const std::vector<unsigned char> cases[] = {
        {},
        bytesOf(frame),
        bytesOf(std::string(52, 'A')),
        bytesOf("-----BEGIN CERTIFICATE-----" + std::string(25, 'Q')),
        bytesOf(test::base64Of(bytesOf("not a certificate at all, only words"))),
        test::pkcs7Of({}),
        {der.begin(), der.end() - 1},
        {der.begin() + 1, der.end()},
    };
    for (const auto& bytes : cases) {
        EXPECT_FALSE(certificateFromFileBytes(bytes)) << bytes.size() << " bytes";
        EXPECT_TRUE(certificatesFromFileBytes(bytes).empty());
    }
    // Every cut of the DER, and of its PEM, fails cleanly.
    const std::string pem = test::pemOf(der);
    for (std::size_t n = 0; n < der.size(); n += 7) {
        EXPECT_FALSE(Certificate::fromDer(std::span(der).first(n)));
        certificateFromFileBytes(bytesOf(pem.substr(0, n)));
    }
}

TEST(Base64Test, TheProgramsOwnDecodingRule) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"TWFu", "Man"},
        {"TWE", "Ma"},
        {"TQ", "M"},
        {"T", ""},
        {"TWFuTWFu", "ManMan"},
        {"TW\r\nF u==", "Man"},
        {"-----TWFu-----", "Man"},
        {"TW\xD0\x96"
         "Fu",
         "Man"},
        {std::string("TW\0Fu", 5), "Man"},
        {std::string("TWFu\0TWFu", 9), "Man"},
        {std::string("\0TWFu", 5), ""},
        {"", ""},
        {"====", ""},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeBase64Leniently(bytesOf(c.in));
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), c.out) << c.in;
    }
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST(TestCaTest, IssuesForEachGostKeyKind) {
    const std::pair<test::GostKey, const char*> kinds[] = {
        {test::GostKey::gost2001, "1.2.643.2.2.19"},
        {test::GostKey::gost2012_256, "1.2.643.7.1.1.1.1"},
        {test::GostKey::gost2012_512, "1.2.643.7.1.1.1.2"}};
    for (const auto& [kind, oid] : kinds) {
        test::CertSpec spec;
        spec.subject = {{"2.5.4.3", oid}};
        spec.key = kind;
        auto cert = Certificate::fromDer(test::sharedCa().issue(spec));
        ASSERT_TRUE(cert);
        EXPECT_EQ(cert->publicKey().algorithmOid, oid);
        EXPECT_EQ(cert->signatureAlgorithmOid(), "1.2.643.7.1.1.3.2");
    }
}

// The test CA signs a PKCS#10 request that OpenSSL's own tool made with the GOST engine.
TEST(TestCaTest, SignsARequestForItsKeyAndSubject) {
    test::TempDir dir;
    const auto request = dir.path() / "request.der";
    const auto run = test::runProcess(
        {"openssl", "req", "-engine", "gost", "-new", "-newkey", "gost2012_256", "-pkeyopt",
         "paramset:A", "-nodes", "-keyout", (dir.path() / "key.pem").string(), "-subj",
         "/CN=Заявитель/O=Организация", "-utf8", "-outform", "DER", "-out", request.string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto der = test::bytesOf(test::readFile(request));

    test::CertSpec spec;
    spec.extensions = {{"keyUsage", "critical,digitalSignature,nonRepudiation"}};
    auto issued = test::sharedCa().signRequest(der, spec);
    ASSERT_TRUE(issued);
    auto cert = Certificate::fromDer(*issued);
    ASSERT_TRUE(cert);
    EXPECT_EQ(nameToText(cert->subjectName(), NameForm::oidUnquoted),
              "2.5.4.3=Заявитель, 2.5.4.10=Организация");
    EXPECT_EQ(cert->publicKey().algorithmOid, "1.2.643.7.1.1.1.1");
    auto ca = Certificate::fromDer(test::sharedCa().certificate());
    ASSERT_TRUE(ca);
    EXPECT_EQ(cert->issuerName(), ca->subjectName());

    // Its signature holds for a verifier other than this program.
    std::ofstream(dir.path() / "ca.pem") << test::pemOf(test::sharedCa().certificate());
    std::ofstream(dir.path() / "leaf.pem") << test::pemOf(*issued);
    const auto verify =
        test::runProcess({"openssl", "verify", "-engine", "gost", "-no_check_time", "-CAfile",
                          (dir.path() / "ca.pem").string(), (dir.path() / "leaf.pem").string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;

    EXPECT_FALSE(test::sharedCa().signRequest(std::span(der).first(der.size() / 2), spec));
}

} // namespace
} // namespace orvane
