// Tokens found through p11-kit's registry and chosen across libraries: SoftHSM 2 (no extension,
// no GOST keys) registered ahead of the software token with two tokens, the way a desktop with
// several token libraries looks.
#include "roads/generation_road.h"
#include "roads/install_road.h"
#include "roads/token_library.h"
#include "roads/token_list.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/softtoken_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"
#include "tests/token/token_test_support.h"
#include "token/token_session.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* userPin = "12345678";
constexpr const char* soPin = "87654321";
constexpr const char* firstSerial = "CHOICE0000000001";
constexpr const char* secondSerial = "CHOICE0000000002";
const fs::path systemModules = "/etc/pkcs11/modules";

// .module files in p11-kit's system folder, each with a name of this process's own; gone again
// when the registry goes, whatever the test did.
class Registry {
public:
    Registry() {
        std::error_code error;
        createdFolder_ = fs::create_directories(systemModules, error);
        writable_ = !error && ::access(systemModules.c_str(), W_OK) == 0;
    }
    ~Registry() {
        std::error_code error;
        for (const fs::path& file : files_) {
            fs::remove(file, error);
        }
        if (createdFolder_) {
            fs::remove(systemModules, error);
        }
    }
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    bool writable() const { return writable_; }
    // Registers path under a unique module name, which it returns; higher priorities come first.
    std::string add(const std::string& tag, const std::string& path, int priority,
                    const std::string& extra = "") {
        const std::string name = "orvane-test-" + std::to_string(::getpid()) + "-" + tag;
        const fs::path file = systemModules / (name + ".module");
        files_.push_back(file);
        std::ofstream(file) << "module: " << path << "\npriority: " << priority << "\n" << extra;
        return name;
    }

    void drop(const std::string& name) {
        std::error_code error;
        fs::remove(systemModules / (name + ".module"), error);
    }

private:
    std::vector<fs::path> files_;
    bool createdFolder_ = false;
    bool writable_ = false;
};

CK_UTF8CHAR_PTR bytes(const char* text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(text));
}

// The number of objects labelled name on the software token's index-th slot.
std::size_t keysOnSlot(std::size_t index, const std::string& name) {
    TokenSession session(SessionCleanup::afterSuccessOnly);
    if (session.start(test::SoftTokenDir::modulePath(), TokenBinding::Tables::standard) ||
        session.openSlot(index, CKF_SERIAL_SESSION)) {
        ADD_FAILURE() << "slot " << index << " cannot be opened";
        return 0;
    }
    const CK_FUNCTION_LIST& f = session.functions();
    std::string label = name;
    CK_ATTRIBUTE match{CKA_LABEL, label.data(), label.size()};
    std::size_t count = 0;
    if (f.C_FindObjectsInit(session.handle(), &match, 1) == CKR_OK) {
        CK_OBJECT_HANDLE found[8];
        CK_ULONG n = 0;
        while (f.C_FindObjects(session.handle(), found, 8, &n) == CKR_OK && n > 0) {
            count += n;
        }
        f.C_FindObjectsFinal(session.handle());
    }
    return count;
}

class TokenChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(SOFTHSM2_MODULE)) << "softhsm2 is not installed";
        // A copy of its own: p11-kit loads each file once, under whichever registration it
        // reads first, and the machine may register SoftHSM itself at another priority.
        fs::copy_file(SOFTHSM2_MODULE, hsmModule);
        if (!registry.writable()) {
            GTEST_SKIP() << "p11-kit's system folder " << systemModules << " is not writable";
        }
        fs::create_directory(hsmDir.path() / "tokens");
        const auto conf = hsmDir.path() / "softhsm2.conf";
        std::ofstream(conf) << "directories.tokendir = " << (hsmDir.path() / "tokens").string()
                            << "\nobjectstore.backend = file\nlog.level = ERROR\n";
        {
            TokenSession module(SessionCleanup::afterSuccessOnly);
            ASSERT_EQ(module.start(hsmModule, TokenBinding::Tables::standard), std::nullopt);
            std::string label = "Peer token";
            label.resize(32, ' ');
            ASSERT_EQ(module.functions().C_InitToken(0, bytes(soPin), 8, bytes(label.c_str())),
                      CKR_OK);
        }
        token.initToken(0, "Первый", userPin, soPin, firstSerial);
        token.initToken(1, "Второй", userPin, soPin, secondSerial);
        hsmName = registry.add("a-softhsm", hsmModule, 99);
        softName = registry.add("b-softtoken", test::SoftTokenDir::modulePath(), 98);
        // The trust module holds no keys: never a candidate, whatever its file.
        trustName = registry.add("c-trust", FAKE_TOKEN_NO_EXTENSION, 97, "trust-policy: yes\n");
    }

    // The candidates p11-kit gives, without any module this machine registers by itself.
    std::vector<std::string> candidates() const {
        std::vector<std::string> ours;
        for (const std::string& library : candidateLibraries(std::nullopt)) {
            if (library == hsmModule || library == test::SoftTokenDir::modulePath() ||
                library == FAKE_TOKEN_NO_EXTENSION) {
                ours.push_back(library);
            }
        }
        return ours;
    }

    Registry registry;
    test::TempDir hsmDir;
    const std::string hsmModule = (hsmDir.path() / "libsofthsm2.so").string();
    test::ScopedEnv hsmConf{"SOFTHSM2_CONF", (hsmDir.path() / "softhsm2.conf").string()};
    test::ScopedEnv noLibrary{"ORVANE_TOKEN_LIBRARY", std::nullopt};
    test::SoftTokenDir token;
    test::TempDir out;
    std::string hsmName, softName, trustName;
    std::tm now = test::localTime(2026, 12, 12, 21, 30);
};

TEST_F(TokenChoiceTest, RegisteredLibrariesAreFoundInTheirOrderWithoutTheTrustModule) {
    EXPECT_EQ(candidates(),
              (std::vector<std::string>{hsmModule, test::SoftTokenDir::modulePath()}));
    // A path or an unknown name is taken as it is.
    EXPECT_EQ(candidateLibraries(std::string("/some/libtoken.so")),
              std::vector<std::string>{"/some/libtoken.so"});
    EXPECT_EQ(libraryByName("no-such-module-" + softName), "no-such-module-" + softName);
}

TEST_F(TokenChoiceTest, TheListSpansTheLibrariesAndTellsWhichCanMakeARequest) {
    test::ScriptedInteraction ui;
    const auto tokens = listCandidateTokens(candidates(), ui);
    ASSERT_TRUE(tokens);
    std::vector<std::string> seen;
    for (const TokenSlotInfo& t : *tokens) {
        if (t.label.empty()) {
            continue; // SoftHSM's free slot
        }
        seen.push_back(t.label + "|" + t.library + "|" + (t.canMakeRequest() ? "able" : "unable") +
                       "|" + (t.softwareToken ? "software" : "other"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Peer token|" + hsmModule + "|unable|other",
                        "Первый|" + test::SoftTokenDir::modulePath() + "|able|software",
                        "Второй|" + test::SoftTokenDir::modulePath() + "|able|software",
                    }));
    EXPECT_TRUE(ui.calls().empty());
}

TEST_F(TokenChoiceTest, TheChoiceIsBySerialThenLabelElseTheFirstThatCanMakeARequest) {
    const std::string soft = test::SoftTokenDir::modulePath();
    struct Case {
        std::string wanted, library, token;
    };
    for (const Case& c : {
             Case{"", soft, firstSerial},
             Case{secondSerial, soft, secondSerial},
             Case{"Второй", soft, secondSerial},
         }) {
        test::ScriptedInteraction ui;
        const auto chosen = chooseToken(candidates(), c.wanted, ui);
        ASSERT_TRUE(chosen) << c.wanted;
        EXPECT_EQ(chosen->library, c.library) << c.wanted;
        EXPECT_EQ(chosen->token, c.token) << c.wanted;
        EXPECT_TRUE(ui.calls().empty());
    }
    test::ScriptedInteraction ui;
    EXPECT_EQ(chooseToken(candidates(), "NOSUCHTOKEN00000", ui), std::nullopt);
    EXPECT_EQ(ui.calls(), std::vector<std::string>{"notice: Не обнаружено ни одного токена"});
}

