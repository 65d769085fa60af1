// orvane-cli store and fill, run as a script would, on a store folder and files made by the test.

#include "cli/form_file.h"
#include "core/subject_form.h"
#include "tests/support/process.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/support/token_certificate_objects.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::NameEntry;

// Subject of the certificate that most tests fill from. Some entries set their string type
// explicitly; the tests expect fill to read the 12-digit "007707083893" as the INN "7707083893",
// dropping its two leading zeros. They also expect the KPP "773601001" to be taken from the "КПП="
// text.
const std::vector<NameEntry> holder = {
    {"2.5.4.6", "RU", test::StringType::printable},
    {"2.5.4.8", "77 г. Москва"},
    {"2.5.4.7", "г. Москва"},
    {"2.5.4.10", "ПАО \"Ромашка, и партнёры\""},
    {"2.5.4.12", "Генеральный директор"},
    {"2.5.4.4", "Иванов"},
    {"2.5.4.42", "Иван Иванович"},
    {"1.2.840.113549.1.9.1", "ivanov@example.ru", test::StringType::ia5},
    {"1.2.643.3.131.1.1", "007707083893", test::StringType::numeric},
    {"1.2.643.100.3", "11223344595", test::StringType::numeric},
    {"1.2.643.100.1", "1027700132195", test::StringType::numeric},
    {"1.2.840.113549.1.9.2", "КПП=773601001"},
    {"2.5.4.3", "Иванов Иван Иванович"},
};

// Each test runs the real orvane-cli binary as a child process and checks its exit code, stdout
// and stderr. Certificates are written as files into a fresh store folder, and ORVANE_CERT_STORE
// is pointed at that folder.
class FillCommand : public ::testing::Test {
protected:
    // Issues the two certificates once for the whole suite; every test reads them but none changes
    // them. The raw pointers are freed in TearDownTestSuite.
    static void SetUpTestSuite() {
        ca = new test::TestCa(std::vector<NameEntry>{{"2.5.4.3", "Kestov-App CA"}});
        test::CertSpec spec;
        spec.subject = holder;
        spec.serial = {0x4F, 0x01, 0xA2};
        // 86400 seconds per day, so holderCert became valid 300 days ago and expires in 100 days.
        // It is valid when the tests run, which is why filling from it gives validityMonths and
        // prints no expiry warning.
        spec.notBefore = std::time(nullptr) - 86400 * 300;
        spec.notAfter = std::time(nullptr) + 86400 * 100;
        holderCert = new test::Der(ca->issue(spec));
        // Reuses the same spec and dates, so otherCert differs from holderCert only in its
        // two-entry subject and its one-byte serial 05.
        spec.subject = {{"2.5.4.10", "Другая"}, {"2.5.4.4", "Петров"}};
        spec.serial = {0x05};
        otherCert = new test::Der(ca->issue(spec));
    }
    static void TearDownTestSuite() {
        delete ca;
        delete holderCert;
        delete otherCert;
    }

    // Prepends the built binary's path to the arguments and runs it with empty stdin, capturing
    // both output streams.
    static test::CapturedRun run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {std::string(ORVANE_BUILD_DIR) + "/bin/orvane-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runCaptured(argv, "");
    }
    // Writes the bytes in binary mode and returns the path, so a test can write a file and pass
    // its path in one expression.
    fs::path write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path write(const fs::path& path, const test::Der& der) {
        return write(path, std::string(der.begin(), der.end()));
    }
    // Reads stdout from fill back through the same JSON parser the CLI uses. On a parse failure it
    // records a test failure but returns an empty form, so the remaining checks still run.
    static SubjectForm parsed(const std::string& json) {
        auto form = cli::parseFormJson(json, localNow(), "/nowhere");
        EXPECT_TRUE(form.has_value()) << json;
        return form ? *form : SubjectForm{};
    }

    static inline test::TestCa* ca = nullptr;
    static inline test::Der* holderCert = nullptr;
    static inline test::Der* otherCert = nullptr;
    // Both folders are fresh for each test, so certificates left in the store by one test never
    // reach another.
    test::TempDir dir, store;
};

