#include "tests/softtoken/softtoken_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <openssl/err.h>
#include <sstream>

namespace orvane::test {
namespace {

ProcessResult pkcs11Tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"pkcs11-tool", "--module", SoftTokenDir::modulePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

ProcessResult tool(const std::vector<std::string>& args) {
    return SoftTokenDir::runTool(args);
}

TEST(SoftTokenPeers, ModuleExportsOnlyTheTwoListGetters) {
    const ProcessResult result =
        runProcess({"nm", "-D", "--defined-only", SoftTokenDir::modulePath()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream lines(result.output);
    std::vector<std::string> symbols;
    std::string address;
    std::string kind;
    std::string name;
    while (lines >> address >> kind >> name) {
        symbols.push_back(name);
    }
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols,
              (std::vector<std::string>{"C_EX_GetFunctionListExtended", "C_GetFunctionList"}));
}

TEST(SoftTokenPeers, OpenScToolInitialisesListsLogsInAndGeneratesAGostPair) {
    SoftTokenDir dir;
    ProcessResult init = pkcs11Tool({"--slot", "0", "--init-token", "--init-pin", "--label",
                                     "Peer token", "--so-pin", soPinText, "--pin", userPin});
    ASSERT_EQ(init.exitCode, 0) << init.output;

    const ProcessResult slots = pkcs11Tool({"--list-slots"});
    ASSERT_EQ(slots.exitCode, 0) << slots.output;
    EXPECT_NE(slots.output.find("Orvane software token slot 0"), std::string::npos) << slots.output;
    EXPECT_NE(slots.output.find("token label        : Peer token"), std::string::npos);
    EXPECT_NE(slots.output.find("token manufacturer : Orvane"), std::string::npos);
    EXPECT_NE(slots.output.find("PIN initialized"), std::string::npos);

    const ProcessResult generated =
        pkcs11Tool({"--login", "--pin", userPin, "--keypairgen", "--key-type", "GOSTR3410-2001:A",
                    "--label", "peer-key", "--id", "0a0b"});
    ASSERT_EQ(generated.exitCode, 0) << generated.output;

    const ProcessResult objects = pkcs11Tool({"--login", "--pin", userPin, "--list-objects"});
    ASSERT_EQ(objects.exitCode, 0) << objects.output;
    EXPECT_NE(objects.output.find("Private Key Object; GOSTR3410"), std::string::npos)
        << objects.output;
    EXPECT_NE(objects.output.find("Public Key Object; GOSTR3410"), std::string::npos);
    EXPECT_NE(objects.output.find("PARAMS OID: 06072a850302022301"), std::string::npos);
    EXPECT_NE(objects.output.find("never extractable"), std::string::npos);

    // Without login the private key stays hidden; a wrong PIN is refused with its code.
    const ProcessResult anonymous = pkcs11Tool({"--list-objects"});
    ASSERT_EQ(anonymous.exitCode, 0) << anonymous.output;
    EXPECT_EQ(anonymous.output.find("Private Key Object"), std::string::npos);
    const ProcessResult wrong = pkcs11Tool({"--login", "--pin", "wrong-pin", "--list-objects"});
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_NE(wrong.output.find("CKR_PIN_INCORRECT"), std::string::npos) << wrong.output;

    const CapturedRun listed =
        runCaptured({SoftTokenDir::toolPath(), "list", "--pin-stdin"}, std::string(userPin) + "\n");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("object: private key, label \"peer-key\", id 0a0b"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("object: public key, label \"peer-key\", id 0a0b"),
              std::string::npos);

    // The module sees what the other program made.
    LoadedModule p11;
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    std::string label = "peer-key";
    CK_ATTRIBUTE wanted{CKA_LABEL, label.data(), label.size()};
    ASSERT_EQ(p11->C_FindObjectsInit(session, &wanted, 1), CKR_OK);
    CK_OBJECT_HANDLE found[4];
    CK_ULONG count = 0;
    ASSERT_EQ(p11->C_FindObjects(session, found, 4, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

TEST(SoftTokenPeers, AdminToolInitListsUnplugsAndResets) {
    SoftTokenDir dir;
    const ProcessResult help = tool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"init", "list", "unplug", "plug", "reset", "SOFTTOKEN_DIR",
                             "SOFTTOKEN_FAULTS", "SOFTTOKEN_TRACE"}) {
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(runCaptured({SoftTokenDir::toolPath(), "init", "--label", "x", "--pin-stdin",
                           "--serial", "TOO-SHORT"},
                          std::string(userPin) + "\n" + soPinText + "\n")
                  .exitCode,
              2);
    EXPECT_EQ(tool({"frobnicate"}).exitCode, 2);

    dir.initToken(3, "Listed", userPin, soPinText, "ABCDEF0123456789");
    const ProcessResult created = tool({"list"});
    ASSERT_EQ(created.exitCode, 0) << created.output;
    EXPECT_NE(created.output.find("slot 0: uninitialised token"), std::string::npos)
        << created.output;
    EXPECT_NE(created.output.find("slot 3: token \"Listed\", serial ABCDEF0123456789"),
              std::string::npos)
        << created.output;

    dir.unplug(3);
    EXPECT_NE(tool({"list"}).output.find("slot 3: no token"), std::string::npos);
    const CapturedRun refused = runCaptured(
        {SoftTokenDir::toolPath(), "init", "--slot", "3", "--label", "x", "--pin-stdin"},
        std::string(userPin) + "\n" + soPinText + "\n");
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_EQ(tool({"unplug", "--slot", "9"}).exitCode, 1);

    ASSERT_EQ(tool({"reset"}).exitCode, 0);
    const ProcessResult fresh = tool({"list"});
    EXPECT_NE(fresh.output.find("slot 0: uninitialised token"), std::string::npos);
    EXPECT_EQ(fresh.output.find("slot 3"), std::string::npos) << fresh.output;
}

// Every option's value may be attached with "=", as GNU tools take it; a flag takes none.
TEST(SoftTokenPeers, AdminToolTakesValuesAttachedWithEquals) {
    SoftTokenDir dir;
    const std::string pins = std::string(userPin) + "\n" + soPinText + "\n";
    const CapturedRun made =
        runCaptured({SoftTokenDir::toolPath(), "init", "--slot=2", "--label=A=B",
                     "--serial=ABCDEF0123456789", "--pin-stdin"},
                    pins);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_NE(tool({"list"}).output.find("slot 2: token \"A=B\", serial ABCDEF0123456789"),
              std::string::npos);
    ASSERT_EQ(tool({"unplug", "--slot=2"}).exitCode, 0);
    EXPECT_NE(tool({"list"}).output.find("slot 2: no token"), std::string::npos);
    const CapturedRun flag = runCaptured(
        {SoftTokenDir::toolPath(), "init", "--slot=1", "--label=x", "--pin-stdin=yes"}, pins);
    EXPECT_EQ(flag.exitCode, 2);
    EXPECT_NE(flag.err.find("--pin-stdin takes no value"), std::string::npos) << flag.err;
    EXPECT_EQ(tool({"plug", "--colour=red"}).exitCode, 2);
}

// The PINs reach init by standard input, by descriptors or (for old scripts) as arguments; the
// token then opens with the user PIN given. Malformed input stops the tool before the token.
TEST(SoftTokenPeers, AdminToolTakesThePinsEveryWayItDocuments) {
    const std::string tool = SoftTokenDir::toolPath();
    const std::string pins = std::string(userPin) + "\n" + soPinText + "\n";
    struct Case {
        const char* name;
        std::string command; // run by sh in the folder that holds user.pin and so.pin
        std::string input;
        int exitCode;
    };
    const std::vector<Case> cases{
        {"stdin", "'" + tool + "' init --label x --pin-stdin", pins, 0},
        {"descriptors",
         "'" + tool + "' init --label x --pin-fd 3 --so-pin-fd 4 3<user.pin 4<so.pin", "", 0},
        {"arguments",
         "'" + tool + "' init --label x --pin '" + userPin + "' --so-pin '" + soPinText + "'", "",
         0},
        {"one line only", "'" + tool + "' init --label x --pin-stdin", std::string(userPin) + "\n",
         2},
        {"two ways at once", "'" + tool + "' init --label x --pin-stdin --so-pin x", pins, 2},
        {"closed descriptor", "'" + tool + "' init --label x --pin-fd 7 --so-pin-fd 4 4<so.pin", "",
         1},
    };
    for (const Case& c : cases) {
        SoftTokenDir dir;
        TempDir files;
        std::ofstream(files.path() / "user.pin") << userPin << "\n";
        std::ofstream(files.path() / "so.pin") << soPinText;
        const CapturedRun init = runCaptured(
            {"sh", "-c", "cd '" + files.path().string() + "' && " + c.command}, c.input);
        EXPECT_EQ(init.exitCode, c.exitCode) << c.name << ": " << init.err;
        if (c.exitCode != 0) {
            EXPECT_NE(init.err.find("orvane-softtoken: "), std::string::npos) << c.name;
            continue;
        }
        LoadedModule p11;
        ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        std::string pin = userPin;
        EXPECT_EQ(p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                               pin.size()),
                  CKR_OK)
            << c.name;
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    }
}

TEST_F(SoftTokenTest, HostOpenSslErrorQueueIsLeftAsItWas) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const auto [publicKey, privateKey] = generatePair(session, "queue");
    ERR_clear_error();
    ERR_raise_data(ERR_LIB_USER, 42, "host's own error");
    const unsigned long hostError = ERR_peek_last_error();
    // Refused deep inside OpenSSL: the illegal character is found by its string encoder.
    Bytes request;
    EXPECT_EQ(createRequest(session, publicKey, privateKey, {"1.2.643.100.3", "NUMERICSTRING:12A"},
                            request),
              CKR_ARGUMENTS_BAD);
    EXPECT_EQ(ERR_peek_last_error(), hostError);
    ERR_get_error();
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Another process works on the same folder between this process's own changes: nothing of
// either is lost, and a token initialised anew elsewhere ends this process's sessions on it.
TEST_F(SoftTokenTest, ChangesOfOtherProcessesAreKeptAndSeen) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    generatePair(session, "mine-1");
    const ProcessResult other =
        pkcs11Tool({"--login", "--pin", userPin, "--keypairgen", "--key-type", "GOSTR3410-2001:A",
                    "--label", "theirs", "--id", "01"});
    ASSERT_EQ(other.exitCode, 0) << other.output;
    generatePair(session, "mine-2");
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    EXPECT_EQ(find(session, {{CKA_CLASS, &publicClass, sizeof publicClass}}).size(), 3u);

    dir.initToken(0, "Reinitialised", userPin, soPinText, tokenSerial);
    EXPECT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
    const CK_SESSION_HANDLE fresh = openSession();
    ASSERT_EQ(login(fresh), CKR_OK);
    EXPECT_TRUE(find(fresh, {}).empty());
}

} // namespace
} // namespace orvane::test
