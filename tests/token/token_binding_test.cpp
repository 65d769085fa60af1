/*
 * Tests the generation road and the token list against fake PKCS#11 libraries: each loading
 * failure must give exactly one notice in the generator's words and leave the output folder empty.
 * RecordedRoad first makes a real request on the software token, then passes its bytes and public
 * value through environment variables to a recording library. That library returns them from its
 * vendor call and logs every call with its arguments to a file. The tests compare that file with
 * the expected sequence, key templates and cleanup, and also check library selection order and
 * recognition of the software token.
 */
#include "roads/generation_road.h"
#include "roads/token_library.h"
#include "roads/token_list.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_paths.h"
#include "tests/token/made_request.h"
#include "tests/token/token_test_support.h"
#include "token/request_content.h"

#include <algorithm>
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
    const std::string neither = "\nНоситель не поддерживает ни расширение для создания запроса, ни "
                                "создание ключей и подпись по ГОСТ.";
    // The three cases that append the neither-way text are the libraries that loaded and answered
    // but give no usable request extension, and with this module no GOST signing either.
    for (const Case& c : std::vector<Case>{
             {missing, "Ошибка загрузки библиотеки " + missing},
             {"", "Ошибка загрузки библиотеки "},
             {FAKE_TOKEN_NO_FUNCTION_LIST, "Ошибка поиска C_GetFunctionList"},
             {FAKE_TOKEN_FUNCTION_LIST_FAILS, "Ошибка выполнения C_GetFunctionList"},
             // Neither the extension nor GOST keys: the lookup's words, then what they mean.
             {FAKE_TOKEN_NO_EXTENSION, "Ошибка поиска C_EX_GetFunctionListExtended" + neither},
             {FAKE_TOKEN_EXTENSION_FAILS, "Ошибка получения расширений" + neither},
             {FAKE_TOKEN_EXTENSION_WITHOUT_CSR, "Ошибка получения расширений" + neither},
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

// Two lower-case hex digits per byte; the cast to unsigned char stops bytes above 0x7F (such as
// UTF-8 Cyrillic) from printing as sign-extended values, for example "Ab" gives "4162". The
// three-byte buffer holds two digits plus the terminating NUL.
std::string hexOf(std::string_view bytes) {
    std::string out;
    char two[3];
    for (const char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        out += two;
    }
    return out;
}

// A recording library that hands out a request the software token made: the real request for
// the form, or one spoiled on the way.
class RecordedRoad : public ::testing::Test {
protected:
    // The real request is made under the label "made", while form keeps its own key name, which is
    // the name the road later sends to the recording library.
    RecordedRoad() {
        softToken.initToken(0, "Maker", "12345678", "87654321", "0123456789ABCDEF");
        form = sampleForm(out.path().string());
        form.keyName = "Ключ-500100732259";
        SubjectForm made = form;
        made.keyName = "made";
        request = test::generatedRequest(made, test::SoftTokenDir::modulePath(), "12345678");
        // The request's own key value is what the recording library reports for the generated key,
        // so the road's key comparison passes on the unspoiled request.
        publicValue = test::requestPublicValue(request);
    }

    // Runs the road on the recording library, which returns these bytes and this key value.
    std::optional<std::string> run(const test::Bytes& given, const test::Bytes& value,
                                   test::ScriptedInteraction& ui) {
        test::writeBytes(recordDir.path() / "request", given);
        test::writeBytes(recordDir.path() / "value", value);
        // The old record is removed so each run, including each loop pass, is checked against only
        // its own calls.
        std::filesystem::remove(recordFile);
        const test::ScopedEnv record("FAKE_TOKEN_RECORD", recordFile);
        const test::ScopedEnv answer("FAKE_TOKEN_REQUEST", (recordDir.path() / "request").string());
        const test::ScopedEnv key("FAKE_TOKEN_PUBLIC_VALUE", (recordDir.path() / "value").string());
        // The queued PIN answers the road's single PIN prompt.
        ui.answerPin("12345678");
        return generateRequest(form, ui, RECORDING_TOKEN, test::localTime(2026, 1, 2, 3, 4));
    }

    test::SoftTokenDir softToken;
    test::TempDir out;
    test::TempDir recordDir;
    std::string recordFile = (recordDir.path() / "record").string();
    SubjectForm form;
    test::Bytes request;
    test::Bytes publicValue;
};

TEST_F(RecordedRoad, TheRoadHandsTheTokenExactlyTheseArguments) {
    test::ScriptedInteraction ui;
    const auto path = run(request, publicValue, ui);
    ASSERT_TRUE(path) << ui.notices().back();
    EXPECT_EQ(*path, out.path().string() + "/ABCDEFGH-2601020304.req");

    const std::string name = hexOf(form.keyName);
    // The leading count gives the number of attributes in the template; the label and the id both
    // carry the hex key name.
    const std::string keyTemplate =
        " 4 0x1:01 0x3:" + name + " 0x250:06072a850302022301 0x102:" + name + "\n";
    // The whole record is compared for equality, so any extra, missing or reordered call fails;
    // the handles 7, 11, 21 and 22 are the numbers the recording library hands out.
    std::string expected = "C_Initialize null\n"
                           "C_GetSlotList 1 null\n"
                           "C_GetSlotList 1 list\n"
                           "C_OpenSession 7 0x6 null null\n"
                           // which token the PIN prompt names
                           "C_GetTokenInfo 7\n"
                           "C_Login 11 1 12345678\n"
                           // The serial names the lock held from the name check on.
                           "C_GetTokenInfo 7\n"
                           "C_FindObjectsInit 11 template 1 0x0:" +
                           hexOf(std::string_view("\x02\0\0\0\0\0\0\0", sizeof(CK_ULONG))) +
                           "\n"
                           "C_FindObjects 11 128\n"
                           "C_FindObjectsFinal 11\n"
                           "C_GenerateKeyPair 11 0x1200 null 0\n"
                           "  public" +
                           keyTemplate + "  private" + keyTemplate +
                           "  separate labels yes\n"
                           // The generated key, read for the check of the request.
                           "C_GetAttributeValue 11 21 0x11 size\n"
                           "C_GetAttributeValue 11 21 0x11 value\n"
                           "C_GetAttributeValue 11 21 0x250 size\n"
                           "C_GetAttributeValue 11 21 0x250 value\n"
                           "C_GetAttributeValue 11 21 0x251 size\n"
                           "C_EX_CreateCSR 11 21 22\n";
    // The subject and extension lines come from the same builders the road uses, so this test
    // checks that they are passed through unchanged.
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
    // The saved file must decode to exactly the bytes the token returned.
    EXPECT_EQ(test::decodeRequestFile(test::readFile(*path)), request);
}

TEST_F(RecordedRoad, EachKeyKindHasItsMechanismAndTemplate) {
    const std::string name = hexOf(form.keyName);
    struct Case {
        KeyAlgorithm algorithm;
        std::string mechanism;
        std::string params; // CKA_GOSTR3410_PARAMS, CKA_KEY_TYPE, CKA_GOSTR3411_PARAMS
        std::string message;
    };
    const std::vector<Case> cases = {
        {KeyAlgorithm::gost2012_256, "0x1200",
         " 0x250:06072a850302022301 0x102:" + name +
             " 0x100:" + hexOf(std::string_view("\x30\0\0\0\0\0\0\0", sizeof(CK_KEY_TYPE))) +
             " 0x251:06082a85030701010202",
         "Запрос не прошёл проверку: алгоритм подписи 1.2.643.2.2.3 вместо 1.2.643.7.1.1.3.2."},
        {KeyAlgorithm::gost2012_512, "0xd4321005",
         " 0x250:06092a8503070102010201 0x102:" + name +
             " 0x100:" + hexOf(std::string_view("\x03\x10\x32\xd4\0\0\0\0", sizeof(CK_KEY_TYPE))) +
             " 0x251:06082a85030701010203",
         "Ошибка генерации запроса."},
    };
    for (const Case& c : cases) {
        form.keyAlgorithm = c.algorithm;
        test::ScriptedInteraction ui;
        // The recording token hands out a 2001 key and request: the road stops after the pair.
        EXPECT_EQ(run(request, publicValue, ui), std::nullopt);
        const std::string keyTemplate = " 6 0x1:01 0x3:" + name + c.params + "\n";
        // Only the key-generation lines are searched for, since the rest of the record is covered
        // by the test above.
        EXPECT_NE(test::readFile(recordFile)
                      .find("C_GenerateKeyPair 11 " + c.mechanism + " null 0\n  public" +
                            keyTemplate + "  private" + keyTemplate),
                  std::string::npos)
            << test::readFile(recordFile);
        EXPECT_EQ(ui.notices(), std::vector<std::string>{c.message});
    }
}

TEST_F(RecordedRoad, ARequestThatIsNotWhatWasAskedIsCaughtAndLeavesNothing) {
    SubjectForm other = form;
    other.keyName = "other";
    const test::Bytes foreign =
        test::generatedRequest(other, test::SoftTokenDir::modulePath(), "12345678");
    other.keyName = "no-locality";
    other.locality.clear();
    const test::Bytes shorter =
        test::generatedRequest(other, test::SoftTokenDir::modulePath(), "12345678");
    test::Bytes changed = request;
    // Flipping one bit ten bytes from the end lands inside the signature, so only the signature
    // check can fail.
    changed[changed.size() - 10] ^= 0x40; // inside the signature
    struct Case {
        std::string name;
        test::Bytes request;
        test::Bytes value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"changed byte", changed, publicValue, "подпись не сходится с открытым ключом запроса."},
        {"foreign key", foreign, publicValue,
         "открытый ключ в запросе не совпадает с созданным ключом."},
        {"missing entry", shorter, test::requestPublicValue(shorter),
         "в имени владельца запись 6 — 2.5.4.3 вместо 2.5.4.7."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedInteraction ui;
        EXPECT_EQ(run(c.request, c.value, ui), std::nullopt);
        EXPECT_EQ(ui.notices(),
                  std::vector<std::string>{"Запрос не прошёл проверку: " + c.message});
        EXPECT_TRUE(std::filesystem::is_empty(out.path()));
        const std::string record = test::readFile(recordFile);
        // After the vendor call, both generated objects must be destroyed before logout, so a
        // rejected request leaves no key behind on the token.
        const std::string tail = record.substr(record.find("C_EX_CreateCSR"));
        EXPECT_NE(tail.find("C_DestroyObject 11 22\nC_DestroyObject 11 21\nC_Logout 11\n"),
                  std::string::npos)
            << tail;
    }
}

// Only load failures of the standard table are listed here: listing reports them as the generator
// does, but does not need the extension.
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

TEST(TokenSettings, CommandLineThenEnvironmentThenTheRegisteredModules) {
    {
        const test::ScopedEnv env("ORVANE_TOKEN_LIBRARY", "/from/environment.so");
        // An explicit option wins over the environment, while a missing or empty option falls back
        // to the environment value alone.
        EXPECT_EQ(candidateLibraries(std::string("/from/option.so")),
                  std::vector<std::string>{"/from/option.so"});
        EXPECT_EQ(candidateLibraries(std::nullopt),
                  std::vector<std::string>{"/from/environment.so"});
        EXPECT_EQ(candidateLibraries(std::string()),
                  std::vector<std::string>{"/from/environment.so"});
    }
    // Without either, the development build's software token is among the candidates, once.
    for (const std::optional<std::string>& environment :
         {std::optional<std::string>(""), std::optional<std::string>()}) {
        const test::ScopedEnv env("ORVANE_TOKEN_LIBRARY", environment);
        const auto candidates = candidateLibraries(std::nullopt);
        EXPECT_EQ(std::count(candidates.begin(), candidates.end(), BUILD_DEFAULT_TOKEN_LIBRARY), 1)
            << ::testing::PrintToString(candidates);
    }
    // Guards the count check above against an empty default path.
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
