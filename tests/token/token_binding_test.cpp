#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"
#include "tests/token/token_test_support.h"
#include "token/generate_request.h"
#include "token/request_content.h"
#include "token/token_list.h"
#include "token/token_settings.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

SubjectForm sampleForm(const std::string& outputDir) {
    SubjectForm form = test::sampleEntrepreneur();
    form.keyName = "2612122130-500100732259";
    form.outputDir = outputDir;
    return form;
}

TEST(TokenBinding, EachFailedLoadingStepIsToldInTheGeneratorsWordsAndNothingIsWritten) {
    const std::string missing = "/nonexistent/folder/libtoken.so";
    struct Case {
        std::string library;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {missing, "Ошибка загрузки библиотеки " + missing},
             {"", "Ошибка загрузки библиотеки "},
             {FAKE_TOKEN_NO_FUNCTION_LIST, "Ошибка поиска C_GetFunctionList"},
             {FAKE_TOKEN_FUNCTION_LIST_FAILS, "Ошибка выполнения C_GetFunctionList"},
             {FAKE_TOKEN_NO_EXTENSION, "Ошибка поиска C_EX_GetFunctionListExtended"},
             {FAKE_TOKEN_EXTENSION_FAILS, "Ошибка получения расширений"},
             {FAKE_TOKEN_EXTENSION_WITHOUT_CSR, "Ошибка получения расширений"},
         }) {
        test::TempDir out;
        test::ScriptedInteraction ui;
        const std::tm now{};
        EXPECT_EQ(generateRequest(sampleForm(out.path().string()), ui, c.library, now),
                  std::nullopt);
        EXPECT_EQ(ui.calls(), std::vector<std::string>{"notice: " + c.message}) << c.library;
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
    }
}

std::string hexOf(std::string_view bytes) {
    std::string out;
    char two[3];
    for (const char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        out += two;
    }
    return out;
}

TEST(TokenBinding, TheRoadHandsTheTokenExactlyTheseArguments) {
    test::TempDir out;
    test::TempDir recordDir;
    const std::string recordFile = (recordDir.path() / "record").string();
    const test::ScopedEnv record("FAKE_TOKEN_RECORD", recordFile);

    SubjectForm form = sampleForm(out.path().string());
    form.keyName = "Ключ-500100732259";
    test::ScriptedInteraction ui;
    ui.answerPin("12345678");
    const auto path = generateRequest(form, ui, RECORDING_TOKEN, test::localTime(2026, 1, 2, 3, 4));
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, out.path().string() + "/ABCDEFGH-2601020304.req");

    const std::string name = hexOf(form.keyName);
    const std::string keyTemplate =
        " 4 0x1:01 0x3:" + name + " 0x250:06072a850302022301 0x102:" + name + "\n";
    std::string expected = "C_Initialize null\n"
                           "C_GetSlotList 1 null\n"
                           "C_GetSlotList 1 list\n"
                           "C_OpenSession 7 0x6 null null\n"
                           "C_Login 11 1 12345678\n"
                           "C_FindObjectsInit 11 template 1 0x0:" +
                           hexOf(std::string_view("\x02\0\0\0\0\0\0\0", sizeof(CK_ULONG))) +
                           "\n"
                           "C_FindObjects 11 128\n"
                           "C_FindObjectsFinal 11\n"
                           "C_GetTokenInfo 7\n"
                           "C_GenerateKeyPair 11 0x1200 null 0\n"
                           "  public" +
                           keyTemplate + "  private" + keyTemplate +
                           "  separate labels yes\n"
                           "C_EX_CreateCSR 11 21 22\n";
    const auto subject = buildSubjectEntries(form);
    expected += "  subject " + std::to_string(subject.size()) + "\n";
    for (const auto& text : subject) {
        expected += "  " + text + "\n";
    }
    expected += "  attributes 0 null\n";
    const auto extensions = buildExtensionEntries(form);
    expected += "  extensions " + std::to_string(extensions.size()) + "\n";
    for (const auto& text : extensions) {
        expected += "  " + text + "\n";
    }
    expected += "C_Logout 11\n"
                "C_CloseSession 11\n"
                "C_Finalize null\n";
    EXPECT_EQ(test::readFile(recordFile), expected);

    // The module's 100 bytes 0, 1, ... 99 in Base64: 76 characters, CR LF, 60 characters.
    EXPECT_EQ(test::readFile(*path),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
              "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==");
}

TEST(TokenBinding, TheTokenListNeedsOnlyTheStandardTable) {
    const std::string missing = "/nonexistent/libtoken.so";
    struct Case {
        std::string library;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {missing, "Ошибка загрузки библиотеки " + missing},
             {FAKE_TOKEN_NO_FUNCTION_LIST, "Ошибка поиска C_GetFunctionList"},
             {FAKE_TOKEN_FUNCTION_LIST_FAILS, "Ошибка выполнения C_GetFunctionList"},
         }) {
        test::ScriptedInteraction ui;
        EXPECT_EQ(listTokens(c.library, ui), std::nullopt);
        EXPECT_EQ(ui.calls(), std::vector<std::string>{"notice: " + c.message}) << c.library;
    }
}

TEST(TokenSettings, CommandLineThenEnvironmentThenBuildDefault) {
    {
        const test::ScopedEnv env("ORVANE_TOKEN_LIBRARY", "/from/environment.so");
        EXPECT_EQ(resolveTokenLibrary(std::string("/from/option.so")), "/from/option.so");
        EXPECT_EQ(resolveTokenLibrary(std::nullopt), "/from/environment.so");
        EXPECT_EQ(resolveTokenLibrary(std::string()), "/from/environment.so");
    }
    {
        const test::ScopedEnv env("ORVANE_TOKEN_LIBRARY", "");
        EXPECT_EQ(resolveTokenLibrary(std::nullopt), BUILD_DEFAULT_TOKEN_LIBRARY);
    }
    const test::ScopedEnv env("ORVANE_TOKEN_LIBRARY", std::nullopt);
    EXPECT_EQ(resolveTokenLibrary(std::nullopt), BUILD_DEFAULT_TOKEN_LIBRARY);
    EXPECT_FALSE(std::string(BUILD_DEFAULT_TOKEN_LIBRARY).empty());
}

TEST(TokenSettings, OnlyTheProjectsOwnModuleCountsAsTheSoftwareToken) {
    EXPECT_FALSE(isSoftwareToken("/nonexistent/libsofttoken.so"));
    EXPECT_FALSE(isSoftwareToken(FAKE_TOKEN_NO_FUNCTION_LIST));
    // Loads, initialises and answers, but describes itself as another module.
    EXPECT_FALSE(isSoftwareToken(FAKE_TOKEN_NO_EXTENSION));
}

} // namespace
} // namespace orvane
