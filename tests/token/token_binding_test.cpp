#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"
#include "tests/token/token_test_support.h"
#include "token/generate_request.h"
#include "token/token_list.h"
#include "token/token_settings.h"

#include <cstdlib>
#include <gtest/gtest.h>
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
