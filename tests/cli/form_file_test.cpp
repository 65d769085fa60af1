/*
 * Checks how form files turn into SubjectForm values and back again. parseFormJson is given JSON
 * text, a time and a current folder, and the fixed time and folder used here make the derived key
 * name and the absolute output folder predictable. The output of formToJson is fed back into the
 * parser to show that every field survives the round trip. readFormFile is tested on real files
 * for size, NUL, UTF-8 and file-kind refusals, and the last test runs the built orvane-cli to see
 * those refusals end with exit code 2.
 */
#include "cli/form_file.h"
#include "tests/support/process.h"
#include "tests/support/sample_forms.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every test uses the same day, so only the hour and minute differ, and those feed the derived key
// name.
std::tm at(int hour, int minute) {
    return test::localTime(2026, 12, 8, hour, minute);
}

// Fixes both the time and the current folder, so any derived keyName and outputDir can be written
// out in full in the expectations.
Expected<SubjectForm, FormError> parse(std::string_view json) {
    return parseFormJson(json, at(5, 7), "/work/here");
}

// Keys left out keep SubjectForm's defaults, except outputDir, which becomes the current folder,
// and keyName, which is built when it is absent.
TEST(FormFile, LeftOutKeysKeepTheFreshFormAndKeyNameIsDerived) {
    const auto result = parse(R"({"inn": "7707083893", "kpp": "773601001"})");
    ASSERT_TRUE(result);
    SubjectForm expected;
    expected.inn = "7707083893";
    expected.kpp = "773601001";
    expected.outputDir = "/work/here";
    // The derived name is the two-digit year, month, day, hour and minute of the given time, then
    // the INN, then the KPP, joined by hyphens, so a time of 05:07 supplies the trailing "0507" of
    // the first part.
    expected.keyName = "2612080507-7707083893-773601001";
    EXPECT_EQ(*result, expected);
}

TEST(FormFile, ReadsEveryKindOfValue) {
    const auto result = parse(R"({
        "surname": "Иванов", "keyName": "мой ключ", "outputDir": "/tmp/out",
        "region": "77", "validityMonths": 12, "isLicensee": false, "addSignTool": true,
        "isRenewal": true, "country": "ru", "keyAlgorithm": "gost2012-512"})");
    ASSERT_TRUE(result);
    const SubjectForm& form = *result;
    EXPECT_EQ(form.surname, "Иванов");
    EXPECT_EQ(form.keyName, "мой ключ");
    EXPECT_EQ(form.outputDir, "/tmp/out");
    // Region and validity months are stored one below the number in the file, so "77" reads as 76
    // and 12 reads as 11.
    EXPECT_EQ(form.region, 76u);
    EXPECT_EQ(form.validityMonths, 11u);
    EXPECT_FALSE(form.isLicensee);
    EXPECT_TRUE(form.addSignTool);
    EXPECT_TRUE(form.isRenewal);
    EXPECT_EQ(form.country, "ru"); // the checks judge it, the reader does not mend it
    EXPECT_EQ(form.keyAlgorithm, KeyAlgorithm::gost2012_512);
}

// The algorithm name must match exactly; the usage-error cases show that "GOST2001" and a bare
// "gost2012" are refused.
TEST(FormFile, KeyAlgorithmNamesEachChoiceAndDefaultsTo2012With256Bits) {
    ASSERT_TRUE(parse("{}"));
    EXPECT_EQ(parse("{}")->keyAlgorithm, KeyAlgorithm::gost2012_256);
    const std::pair<const char*, KeyAlgorithm> cases[] = {
        {"gost2001", KeyAlgorithm::gost2001},
        {"gost2012-256", KeyAlgorithm::gost2012_256},
        {"gost2012-512", KeyAlgorithm::gost2012_512},
    };
    for (const auto& [key, algorithm] : cases) {
        // Plain concatenation works because none of these names holds a quote or a backslash that
        // would need escaping.
        const auto result = parse(std::string(R"({"keyAlgorithm": ")") + key + "\"}");
        ASSERT_TRUE(result) << key;
        EXPECT_EQ(result->keyAlgorithm, algorithm);
    }
}

