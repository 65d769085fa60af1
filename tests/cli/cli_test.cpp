// Runs the built orvane-cli as a person's script would and checks what it says and returns.

#include "core/form_fields.h"
#include "tests/support/process.h"
#include "tests/support/request_check.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
protected:
    test::TempDir dir;

    static test::CapturedRun run(const std::vector<std::string>& args,
                                 const std::string& input = "") {
        std::vector<std::string> argv = {std::string(ORVANE_BUILD_DIR) + "/bin/orvane-cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::runCaptured(argv, input);
    }

    std::string formFile(const std::map<std::string, std::string>& fields) {
        std::string json = "{";
        for (const auto& [key, value] : fields) {
            json += (json.size() > 1 ? ", \"" : "\"") + key + "\": " + value;
        }
        json += "}";
        const fs::path path = dir.path() / "form.json";
        std::ofstream(path, std::ios::binary) << json;
        return path.string();
    }
};

std::map<std::string, std::string> organisation() {
    return {
        {"surname", R"("Иванов")"},
        {"givenNames", R"("Иван Иванович")"},
        {"organization", R"("ПАО Сбербанк")"},
        {"title", R"("Генеральный директор")"},
        {"locality", R"("г. Москва")"},
        {"region", R"("77")"},
        {"email", R"("ivanov@example.ru")"},
        {"inn", R"("7707083893")"},
        {"kpp", R"("773601001")"},
        {"snils", R"("11223344595")"},
        {"ogrn", R"("1027700132195")"},
        {"validityMonths", "12"},
    };
}

// The form with one key set to a JSON value, or left out when the value is empty.
std::map<std::string, std::string> withField(std::map<std::string, std::string> form,
                                             const std::string& key, const std::string& value) {
    if (value.empty()) {
        form.erase(key);
    } else {
        form[key] = value;
    }
    return form;
}

std::map<std::string, std::string> soleProprietor() {
    auto form = organisation();
    form.erase("organization");
    form.erase("title");
    form.erase("kpp");
    form["inn"] = R"("500100732259")";
    form["ogrn"] = R"("304500116000157")";
    return form;
}

