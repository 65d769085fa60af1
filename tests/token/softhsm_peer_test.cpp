// The binding, the token list and the key search against SoftHSM 2, an independent PKCS#11
// module: it has neither the vendor extension nor GOST keys, so the generator stops with the
// extension lookup's message.
#include "roads/generation_road.h"
#include "roads/token_list.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"
#include "token/key_search.h"
#include "token/token_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane {
namespace {

// Both PINs are 8 characters, and that length is passed literally as 8 to C_InitToken, C_Login and
// C_InitPIN, so a change must update those counts too.
constexpr const char* userPin = "12345678";
constexpr const char* soPin = "87654321";

// PKCS#11 token labels are fixed-width fields padded with blanks; resize pads shorter text with
// spaces and cuts longer text at width.
std::string blankPadded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// The PKCS#11 prototypes take non-const pointers, so const is cast away; the module only reads
// these strings.
CK_UTF8CHAR_PTR bytes(const char* text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text));
}

// A SoftHSM configuration in a fresh folder, with one initialised token.
class SoftHsm : public ::testing::Test {
protected:
    // Gives every test a fresh token store: a private configuration file in the temporary folder,
    // with SOFTHSM2_CONF pointing at it before the module is loaded.
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(SOFTHSM2_MODULE)) << "softhsm2 is not installed";
        std::filesystem::create_directory(dir.path() / "tokens");
        const auto conf = dir.path() / "softhsm2.conf";
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before SoftHSM reads the file.
        std::ofstream(conf) << "directories.tokendir = " << (dir.path() / "tokens").string()
                            << "\nobjectstore.backend = file\nlog.level = ERROR\n";
        setenv("SOFTHSM2_CONF", conf.c_str(), 1);

        // The token is set up first; a session helper started afterwards sees its new slot.
        {
            TokenSession module(SessionCleanup::afterSuccessOnly);
            ASSERT_EQ(module.start(SOFTHSM2_MODULE, TokenBinding::Tables::standard), std::nullopt);
            const std::string label = blankPadded("Orvane peer", 32);
            // Initialises slot 0 with the SO PIN and the 32-character padded label.
            ASSERT_EQ(module.functions().C_InitToken(0, bytes(soPin), 8, bytes(label.c_str())),
                      CKR_OK);
        }
        TokenSession session(SessionCleanup::afterSuccessOnly);
        ASSERT_EQ(session.open(SOFTHSM2_MODULE, TokenBinding::Tables::standard), std::nullopt);
        const CK_FUNCTION_LIST& f = session.functions();
        // The SO login is needed to set the user PIN; the logout leaves the tests to log in as the
        // user.
        ASSERT_EQ(f.C_Login(session.handle(), CKU_SO, bytes(soPin), 8), CKR_OK);
        ASSERT_EQ(f.C_InitPIN(session.handle(), bytes(userPin), 8), CKR_OK);
        ASSERT_EQ(f.C_Logout(session.handle()), CKR_OK);
    }
    // Unsets the variable so a later test in the same process does not reach this test's token
    // folder.
    void TearDown() override { unsetenv("SOFTHSM2_CONF"); }

    test::TempDir dir;
};

TEST_F(SoftHsm, ListsTheTokensInTheModulesOrder) {
    test::ScriptedInteraction ui;
    const auto tokens = listTokens(SOFTHSM2_MODULE, ui);
    ASSERT_TRUE(tokens);
    // The initialised token first, then the module's free slot.
    ASSERT_EQ(tokens->size(), 2U);
    EXPECT_EQ((*tokens)[0].label, "Orvane peer");
    EXPECT_EQ((*tokens)[0].model, "SoftHSM v2");
    EXPECT_EQ((*tokens)[0].serialNumber.size(), 16U);
    EXPECT_EQ((*tokens)[1].label, "");
    // No vendor request function, no GOST keys: no way to make a request.
    EXPECT_FALSE((*tokens)[0].vendorRequest);
    // One flag per key kind, and all three are false.
    EXPECT_EQ((*tokens)[0].signs, (std::array<bool, 3>{}));
    // No prompt or notice at all: listing needs no PIN.
    EXPECT_TRUE(ui.calls().empty());
}

TEST_F(SoftHsm, AModuleWithoutTheExtensionOrGostKeysStopsTheGeneratorBeforeThePin) {
    test::ScriptedInteraction ui;
    SubjectForm form;
    form.keyName = "key";
    form.outputDir = dir.path().string();
    // The default form with a zero time is enough, since the generator stops at the extension
    // lookup before it reads the PIN, and the single notice below confirms it.
    EXPECT_EQ(generateRequest(form, ui, SOFTHSM2_MODULE, std::tm{}), std::nullopt);
    EXPECT_EQ(ui.calls(),
              std::vector<std::string>{
                  "notice: Ошибка поиска C_EX_GetFunctionListExtended\nНоситель не поддерживает ни "
                  "расширение для создания запроса, ни создание ключей и подпись по ГОСТ."});
}

TEST_F(SoftHsm, FindsPublicKeysByLabelSuffix) {
    TokenSession session(SessionCleanup::afterSuccessOnly);
    ASSERT_EQ(session.open(SOFTHSM2_MODULE, TokenBinding::Tables::standard), std::nullopt);
    const CK_FUNCTION_LIST& f = session.functions();
    SecretText pin(userPin);
    ASSERT_EQ(session.login(pin), CKR_OK);
    // A successful login empties the SecretText it was given.
    EXPECT_TRUE(pin.empty()) << "the PIN outlived the login";

    // A public RSA key, and a data object whose label ends like it but is no key.
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    // A 128-byte filler modulus is enough for SoftHSM to store the object; it is never used in any
    // computation.
    std::vector<CK_BYTE> modulus(128, 0xC5);
    CK_BYTE exponent[] = {0x01, 0x00, 0x01};
    std::string publicLabel = "Иванов-1234567890-123456789";
    std::string dataLabel = "other-1234567890";
    CK_ATTRIBUTE publicKey[] = {{CKA_CLASS, &publicClass, sizeof publicClass},
                                {CKA_KEY_TYPE, &rsa, sizeof rsa},
                                {CKA_TOKEN, &yes, sizeof yes},
                                {CKA_LABEL, publicLabel.data(), publicLabel.size()},
                                {CKA_MODULUS, modulus.data(), modulus.size()},
                                {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                           {CKA_TOKEN, &yes, sizeof yes},
                           {CKA_LABEL, dataLabel.data(), dataLabel.size()}};
    CK_OBJECT_HANDLE handle = 0;
    ASSERT_EQ(f.C_CreateObject(session.handle(), publicKey, 6, &handle), CKR_OK);
    // The handle is overwritten; only the success of each creation matters.
    ASSERT_EQ(f.C_CreateObject(session.handle(), data, 3, &handle), CKR_OK);

    const auto search = [&](std::string_view suffix) {
        KeySearch found = findKeyByLabelSuffix(f, session.handle(), suffix);
        EXPECT_TRUE(found.failedCalls.empty()) << suffix;
        return found.label;
    };
    // A full suffix and an empty suffix both find the public key; the empty one does not return
    // the data object, because it is no key.
    EXPECT_EQ(search("1234567890-123456789"), publicLabel);
    EXPECT_EQ(search(""), publicLabel);
    // Matching is case-sensitive: a lower-case first letter finds nothing.
    EXPECT_EQ(search("иванов-1234567890-123456789"), std::nullopt);
    // "1234567890" ends only the data object's label, so no key is found.
    EXPECT_EQ(search("1234567890"), std::nullopt);
}

} // namespace
} // namespace orvane