// Each row is organization, a tab, then surname, followed by further columns starting "\tс ", and
// ends with a serial column. The serial column holds the hex bytes, each followed by a space:
// {0x4F, 0x01, 0xA2} gives "\t4F 01 A2 ".
TEST_F(FillCommand, StoreListsThePickersRows) {
    write(store.path() / "1.cer", *otherCert);
    write(store.path() / "2.pem", test::pemOf(*holderCert));
    test::ScopedEnv env("ORVANE_CERT_STORE", store.path().string());
    const test::CapturedRun r = run({"store"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string first, second, rest;
    std::getline(lines, first);
    std::getline(lines, second);
    // Exactly two rows, one per certificate file; a third getline must fail.
    EXPECT_FALSE(std::getline(lines, rest));
    EXPECT_EQ(first.substr(0, first.find("\tс ")), "Другая\tПетров");
    EXPECT_EQ(first.substr(first.rfind('\t')), "\t05 ");
    // An organization holding quotes and a comma is quoted, with each inner quote doubled.
    EXPECT_EQ(second.substr(0, second.find("\tс ")), "\"ПАО \"\"Ромашка, и партнёры\"\"\"\tИванов");
    EXPECT_EQ(second.substr(second.rfind('\t')), "\t4F 01 A2 ");

    // A store path that is no folder cannot be opened.
    test::ScopedEnv broken("ORVANE_CERT_STORE", (store.path() / "1.cer").string());
    // The store path now names a file, not a folder. rfind(..., 0) == 0 checks that stderr starts
    // with the message, whatever follows it.
    const test::CapturedRun failed = run({"store"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err.rfind("The MY store could not be opened.\n\n", 0), 0u) << failed.err;
}

// The token's certificates through store --token and fill --token-cert, on the token that
// --token names: the same lines as the store with the same certificates, the same form.
TEST_F(FillCommand, StoreAndFillFromTheCertificatesOnTheChosenToken) {
    // Two tokens: the first holds only otherCert. The second holds otherCert, a two-byte object
    // that is not a certificate, and holderCert.
    test::SoftTokenDir token;
    token.initToken(0, "Первый", "12345678", "87654321", "FIRST00000000001");
    token.initToken(1, "Второй", "12345678", "87654321", "SECOND0000000002");
    test::putCertificateObjects("FIRST00000000001", "12345678", {*otherCert});
    test::putCertificateObjects("SECOND0000000002", "12345678",
                                {*otherCert, test::Der{0x30, 0x00}, *holderCert});
    write(store.path() / "1.cer", *otherCert);
    write(store.path() / "2.cer", *holderCert);
    test::ScopedEnv env("ORVANE_CERT_STORE", store.path().string());
    const std::string library = test::SoftTokenDir::modulePath();

    const test::CapturedRun fromStore = run({"store"});
    const test::CapturedRun second =
        run({"store", "--token", "Второй", "--token-library", library});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    // The second token's listing must equal the folder's listing of the same two certificates, so
    // the malformed object adds no row.
    EXPECT_EQ(second.out, fromStore.out);
    // The same token, chosen by serial number instead of label and with both options given in "="
    // form.
    const test::CapturedRun attached =
        run({"store", "--token-library=" + library, "--token=SECOND0000000002"});
    EXPECT_EQ(attached.out, fromStore.out) << attached.err;
    // Without a token named, the first that can make a request: one certificate.
    const test::CapturedRun first = run({"store", "--token", "--token-library", library});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    // The first token holds only otherCert, so exactly one newline-terminated row is expected.
    EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 1) << first.out;

    const test::CapturedRun filled = run({"fill", "--token-cert", "4F 01 A2", "--token",
                                          "SECOND0000000002", "--token-library", library});
    // Both fills must give the same form. The token path and the store path find holderCert by the
    // same serial.
    ASSERT_EQ(filled.exitCode, 0) << filled.err;
    const test::CapturedRun fromStoreFill = run({"fill", "--store", "4F 01 A2"});
    SubjectForm fromToken = parsed(filled.out);
    SubjectForm fromStoreForm = parsed(fromStoreFill.out);
    EXPECT_EQ(fromToken.surname, "Иванов");
    // Past its first 10 characters, the key name is "-", the INN, "-", the KPP.
    EXPECT_EQ(fromToken.keyName.substr(10), "-7707083893-773601001");
    // The key name's stamp is the minute of each run.
    fromToken.keyName = fromStoreForm.keyName = "";
    EXPECT_EQ(fromToken, fromStoreForm);

    // Without --token, fill picks the first token, which has no certificate with serial 4F 01 A2.
    // An unknown token label and a library file that does not exist each fail with status 1 and
    // print nothing to stdout.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } failures[] = {
        {{"fill", "--token-cert", "4F 01 A2", "--token-library", library},
         "orvane-cli: no certificate of the token has the serial 4F 01 A2\n\n"},
        {{"store", "--token", "NO SUCH TOKEN", "--token-library", library},
         "Не обнаружено ни одного токена\n\n"},
        {{"fill", "--token-cert", "05", "--token-library", (dir.path() / "none.so").string()},
         "Ошибка загрузки библиотеки " + (dir.path() / "none.so").string() + "\n\n"},
    };
    for (const auto& c : failures) {
        const test::CapturedRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // --token-library without --token is a usage error, status 2, not a lookup failure.
    EXPECT_EQ(run({"store", "--token-library", library}).exitCode, 2);
}

TEST_F(FillCommand, FillFromACertificateFileThenValidate) {
    // A PEM file with a .cer name; fill accepts PEM as well as the DER used in the store.
    const fs::path old = write(dir.path() / "old.cer", test::pemOf(*holderCert));
    const test::CapturedRun r = run({"fill", "--cert", old.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.back(), '\n') << "the form ends its line";
    const SubjectForm form = parsed(r.out);
    EXPECT_EQ(form.surname, "Иванов");
    EXPECT_EQ(form.givenNames, "Иван Иванович");
    EXPECT_EQ(form.inn, "7707083893");
    EXPECT_EQ(form.kpp, "773601001");
    EXPECT_EQ(regionText(form), "77 г. Москва");
    EXPECT_TRUE(form.validityMonths.has_value());
    EXPECT_EQ(form.keyName.substr(10), "-7707083893-773601001");

    // What fill writes, the other commands read.
    const fs::path json = write(dir.path() / "form.json", r.out);
    // The form written by fill must pass validate; the --no flag is passed to validate as well.
    const test::CapturedRun check = run({"validate", json.string(), "--no"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

TEST_F(FillCommand, FillFromTheEsiaCertificate) {
    // An expired certificate still fills the form with status 0. It prints a warning and leaves
    // validityMonths unset, unlike the still-valid holderCert.
    const test::CapturedRun r = run(
        {"fill", "--cert", std::string(ORVANE_TESTDATA_DIR) + "/certservices/esia.gost.prod.cer"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Срок действия сертификата истёк\n\n");
    const SubjectForm form = parsed(r.out);
    EXPECT_EQ(form.inn, "7710474375");
    EXPECT_EQ(form.ogrn, "1047702026701");
    EXPECT_EQ(regionText(form), "77 г. Москва");
    EXPECT_FALSE(form.validityMonths.has_value());
}

TEST_F(FillCommand, FillFromTheStoreKeepsTheFormBeyondTheSubject) {
    write(store.path() / "1.cer", *otherCert);
    write(store.path() / "2.cer", *holderCert);
    test::ScopedEnv env("ORVANE_CERT_STORE", store.path().string());
    // Fields the certificate does not carry survive from the given form. The surname "Старый" is
    // replaced by the certificate's "Иванов".
    const fs::path given =
        write(dir.path() / "given.json",
              R"({"isRenewal": true, "outputDir": "/srv/requests", "surname": "Старый",
                  "keyAlgorithm": "gost2012-256", "isLicensee": false})");
    // The serial matches with spaces and upper case, or packed and in lower case.
    for (const char* serial : {"4F 01 A2 ", "4f01a2"}) {
        const test::CapturedRun r = run({"fill", "--store", serial, "--form", given.string()});
        ASSERT_EQ(r.exitCode, 0) << serial << r.err;
        const SubjectForm form = parsed(r.out);
        EXPECT_EQ(form.surname, "Иванов");
        EXPECT_EQ(form.organization, "ПАО \"Ромашка, и партнёры\"");
        EXPECT_TRUE(form.isRenewal);
        EXPECT_FALSE(form.isLicensee);
        EXPECT_EQ(form.outputDir, "/srv/requests");
        EXPECT_EQ(form.keyAlgorithm, KeyAlgorithm::gost2012_256);
    }
    // The same bytes in reverse order match nothing; the error message repeats the serial as
    // typed.
    const test::CapturedRun missing = run({"fill", "--store", "A2 01 4F"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("A2 01 4F"), std::string::npos) << missing.err;

    // The same serial from another issuer: the serial alone no longer says whose data to take.
    const test::TestCa otherCa(std::vector<NameEntry>{{"2.5.4.3", "Another CA"}});
    test::CertSpec spec;
    spec.subject = {{"2.5.4.10", "Чужая"}, {"2.5.4.4", "Сидоров"}};
    spec.serial = {0x4F, 0x01, 0xA2};
    write(store.path() / "3.cer", otherCa.issue(spec));
    const test::CapturedRun ambiguous = run({"fill", "--store", "4F 01 A2"});
    EXPECT_EQ(ambiguous.exitCode, 1);
    EXPECT_EQ(ambiguous.out, "");
    EXPECT_EQ(ambiguous.err.rfind("orvane-cli: more than one certificate of the store has the "
                                  "serial 4F 01 A2, from different issuers; fill from the "
                                  "certificate's file with --cert\n",
                                  0),
              0U)
        << ambiguous.err;
}

TEST_F(FillCommand, FillFromAnXmlOrder) {
    const fs::path order = write(dir.path() / "order.xml",
                                 std::string("<order><owner>Иванов Иван Иванович</owner>"
                                             "<inn>7707083893</inn><uraddress>г. Москва, ул. "
                                             "Вавилова, д. 19</uraddress></order>"));
    // The owner's full name is split: everything after the first word becomes givenNames. The
    // legal address fills both street and locality.
    const test::CapturedRun r = run({"fill", "--xml", order.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const SubjectForm form = parsed(r.out);
    EXPECT_EQ(form.givenNames, "Иван Иванович");
    EXPECT_EQ(form.inn, "7707083893");
    EXPECT_EQ(form.street, "г. Москва, ул. Вавилова, д. 19");
    EXPECT_EQ(form.locality, form.street);

    // A truncated XML file fails to load, with status 1.
    const fs::path broken = write(dir.path() / "broken.xml", std::string("<order><inn>"));
    const test::CapturedRun failed = run({"fill", "--xml", broken.string()});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "Ошибка загрузки файла.\n\n");
}

// A file read whole that fills nothing stops as the README says: exit status 1, a line that
// says why, no form.
TEST_F(FillCommand, AnXmlFileWithoutAnOrderFillsNothing) {
    // These files all parse but give no field to fill: the root is not an order, the order is
    // empty, or the order holds only an unknown element. Each iteration overwrites the same file.
    for (const std::string xml : {"<root><inn>7707083893</inn></root>", "<order/>",
                                  "<order><colour>red</colour></order>"}) {
        const fs::path file = write(dir.path() / "empty.xml", xml);
        const test::CapturedRun r = run({"fill", "--xml", file.string()});
        EXPECT_EQ(r.exitCode, 1) << xml;
        EXPECT_EQ(r.out, "") << xml;
        EXPECT_EQ(r.err, "orvane-cli: " + file.string() + " holds no order with a field to fill\n")
            << xml;
    }
}

// Values attached with "=" read as the values after a blank.
TEST_F(FillCommand, OptionValuesMayBeAttachedWithEquals) {
    const fs::path order =
        write(dir.path() / "order.xml", std::string("<order><inn>7707083893</inn></order>"));
    const fs::path given = write(dir.path() / "given.json", std::string(R"({"isRenewal": true})"));
    // Both spellings must give the same form, including isRenewal read from the --form file.
    const test::CapturedRun spaced =
        run({"fill", "--xml", order.string(), "--form", given.string()});
    const test::CapturedRun attached =
        run({"fill", "--xml=" + order.string(), "--form=" + given.string()});
    ASSERT_EQ(spaced.exitCode, 0) << spaced.err;
    EXPECT_EQ(attached.exitCode, 0) << attached.err;
    EXPECT_EQ(parsed(attached.out).inn, parsed(spaced.out).inn);
    EXPECT_EQ(parsed(attached.out).inn, "7707083893");
    EXPECT_TRUE(parsed(attached.out).isRenewal);

    const fs::path old = write(dir.path() / "old.cer", test::pemOf(*holderCert));
    const test::CapturedRun byCert = run({"fill", "--cert=" + old.string()});
    ASSERT_EQ(byCert.exitCode, 0) << byCert.err;
    EXPECT_EQ(parsed(byCert.out).inn, "7707083893");
    write(store.path() / "2.cer", *holderCert);
    test::ScopedEnv env("ORVANE_CERT_STORE", store.path().string());
    // The whole "--store=4F 01 A2" is one argument, so the serial keeps its inner spaces.
    const test::CapturedRun byStore = run({"fill", "--store=4F 01 A2"});
    ASSERT_EQ(byStore.exitCode, 0) << byStore.err;
    EXPECT_EQ(parsed(byStore.out).surname, "Иванов");

    // Usage errors, each with status 2 and empty stdout: an empty value after "=", options that
    // exclude each other, a value on a flag, and an unknown option.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"fill", "--xml="},
                                                 {"fill", "--cert=a", "--xml=b"},
                                                 {"validate", "--yes=no", "form.json"},
                                                 {"fill", "--colour=red"}}) {
        const test::CapturedRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << args[1];
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(run({"validate", "--yes=no", "form.json"}).err, "orvane-cli: --yes takes no value\n");
}

TEST_F(FillCommand, FaultsAreToldAndNothingIsWritten) {
    const fs::path garbage = write(dir.path() / "garbage.cer", std::string("no certificate"));
    // An empty err skips the message check. The last case expects status 2 for the missing --form
    // file, not the 1 that the garbage certificate gives on its own.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"fill", "--cert", (dir.path() / "missing.cer").string()},
         1,
         "Ошибка открытия файла сертификата.\n\n"},
        {{"fill", "--cert", garbage.string()}, 1, "Не удалось получить контекст сертификата\n\n"},
        {{"fill"},
         2,
         "orvane-cli: fill needs --cert FILE, --store SERIAL, --token-cert SERIAL or --xml FILE "
         "(see --help)\n"},
        {{"fill", "--cert", "a", "--xml", "b"},
         2,
         "orvane-cli: --cert, --store, --token-cert and --xml exclude each other\n"},
        {{"fill", "--store", "01", "--token-cert", "02"},
         2,
         "orvane-cli: --cert, --store, --token-cert and --xml exclude each other\n"},
        {{"fill", "--store", "01", "--token", "X"},
         2,
         "orvane-cli: --token and --token-library go with --token-cert (see --help)\n"},
        {{"fill", "--cert"}, 2, "orvane-cli: --cert needs a value\n"},
        {{"fill", "--cert", garbage.string(), "--form", (dir.path() / "none.json").string()},
         2,
         ""},
    };
    for (const auto& c : cases) {
        const test::CapturedRun r = run(c.args);
        // The last argument labels which case failed.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

} // namespace
} // namespace orvane