TEST_F(CliTest, ValidFormsPassQuietly) {
    for (const auto& form : {organisation(), soleProprietor()}) {
        const test::CapturedRun r = run({"validate", formFile(form)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, BrokenFormsStopAtTheirFirstMessage) {
    struct Case {
        std::map<std::string, std::string> form;
        std::string message;
    };
    const Case cases[] = {
        {withField(organisation(), "keyName", R"("")"), "Не указано имя ключа."},
        {withField(organisation(), "validityMonths", ""), "Не выбран срок действия."},
        {withField(organisation(), "region", ""), "В поле \"Регион\" необходимо указать значение"},
        {withField(withField(organisation(), "profile", R"("original")"), "inn", R"("7707083894")"),
         "Поле \"ИНН организации\" не должно быть пустым\nи должно быть корректным\nи содержать "
         "только 10 или 12 цифр\nЕсли ИНН 10 цифр, то КПП 9 цифр\nЕсли ИНН 12 цифр, то КПП 0 "
         "цифр"},
        {withField(organisation(), "inn", R"("7707083894")"),
         "Поле \"ИНН организации\" не должно быть пустым\nи должно быть корректным\nи содержать "
         "только 10 цифр\nКПП 9 цифр или пусто"},
        {withField(organisation(), "email", R"("иван@пример.рф")"),
         "Поле \"E-Mail\" может содержать только латинские буквы:\nадрес с другими буквами нельзя "
         "записать в запрос на сертификат"},
        {withField(organisation(), "snils", R"("11223344596")"),
         "Поле \"СНИЛС\" не должно быть пустым\nи должно быть корректным\nи содержать только 11 "
         "цифр"},
        {withField(soleProprietor(), "organization", R"("ООО Ромашка")"),
         "Поле \"Организация\" для ИП должно быть пустым"},
        // Tidying runs first: a blank-only surname is empty.
        {withField(organisation(), "surname", R"("   ")"),
         "Поле \"Фамилия\" не должно быть пустым\nи может содержать только буквы\nи символы \" - "
         "\", \" _ \""},
    };
    for (const auto& c : cases) {
        const test::CapturedRun r = run({"validate", formFile(c.form)});
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_EQ(r.err, c.message + "\n\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, MixedScriptQuestionIsAnsweredByTheOptionsOrNoWithoutTerminal) {
    const std::string form =
        formFile(withField(organisation(), "surname", R"("Ивaнов")")); // Latin "a"
    const std::string question = "Поле \"Фамилия\" содержит и русские и английские символы в "
                                 "слове \"Ивaнов\"\nЛатинские буквы: Ив[a]нов\n\nПродолжить?\n\n";
    const test::CapturedRun yes = run({"validate", form, "--yes"});
    EXPECT_EQ(yes.exitCode, 0);
    EXPECT_EQ(yes.err, question);
    for (const char* option : {"--no", ""}) {
        const test::CapturedRun no =
            run(*option ? std::vector<std::string>{"validate", form, option}
                        : std::vector<std::string>{"validate", form});
        EXPECT_EQ(no.exitCode, 1) << option;
        EXPECT_EQ(no.err, question) << option;
    }
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndOneLine) {
    const std::string form = formFile(organisation());
    const std::vector<std::vector<std::string>> usageErrors = {
        {},
        {"frobnicate"},
        {"validate"},
        {"validate", "a.json", "b.json"},
        {"validate", form, "--pin"},
        {"validate", "/nonexistent.json"},
        {"validate", form, "--yes", "--no"},
        {"generate", form, "--token-library"},
        {"tokens", "extra"},
        {"install"},
        {"install", "a.cer", "b.cer"},
        {"install", "a.cer", "--yes"},
    };
    for (const auto& args : usageErrors) {
        const test::CapturedRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(r.err.empty());
    }
    const test::CapturedRun badKey = run({"validate", formFile({{"colour", R"("red")"}})});
    EXPECT_EQ(badKey.exitCode, 2);
    EXPECT_NE(badKey.err.find("\"colour\""), std::string::npos);
    EXPECT_EQ(std::count(badKey.err.begin(), badKey.err.end(), '\n'), 1);
}

// Keys and values of a form file quoted in a message are written out: none of them can start a
// line, move the cursor, retitle the terminal or reorder what it shows.
TEST_F(CliTest, FormFileTextsInMessagesCannotSteerTheTerminal) {
    const struct {
        std::map<std::string, std::string> form;
        std::string shown;
    } cases[] = {
        {{{R"(\u001b]0;TITLE\u0007\u001b[2J)", R"("x")"}},
         R"(unknown key "\x1b]0;TITLE\x07\x1b[2J")"},
        {{{R"(a\norvane-cli: forged)", R"("x")"}}, R"(unknown key "a\x0aorvane-cli: forged")"},
        {{{R"(\u202eyek)", R"("x")"}}, R"(unknown key "\u202eyek")"},
        {{{"region", R"("99\r\n\u2066x")"}}, R"(matches no region: 99\x0d\x0a\u2066x)"},
    };
    for (const auto& c : cases) {
        const test::CapturedRun r = run({"validate", formFile(c.form)});
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find_first_of("\x1b\x07\r"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\u202e"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("\u2066"), std::string::npos) << r.err;
    }
}

TEST_F(CliTest, HelpAndVersion) {
    for (const char* command : {"", "validate", "generate", "install", "tokens"}) {
        const test::CapturedRun r = run(*command ? std::vector<std::string>{command, "--help"}
                                                 : std::vector<std::string>{"--help"});
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_NE(r.out.find("Usage: orvane-cli"), std::string::npos) << command;
    }
    const test::CapturedRun v = run({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out.rfind("orvane-cli ", 0), 0u);
}

// A command's help names exactly the options the command takes and, where it reads a form,
// every key a form file may hold.
TEST_F(CliTest, CommandHelpNamesItsOptionsAndTheFormKeys) {
    const std::vector<std::string> allOptions = {
        "--yes",  "--no",  "--pin-stdin", "--token-library", "--token ",
        "--cert", "--xml", "--form",      "--store",         "--token-cert"};
    const struct {
        const char* command;
        std::set<std::string> options;
        bool readsForm;
    } cases[] = {
        {"validate", {"--yes", "--no"}, true},
        {"generate", {"--yes", "--no", "--pin-stdin", "--token-library", "--token "}, true},
        {"install", {"--pin-stdin", "--token-library", "--token "}, false},
        {"tokens", {"--token-library"}, false},
        {"print", {}, false},
        {"store", {"--token-library", "--token "}, false},
        {"fill",
         {"--cert", "--store", "--xml", "--form", "--token-library", "--token ", "--token-cert"},
         true},
    };
    for (const auto& c : cases) {
        const std::string help = run({c.command, "--help"}).out;
        for (const std::string& option : allOptions) {
            EXPECT_EQ(help.find(option) != std::string::npos, c.options.count(option) == 1)
                << c.command << " " << option;
        }
        EXPECT_EQ(help.find("JSON object with the keys") != std::string::npos, c.readsForm)
            << c.command;
        if (!c.readsForm) {
            continue;
        }
        for (const FieldInfo& info : formFields) {
            const std::regex listed("(^|\\s)" + std::string(info.key) + "(,|\\s\\()");
            EXPECT_TRUE(std::regex_search(help, listed)) << c.command << " " << info.key;
        }
    }
}

class CliTokenTest : public CliTest {
protected:
    test::SoftTokenDir token;

    void SetUp() override {
        token.initToken(0, "Рабочий", "12345678", "87654321", "CLI0TEST00000001");
    }

    std::vector<std::string> generate(const std::string& form) {
        return {"generate", form, "--pin-stdin", "--token-library",
                test::SoftTokenDir::modulePath()};
    }
};

TEST_F(CliTokenTest, GenerateWritesAVerifiedRequestAndPrintsOnlyItsPath) {
    const test::CapturedRun r =
        run(generate(formFile(
                withField(organisation(), "outputDir", "\"" + dir.path().string() + "\""))),
            "12345678\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    const fs::path request = r.out.substr(0, r.out.size() - 1);
    EXPECT_EQ(request.parent_path(), dir.path());
    EXPECT_EQ(request.filename().string().rfind("CLI0TEST-", 0), 0u) << request;
    EXPECT_EQ(request.extension(), ".req");
    EXPECT_NE(r.err.find("Генерация завершена."), std::string::npos) << r.err;

    const auto der = test::decodeRequestFile(test::readFile(request));
    ASSERT_FALSE(der.empty());
    const auto [status, output] = test::verifyWithGostEngine(der, dir.path());
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("verify OK"), std::string::npos) << output;
}

TEST_F(CliTokenTest, TheTokenOptionChoosesTheTokenBySerialOrLabel) {
    token.initToken(1, "Второй", "12345678", "87654321", "SECOND0000000002");
    token.initToken(2, "Третий", "12345678", "87654321", "THIRD00000000003");
    const std::string form =
        formFile(withField(organisation(), "outputDir", "\"" + dir.path().string() + "\""));
    const struct {
        const char* wanted;
        const char* prefix;
    } cases[] = {{"SECOND0000000002", "SECOND00-"}, {"Третий", "THIRD000-"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = generate(form);
        args.insert(args.end(), {"--token", c.wanted});
        const test::CapturedRun r = run(args, "12345678\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(
            fs::path(r.out.substr(0, r.out.size() - 1)).filename().string().rfind(c.prefix, 0), 0u)
            << r.out;
    }
    std::vector<std::string> args = generate(form);
    args.insert(args.end(), {"--token", "NOSUCHTOKEN"});
    const test::CapturedRun missing = run(args, "12345678\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "Не обнаружено ни одного токена\n\n");
    EXPECT_EQ(missing.out, "");
}

TEST_F(CliTokenTest, TheFormsKeyAlgorithmReachesTheToken) {
    const std::string outputDir = "\"" + dir.path().string() + "\"";
    // Without the library's request function the request is made through C_Sign.
    const test::ScopedEnv fault("SOFTTOKEN_FAULTS", "C_EX_GetFunctionListExtended=0x6");
    const test::CapturedRun made =
        run(generate(formFile(withField(withField(withField(organisation(), "outputDir", outputDir),
                                                  "profile", "\"original\""),
                                        "keyAlgorithm", "\"gost2001\""))),
            "12345678\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto der =
        test::decodeRequestFile(test::readFile(made.out.substr(0, made.out.size() - 1)));
    const auto [status, output] = test::verifyWithGostEngine(der, dir.path());
    EXPECT_EQ(status, 0) << output;

    const test::CapturedRun unknown =
        run(generate(formFile(withField(organisation(), "keyAlgorithm", "\"gost94\""))), "");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("\"keyAlgorithm\""), std::string::npos) << unknown.err;
}

// Ten generations at once with one typed key name: the token lock lets one make the pair and
// the other nine find the name taken.
TEST_F(CliTokenTest, ParallelRunsWithOneKeyNameMakeOnePair) {
    test::TempDir runtime;
    const test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().string());
    const std::string form = formFile(
        withField(withField(organisation(), "outputDir", "\"" + dir.path().string() + "\""),
                  "keyName", R"("shared-key")"));
    std::vector<std::future<test::CapturedRun>> runs;
    for (int i = 0; i < 10; ++i) {
        runs.push_back(
            std::async(std::launch::async, [&] { return run(generate(form), "12345678\n"); }));
    }
    int made = 0;
    for (auto& r : runs) {
        const test::CapturedRun result = r.get();
        if (result.exitCode == 0) {
            ++made;
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find("Ключ с указанным именем уже существует."), std::string::npos)
                << result.err;
        }
    }
    EXPECT_EQ(made, 1);
    // The token's own tool, which the sanitizer build can run as well.
    const test::ProcessResult listed = test::SoftTokenDir::runTool({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::size_t labels = 0;
    const std::string publicKey = "object: public key, label \"shared-key\"";
    for (std::size_t at = listed.output.find(publicKey); at != std::string::npos;
         at = listed.output.find(publicKey, at + 1)) {
        ++labels;
    }
    EXPECT_EQ(labels, 1U) << listed.output;
}

// Several forms in one run: one PIN, a line per form in order, and the worst exit status.
TEST_F(CliTokenTest, GenerateTakesSeveralFormsWithOnePin) {
    const std::string outputDir = "\"" + dir.path().string() + "\"";
    const auto write = [&](const std::string& name, const std::map<std::string, std::string>& f) {
        std::string json = "{";
        for (const auto& [key, value] : f) {
            json += (json.size() > 1 ? ", \"" : "\"") + key + "\": " + value;
        }
        const fs::path path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << json + "}";
        return path.string();
    };
    const std::string good = write("good.json", withField(organisation(), "outputDir", outputDir));
    const std::string bad =
        write("bad.json", withField(withField(organisation(), "outputDir", outputDir), "surname",
                                    R"("Иванов-")"));
    const std::string again =
        write("again.json", withField(organisation(), "outputDir", outputDir));
    const test::CapturedRun r = run({"generate", good, bad, again, "--pin-stdin", "--token-library",
                                     test::SoftTokenDir::modulePath()},
                                    "12345678\n");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) {
        out.push_back(line);
    }
    ASSERT_EQ(out.size(), 3U) << r.out;
    EXPECT_EQ(out[0].rfind(good + "\t" + dir.path().string() + "/CLI0TEST-", 0), 0U) << out[0];
    EXPECT_EQ(out[1], bad + "\t-");
    EXPECT_EQ(out[2].rfind(again + "\t" + dir.path().string() + "/CLI0TEST-", 0), 0U) << out[2];
    EXPECT_NE(out[0], out[2]);
    // Both good forms of one minute made their requests: the second derived name moved on.
    EXPECT_EQ(r.err.find("Ключ с указанным именем уже существует."), std::string::npos) << r.err;

    const test::CapturedRun allGood = run({"generate", good, again, "--pin-stdin",
                                           "--token-library", test::SoftTokenDir::modulePath()},
                                          "12345678\n");
    EXPECT_EQ(allGood.exitCode, 0) << allGood.err;
}

// Runs a shell line with the built orvane-cli as $CLI, for the pipes a script would build.
test::ProcessResult shell(const std::string& line) {
    return test::runProcess(
        {"/bin/bash", "-c", "CLI='" + std::string(ORVANE_BUILD_DIR) + "/bin/orvane-cli'; " + line});
}

// A form built on the fly reaches the checks through a pipe, /dev/stdin or "-"; anything that
// never ends is refused after the bound, and a folder stays refused.
TEST_F(CliTest, FormsComeFromPipesAndStandardInputWithinTheBound) {
    const std::string form = formFile(organisation());
    for (const std::string& line :
         {"\"$CLI\" validate <(cat '" + form + "')", "cat '" + form + "' | \"$CLI\" validate -",
          "cat '" + form + "' | \"$CLI\" validate /dev/stdin",
          "\"$CLI\" validate - < '" + form + "'"}) {
        const test::ProcessResult r = shell(line);
        EXPECT_EQ(r.exitCode, 0) << line << "\n" << r.output;
        EXPECT_EQ(r.output, "") << line;
    }
    const test::ProcessResult broken = shell("echo '{\"colour\": 1}' | \"$CLI\" validate -");
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_EQ(broken.output, "orvane-cli: -: unknown key \"colour\"\n");

    const auto start = std::chrono::steady_clock::now();
    for (const std::string& line :
         {std::string("\"$CLI\" validate /dev/zero"), std::string("yes | \"$CLI\" validate -"),
          std::string("\"$CLI\" validate <(yes)")}) {
        const test::ProcessResult r = shell(line);
        EXPECT_EQ(r.exitCode, 2) << line;
        EXPECT_NE(r.output.find("is larger than 1 MiB"), std::string::npos) << line << r.output;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    const test::CapturedRun folder = run({"validate", dir.path().string()});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_EQ(folder.err, "orvane-cli: " + dir.path().string() + ": the form file " +
                              dir.path().string() + " is a folder\n");
}

TEST_F(CliTokenTest, TheLibraryMayBeAttachedWithEquals) {
    const std::string module = test::SoftTokenDir::modulePath();
    const test::CapturedRun spaced = run({"tokens", "--token-library", module});
    const test::CapturedRun attached = run({"tokens", "--token-library=" + module});
    ASSERT_EQ(spaced.exitCode, 0) << spaced.err;
    EXPECT_EQ(attached.exitCode, 0) << attached.err;
    EXPECT_EQ(attached.out, spaced.out);
    const test::CapturedRun empty = run({"tokens", "--token-library="});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "orvane-cli: --token-library needs a path\n");
    const test::CapturedRun pin = run({"generate", "form.json", "--pin-stdin=1"});
    EXPECT_EQ(pin.exitCode, 2);
    EXPECT_EQ(pin.err, "orvane-cli: --pin-stdin takes no value\n");

    // The token and the trace file are attached the same way; a trace that cannot be written
    // stops the command before it touches a token.
    const std::string trace = (dir.path() / "trace").string();
    const test::CapturedRun chosen =
        run({"tokens", "--token-library=" + module, "--trace=" + trace});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(chosen.out, spaced.out);
    EXPECT_NE(test::readFile(trace).find(" C_GetTokenInfo(0, ptr) = CKR_OK "), std::string::npos);
    const test::CapturedRun unwritable =
        run({"tokens", "--token-library=" + module, "--trace=" + dir.path().string()});
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_EQ(unwritable.err.rfind(
                  "orvane-cli: cannot write the trace file " + dir.path().string() + ": ", 0),
              0U)
        << unwritable.err;
    EXPECT_EQ(unwritable.out, "");
    const test::CapturedRun missingToken =
        run({"generate", "form.json", "--token-library=" + module, "--token=NOSUCH", "--no"});
    EXPECT_EQ(missingToken.err.find("unknown option"), std::string::npos) << missingToken.err;
}

TEST_F(CliTokenTest, GenerateTakesTheFormFromAPipeButThePinNeverFromTheFormsInput) {
    const std::string form =
        formFile(withField(organisation(), "outputDir", "\"" + dir.path().string() + "\""));
    const std::string module = test::SoftTokenDir::modulePath();
    const test::ProcessResult piped =
        shell("\"$CLI\" generate <(cat '" + form + "') --pin-stdin --token-library '" + module +
              "' <<< 12345678 2> /dev/null");
    EXPECT_EQ(piped.exitCode, 0) << piped.output;
    EXPECT_EQ(piped.output.rfind(dir.path().string() + "/CLI0TEST-", 0), 0u) << piped.output;

    for (const std::string path : {"-", "/dev/stdin"}) {
        const test::CapturedRun r =
            run({"generate", path, "--pin-stdin", "--token-library", module}, test::readFile(form));
        EXPECT_EQ(r.exitCode, 2) << path;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "orvane-cli: --pin-stdin cannot be used when the form comes from "
                         "standard input: the PIN would be read from the form; type it on the "
                         "terminal instead\n")
            << path;
    }
}

TEST_F(CliTokenTest, PinFailuresStopWithTheWindowsMessage) {
    const std::string form =
        formFile(withField(organisation(), "outputDir", "\"" + dir.path().string() + "\""));
    const test::CapturedRun wrong = run(generate(form), "00000000\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "Ошибка доступа к токену, возможно неправильный PIN.\n\n");
    EXPECT_EQ(wrong.out, "");

    // Neither --pin-stdin nor a terminal: the prompt counts as refused.
    const test::CapturedRun refused =
        run({"generate", form, "--token-library", test::SoftTokenDir::modulePath()}, "12345678\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Отмена ввода PIN.\n\n");
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".req") << entry.path();
    }
}

TEST_F(CliTokenTest, InstallPutsTheIssuedCertificateOfAGeneratedRequestOnTheToken) {
    const test::CapturedRun made =
        run(generate(formFile(
                withField(organisation(), "outputDir", "\"" + dir.path().string() + "\""))),
            "12345678\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto request =
        test::decodeRequestFile(test::readFile(made.out.substr(0, made.out.size() - 1)));
    const auto issued = test::TestCa().signRequest(request, {});
    ASSERT_TRUE(issued);
    const fs::path certificate = dir.path() / "issued.pem";
    std::ofstream(certificate, std::ios::binary) << test::pemOf(*issued);
    const auto install = [&](const std::string& file, const std::string& pin) {
        return run(
            {"install", file, "--pin-stdin", "--token-library", test::SoftTokenDir::modulePath()},
            pin);
    };

    const test::CapturedRun installed = install(certificate.string(), "12345678\n");
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_EQ(installed.err, "Готово.\n\n");
    EXPECT_EQ(installed.out, "");
    const test::ProcessResult listed =
        test::runProcess({"pkcs11-tool", "--module", test::SoftTokenDir::modulePath(),
                          "--list-objects", "--type", "cert"});
    EXPECT_NE(listed.output.find("label:      Certificate"), std::string::npos) << listed.output;

    struct Case {
        std::string file, pin, err;
    };
    const Case failures[] = {
        {certificate.string(), "00000000\n",
         "Ошибка в функции C_Login, код= 0xa0 (CKR_PIN_INCORRECT)\n\nГотово.\n\n"},
        // The wrong PIN before is told from the token's flags before the next one is read.
        {(dir.path() / "missing.cer").string(), "12345678\n",
         "Был введён неверный PIN: попыток осталось мало.\n"
         "Ошибка открытия файла сертификата.\n\nГотово.\n\n"},
        {made.out.substr(0, made.out.size() - 1), "12345678\n",
         "Ошибка получения контекста сертификата.\n\nГотово.\n\n"},
    };
    for (const Case& c : failures) {
        const test::CapturedRun r = install(c.file, c.pin);
        EXPECT_EQ(r.exitCode, 1) << c.file;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // Neither --pin-stdin nor a terminal: the prompt counts as refused.
    const test::CapturedRun refused =
        run({"install", certificate.string(), "--token-library", test::SoftTokenDir::modulePath()},
            "12345678\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "Отмена ввода PIN.\n\nГотово.\n\n");
}

// The software token's 2012 keys come and go with its version: those two fields only need to
// be a yes or a no.
std::string with2012Settled(std::string out) {
    static const std::regex answer("(sign-gost2012-(256|512))=(yes|no)");
    return std::regex_replace(out, answer, "$1=?");
}

TEST_F(CliTokenTest, TokensListsThePresentSlotsAndHowEachMakesRequests) {
    // The library the token was found through closes each line.
    const std::string library = "\t" + test::SoftTokenDir::modulePath() + "\n";
    const std::string ways =
        "\textension=yes\tsign-gost2001=yes\tsign-gost2012-256=?\tsign-gost2012-512=?" + library;
    const test::CapturedRun r =
        run({"tokens", "--token-library", test::SoftTokenDir::modulePath()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(with2012Settled(r.out), "0\tРабочий\tCLI0TEST00000001\tSoftware token" + ways);

    // A label is the token's to choose: its control characters reach the terminal escaped.
    token.initToken(1, "A\tB\x1b[2J", "12345678", "87654321", "CLI0TEST00000002");
    const test::CapturedRun escaped =
        run({"tokens", "--token-library", test::SoftTokenDir::modulePath()});
    EXPECT_EQ(with2012Settled(escaped.out),
              "0\tРабочий\tCLI0TEST00000001\tSoftware token" + ways +
                  "1\tA\\x09B\\x1b[2J\tCLI0TEST00000002\tSoftware token" + ways);

    // Without the token library's request function the token is still served through C_Sign.
    const test::ScopedEnv fault("SOFTTOKEN_FAULTS", "C_EX_GetFunctionListExtended=0x6");
    const test::CapturedRun signOnly =
        run({"tokens", "--token-library", test::SoftTokenDir::modulePath()});
    EXPECT_EQ(with2012Settled(signOnly.out),
              "0\tРабочий\tCLI0TEST00000001\tSoftware token\textension=no\tsign-gost2001=yes"
              "\tsign-gost2012-256=?\tsign-gost2012-512=?" +
                  library +
                  "1\tA\\x09B\\x1b[2J\tCLI0TEST00000002\tSoftware token\textension=no"
                  "\tsign-gost2001=yes\tsign-gost2012-256=?\tsign-gost2012-512=?" +
                  library);

    const test::CapturedRun missing =
        run({"tokens", "--token-library", "/nonexistent/libtoken.so"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "Ошибка загрузки библиотеки /nonexistent/libtoken.so\n\n");
}

// Runs orvane-cli on a pseudo-terminal, as a person at a terminal would: waits for the prompt,
// then types the answer. The screen is everything the terminal showed.
struct TerminalRun {
    int exitCode = -1;
    std::string screen;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& prompt,
                          const std::string& typed) {
    std::vector<std::string> argv = {std::string(ORVANE_BUILD_DIR) + "/bin/orvane-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (auto& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);

    TerminalRun run;
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    if (pid == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool typedYet = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!typedYet && run.screen.find(prompt) != std::string::npos) {
            EXPECT_EQ(write(terminal, typed.data(), typed.size()),
                      static_cast<ssize_t>(typed.size()));
            typedYet = true;
        }
        pollfd ready{terminal, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char buffer[1024];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) {
            break; // the program has gone and the terminal closed
        }
        run.screen.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(typedYet) << "no prompt \"" << prompt << "\" on: " << run.screen;
    kill(pid, SIGKILL); // harmless when it has ended; ends it when it hangs
    int status = 0;
    waitpid(pid, &status, 0);
    close(terminal);
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

TEST_F(CliTest, OnATerminalTheQuestionIsAskedAndAnswered) {
    const std::string form = formFile(withField(organisation(), "surname", R"("Ивaнов")"));
    const TerminalRun yes = runOnTerminal({"validate", form}, "[да/нет]: ", "да\n");
    EXPECT_EQ(yes.exitCode, 0) << yes.screen;
    EXPECT_NE(yes.screen.find("Продолжить?"), std::string::npos) << yes.screen;
    const TerminalRun no = runOnTerminal({"validate", form}, "[да/нет]: ", "n\n");
    EXPECT_EQ(no.exitCode, 1) << no.screen;
}

TEST_F(CliTokenTest, OnATerminalThePinIsReadWithoutEcho) {
    const std::string form =
        formFile(withField(organisation(), "outputDir", "\"" + dir.path().string() + "\""));
    const TerminalRun r =
        runOnTerminal({"generate", form, "--token-library", test::SoftTokenDir::modulePath()},
                      "PIN: ", "12345678\n");
    EXPECT_EQ(r.exitCode, 0) << r.screen;
    EXPECT_EQ(r.screen.find("12345678"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find(dir.path().string() + "/CLI0TEST-"), std::string::npos) << r.screen;
}

} // namespace
} // namespace orvane