TEST_F(TokenChoiceTest, GenerationUsesTheChosenTokenNotTheFirstSlot) {
    test::ScriptedInteraction ui;
    const auto chosen = chooseToken(candidates(), "Второй", ui);
    ASSERT_TRUE(chosen);
    SubjectForm form = test::sampleOrganisation();
    form.keyName = "2612122130-7707083893-773601001";
    form.outputDir = out.path().string() + "/";
    ui.answerPin(userPin);
    const auto path = generateRequest(form, ui, *chosen, now);
    ASSERT_TRUE(path) << ::testing::PrintToString(ui.calls());
    // The file carries the chosen token's serial prefix.
    EXPECT_EQ(fs::path(*path).filename().string().rfind("CHOICE00-", 0), 0U) << *path;
    // The public key is seen without a login.
    EXPECT_EQ(keysOnSlot(0, form.keyName), 0U);
    EXPECT_EQ(keysOnSlot(1, form.keyName), 1U);
}

// Through p11-kit's proxy (the library itself, which p11-kit-proxy.so links to) the software
// token still says what it is, and without the vendor's table it is served through C_Sign.
TEST_F(TokenChoiceTest, ThroughP11KitsProxyTheSoftwareTokenIsKnownAndStillMakesRequests) {
    const std::string proxy = "libp11-kit.so.0";
    // The proxy serves trust modules too: this test's stand-in goes, one of a test running
    // beside it may stay.
    registry.drop(trustName);
    test::ScriptedInteraction ui;
    const auto tokens = listCandidateTokens({proxy}, ui);
    ASSERT_TRUE(tokens) << ::testing::PrintToString(ui.calls());
    const TokenSlotInfo* second = findListedToken(*tokens, secondSerial);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->softwareToken);
    EXPECT_FALSE(second->vendorRequest);
    EXPECT_TRUE(second->canMakeRequest());
    const TokenSlotInfo* peer = findListedToken(*tokens, "Peer token");
    ASSERT_NE(peer, nullptr);
    EXPECT_FALSE(peer->softwareToken);
    EXPECT_FALSE(peer->canMakeRequest());

    SubjectForm form = test::sampleOrganisation();
    form.keyName = "2612122130-7707083893-773601001";
    form.outputDir = out.path().string() + "/";
    test::ScriptedInteraction generation;
    generation.answerPin(userPin);
    const auto path = generateRequest(form, generation, TokenChoice(proxy, secondSerial), now);
    ASSERT_TRUE(path) << ::testing::PrintToString(generation.calls());
    EXPECT_EQ(keysOnSlot(1, form.keyName), 1U);
}

TEST_F(TokenChoiceTest, AChosenTokenThatIsGoneStopsEveryRoadWithTheNoTokenMessage) {
    test::ScriptedInteraction chooser;
    const auto chosen = chooseToken(candidates(), secondSerial, chooser);
    ASSERT_TRUE(chosen);
    token.unplug(1);

    SubjectForm form = test::sampleOrganisation();
    form.keyName = "2612122130-7707083893-773601001";
    form.outputDir = out.path().string() + "/";
    test::ScriptedInteraction generation;
    EXPECT_EQ(generateRequest(form, generation, *chosen, now), std::nullopt);
    EXPECT_EQ(generation.calls(),
              std::vector<std::string>{"notice: Не обнаружено ни одного токена"});

    test::ScriptedInteraction installation;
    EXPECT_FALSE(installCertificateOnToken(installation, *chosen));
    EXPECT_EQ(installation.calls(), (std::vector<std::string>{
                                        "notice: Не обнаружено ни одного токена",
                                        "notice: Готово.",
                                    }));
}

} // namespace
} // namespace orvane