// Form files written before the holder kind existed keep their meaning: the INN's length picks
// the kind; a private person is only ever chosen by name.
TEST(FormFile, ProfileAndHolderKindByNameOrFromTheInn) {
    // One row per form: its JSON text, then the profile and holder kind expected after reading.
    struct Case {
        const char* json;
        RequestProfile profile;
        HolderKind kind;
    };
    // A ten-digit INN gives an organisation and a twelve-digit one gives an entrepreneur, but the
    // twelve-character "007707083893" still reads as an organisation. An explicit holderKind
    // overrides the INN, and personInn never changes the kind.
    const Case cases[] = {
        {R"({})", RequestProfile::current, HolderKind::organisation},
        {R"({"inn": "7707083893"})", RequestProfile::current, HolderKind::organisation},
        {R"({"inn": "500100732259"})", RequestProfile::current, HolderKind::entrepreneur},
        {R"({"inn": "007707083893"})", RequestProfile::current, HolderKind::organisation},
        {R"({"inn": "500100732259", "holderKind": "person"})", RequestProfile::current,
         HolderKind::person},
        {R"({"holderKind": "entrepreneur", "inn": "7707083893"})", RequestProfile::current,
         HolderKind::entrepreneur},
        {R"({"profile": "original", "holderKind": "organisation"})", RequestProfile::original,
         HolderKind::organisation},
        {R"({"profile": "current", "personInn": "500100732259"})", RequestProfile::current,
         HolderKind::organisation},
    };
    for (const Case& c : cases) {
        const auto result = parse(c.json);
        ASSERT_TRUE(result) << c.json;
        EXPECT_EQ(result->profile, c.profile) << c.json;
        EXPECT_EQ(result->holderKind, c.kind) << c.json;
    }
    // personInn is kept as written even though it has no effect on the kind.
    EXPECT_EQ(parse(R"({"personInn": "500100732259"})")->personInn, "500100732259");
    EXPECT_EQ(parse(R"({"profile": "today"})").error().reason,
              R"("profile" must be "current" or "original")");
    // A non-string holderKind gets the same message as an unknown name, and that message lists all
    // three accepted names.
    EXPECT_EQ(parse(R"({"holderKind": 1})").error().reason,
              R"("holderKind" must be one of "organisation", "entrepreneur", "person")");
}

TEST(FormFile, RegionMatchesTheWholeRowOrItsCode) {
    // The full row contains an en dash, and the usage-error cases show that the same row typed
    // with a plain hyphen is refused, so the match is on exact text.
    for (const char* region : {R"("15 Республика Северная Осетия – Алания")", R"("15")"}) {
        const auto result = parse(std::string(R"({"region": )") + region + "}");
        ASSERT_TRUE(result) << region;
        EXPECT_EQ(result->region, 14u);
    }
}

// The printed request path is whole even when the folder was given relative to here.
TEST(FormFile, RelativeOutputDirIsTakenFromTheCurrentFolder) {
    // A relative folder is joined to the current one without being normalised, so "./" and a
    // trailing slash survive. The root folder gives "/out" with a single slash, and an absolute
    // folder is kept unchanged.
    const struct {
        const char* outputDir;
        const char* currentDir;
        const char* expected;
    } cases[] = {
        {"out", "/work/here", "/work/here/out"},
        {"./a/b/", "/work/here", "/work/here/./a/b/"},
        {"out", "/", "/out"},
        {"/srv/requests", "/work/here", "/srv/requests"},
    };
    for (const auto& c : cases) {
        // parseFormJson is called directly here because parse fixes the current folder.
        const auto result = parseFormJson(std::string(R"({"outputDir": ")") + c.outputDir + "\"}",
                                          at(5, 7), c.currentDir);
        ASSERT_TRUE(result) << c.outputDir;
        EXPECT_EQ(result->outputDir, c.expected);
    }
}

TEST(FormFile, UsageErrorsNameTheKey) {
    struct Case {
        const char* json;
        const char* mentions;
    };
    // The cases cover a misspelt key, wrong JSON types, a region that is unknown or given as a
    // number, months outside 1 to 12 or not whole, unknown or wrongly cased algorithm names,
    // numbers past 64 bits or past a double, a non-object top level, cut-off text and a bad byte.
    // Even a failure nested deep inside a value still names its key.
    const Case cases[] = {
        {R"({"surnam": "Иванов"})", "\"surnam\""},
        {R"({"inn": 7707083893})", "\"inn\""},
        {R"({"isLicensee": "yes"})", "\"isLicensee\""},
        {R"({"region": "15 Республика Северная Осетия - Алания"})", "\"region\""},
        {R"({"region": "00"})", "\"region\""},
        {R"({"region": 77})", "\"region\""},
        {R"({"validityMonths": 0})", "\"validityMonths\""},
        {R"({"validityMonths": 13})", "\"validityMonths\""},
        {R"({"validityMonths": 1.5})", "\"validityMonths\""},
        {R"({"validityMonths": "12"})", "\"validityMonths\""},
        {R"({"keyAlgorithm": "gost2012"})", "\"keyAlgorithm\""},
        {R"({"keyAlgorithm": "GOST2001"})", "\"keyAlgorithm\""},
        {R"({"keyAlgorithm": 2001})", "\"keyAlgorithm\""},
        {R"({"validityMonths": 18446744073709551617})", "\"validityMonths\""},
        // Beyond what a double holds: the parser gives up inside the value.
        {R"({"inn": "7707083893", "validityMonths": 1e400})", "\"validityMonths\""},
        {R"({"surname": [1, {"x": -1e999}]})", "\"surname\""},
        {R"(["surname"])", "one JSON object"},
        {R"({"surname": "Иванов")", "not valid JSON"},
        {"{\"surname\": \"\xFF\"}", "not valid JSON"},
    };
    for (const auto& c : cases) {
        const auto result = parse(c.json);
        ASSERT_FALSE(result) << c.json;
        const std::string& reason = result.error().reason;
        EXPECT_NE(reason.find(c.mentions), std::string::npos) << reason;
        // Each reason has to fit on one line of an error message.
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

// Whatever formToJson writes, parse must read back into an equal form, including a default form
// and fields the checks would later refuse.
TEST(FormFile, WrittenFormReadsBackTheSame) {
    SubjectForm entrepreneur = test::sampleEntrepreneurForm();
    entrepreneur.isLicensee = false;
    entrepreneur.addSignTool = true;
    entrepreneur.isRenewal = true;
    entrepreneur.region = 14; // a row with an en dash
    entrepreneur.keyAlgorithm = KeyAlgorithm::gost2012_256;
    SubjectForm unchosen = test::sampleOrganisationForm();
    unchosen.region.reset();
    unchosen.validityMonths.reset();
    unchosen.keyName.clear();                      // given empty, so not derived on reading
    unchosen.surname = " <Иванов>  \"Петров\"\\ "; // as typed: the writer does not tidy
    SubjectForm person = test::currentPersonForm();
    person.personInn = "500100732259"; // the writer keeps what the checks would refuse
    // SubjectForm{} checks that a form with nothing chosen also survives the round trip.
    for (const SubjectForm& form : {test::sampleOrganisationForm(), entrepreneur, unchosen,
                                    SubjectForm{}, test::currentOrganisationForm(), person}) {
        const std::string json = formToJson(form);
        const auto read = parse(json);
        // gtest builds this message only when the check fails, so error() is read only for a
        // failed parse.
        ASSERT_TRUE(read) << json << read.error().reason;
        EXPECT_EQ(*read, form) << json;
    }
}

// The writer uses the same shapes the reader accepts: the full region row, months as a number and
// flags as JSON booleans. It leaves out optional fields that are unset rather than writing them as
// null.
TEST(FormFile, WrittenFormKeepsTheReadersShapes) {
    const std::string json = formToJson(test::sampleOrganisationForm());
    EXPECT_NE(json.find(R"("region": "77 г. Москва")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("validityMonths": 12)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("isLicensee": true)"), std::string::npos) << json;
    SubjectForm none = test::sampleOrganisationForm();
    none.region.reset();
    none.validityMonths.reset();
    const std::string without = formToJson(none);
    EXPECT_EQ(without.find("\"region\""), std::string::npos) << without;
    EXPECT_EQ(without.find("\"validityMonths\""), std::string::npos) << without;
}

// Each test gets its own temporary folder, and write returns the path of the file it creates
// there.
class FormFileOnDisk : public ::testing::Test {
protected:
    test::TempDir dir;

    std::string write(const std::string& name, const std::string& content) {
        const fs::path path = dir.path() / name;
        // Binary mode and std::string's length-based output put embedded NULs and newlines on disk
        // byte for byte.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    static std::string refusal(const std::string& path) {
        const auto result = readFormFile(path, at(0, 0));
        // This marker contains none of the expected fragments, so a file that is read without
        // error fails the substring check.
        return result ? std::string("read without complaint") : result.error().reason;
    }
};

TEST_F(FormFileOnDisk, ReadsAFormFile) {
    const std::string path = write("form.json", formToJson(test::sampleOrganisationForm()));
    const auto result = readFormFile(path, at(0, 0));
    ASSERT_TRUE(result) << result.error().reason;
    EXPECT_EQ(*result, test::sampleOrganisationForm());
}

TEST_F(FormFileOnDisk, RefusesWhatIsNoFormFile) {
    // The padding alone is formFileLimit spaces, so the file is over the limit by exactly the
    // length of the JSON before it.
    const std::string padded = "{\"surname\": \"Иванов\"}" + std::string(formFileLimit, ' ');
    // The pipe has no writer, so it checks that reading a FIFO does not block.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    // The NUL case needs the s suffix, because otherwise the literal would end at the embedded
    // zero. The UTF-8 cases cover a Latin-1 byte, an overlong form, a surrogate and a sequence cut
    // short.
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {"/nonexistent/form.json", "cannot read the form file /nonexistent/form.json"},
        {dir.path().string(), "is a folder"},
        {"/dev/zero", "larger than 1 MiB"}, // read up to the bound, never to its end
        {(dir.path() / "pipe").string(), "not valid JSON"}, // no writer: empty, and no wait
        {write("big.json", padded), "larger than 1 MiB"},
        {write("nul.json", "{\"surname\": \"Ив\0анов\"}"s), "NUL byte"},
        {write("latin1.json", "{\"surname\": \"Iv\xE1nov\"}"), "not valid UTF-8"},
        {write("overlong.json", "{\"surname\": \"\xC0\xAF\"}"), "not valid UTF-8"},
        {write("surrogate.json", "{\"surname\": \"\xED\xA0\x80\"}"), "not valid UTF-8"},
        {write("cut.json", "{\"surname\": \"\xD0\"}"), "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const std::string reason = refusal(c.path);
        EXPECT_NE(reason.find(c.says), std::string::npos) << c.path << ": " << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    }
}

// Being exactly at formFileLimit is allowed; only going over it is refused.
TEST_F(FormFileOnDisk, AFileOfExactlyTheLimitIsRead) {
    std::string content = "{\"surname\": \"Иванов\"}";
    // size() counts bytes, and each Cyrillic letter takes two of them, so the newline padding
    // brings the file to exactly the limit.
    content += std::string(formFileLimit - content.size(), '\n');
    const auto result = readFormFile(write("full.json", content), at(0, 0));
    ASSERT_TRUE(result) << result.error().reason;
    EXPECT_EQ(result->surname, "Иванов");
}

// orvane-cli turns every refused form file into a usage error, never an abort.
TEST_F(FormFileOnDisk, CliGivesUsageErrorForMalformedFiles) {
    // Runs the built program, so the test covers the command's own error handling as well as the
    // library.
    const std::string cli = std::string(ORVANE_BUILD_DIR) + "/bin/orvane-cli";
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {write("huge.json", R"({"validityMonths": 1e400})"), "\"validityMonths\""},
        {dir.path().string(), "is a folder"},
        {"/dev/zero", "larger than 1 MiB"},
    };
    for (const auto& c : cases) {
        const test::CapturedRun run = test::runCaptured({cli, "validate", c.path}, "");
        // Exit code 2 marks a usage error, as opposed to a crash or an abort.
        EXPECT_EQ(run.exitCode, 2) << c.path << ": " << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace orvane::cli
