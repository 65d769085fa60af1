// The state folder's database: the conversion of the earlier JSON file, the PIN hash strength
// kept with each record, and a process killed in the middle of its changes.
#include "tests/softtoken/softtoken_test_support.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// Passed to posix_spawn so the probe inherits this process's environment, including the
// SOFTTOKEN_STOP value the crash test sets.
extern char** environ;

namespace orvane::test {
namespace {

namespace fs = std::filesystem;

// Written by the earlier format: token "Fixture token", user PIN 12345678, SO PIN 87654321,
// one GOST R 34.10-2001 pair labelled "fixture-key" (handles 1 and 2), one wrong user PIN try.
const fs::path fixtureFolder = fs::path(ORVANE_TESTDATA_DIR) / "softtoken/state-v1/state.json";
// The user PIN of the fixture state file.
constexpr const char* fixturePin = "12345678";

void writeFile(const fs::path& path, const std::string& text) {
    // Missing parent folders are created first. The stream is a temporary, so it is flushed and
    // closed at the end of the statement, and the file then holds exactly text.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The PIN is taken by value so that data() gives the mutable pointer C_Login takes.
CK_RV loginWith(const LoadedModule& p11, CK_SESSION_HANDLE session, std::string pin) {
    return p11->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()),
                        pin.size());
}

std::vector<CK_OBJECT_HANDLE> findClass(const LoadedModule& p11, CK_SESSION_HANDLE session,
                                        CK_OBJECT_CLASS objectClass) {
    CK_ATTRIBUTE wanted{CKA_CLASS, &objectClass, sizeof objectClass};
    // Room for 64 handles in a single C_FindObjects call, so any matches beyond that go
    // unreported.
    std::vector<CK_OBJECT_HANDLE> handles(64);
    CK_ULONG count = 0;
    EXPECT_EQ(p11->C_FindObjectsInit(session, &wanted, 1), CKR_OK);
    EXPECT_EQ(p11->C_FindObjects(session, handles.data(), handles.size(), &count), CKR_OK);
    EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
    handles.resize(count);
    return handles;
}

// The fresh folder holds only the earlier state.json. The first C_Initialize must convert it, move
// it aside unchanged, and serve the same token, PINs, keys and try counter from the database.
TEST(SoftTokenState, EarlierStateFileIsConvertedOnceAndKeptBeside) {
    SoftTokenDir dir;
    const std::string original = readFile(fixtureFolder);
    writeFile(fs::path(dir.path()) / "state.json", original);
    LoadedModule p11;
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "state.json"));
    EXPECT_EQ(readFile(fs::path(dir.path()) / "state.json.converted"), original);

    CK_TOKEN_INFO info{};
    ASSERT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
    // The label field is padded to 32 bytes, so only its first 13, the length of the fixture's
    // label, are compared. The serial fills the whole 16 bytes of its field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.label), 13), "Fixture token");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), 16),
              "0123456789ABCDEF");
    // The wrong try recorded in the file still counts.
    EXPECT_NE(info.flags & CKF_USER_PIN_COUNT_LOW, 0u);

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_EQ(
        p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
        CKR_OK);
    // The SO PIN offered as the user PIN must be refused, which shows the two PIN records were not
    // swapped.
    EXPECT_EQ(loginWith(p11, session, "87654321"), CKR_PIN_INCORRECT);
    ASSERT_EQ(loginWith(p11, session, fixturePin), CKR_OK);
    const auto publicKeys = findClass(p11, session, CKO_PUBLIC_KEY);
    const auto privateKeys = findClass(p11, session, CKO_PRIVATE_KEY);
    ASSERT_EQ(publicKeys.size(), 1u);
    ASSERT_EQ(privateKeys.size(), 1u);

    // The sealed key opens under the converted PIN record, and signs for its public key.
    Bytes hash(32, 0x3c);
    // A GOST R 34.10-2001 signature over a 256-bit curve takes a 32-byte hash and is 64 bytes
    // long. The hash here is only filler.
    Bytes signature(64);
    CK_ULONG length = signature.size();
    CK_MECHANISM mechanism{CKM_GOSTR3410, nullptr, 0};
    ASSERT_EQ(p11->C_SignInit(session, &mechanism, privateKeys[0]), CKR_OK);
    ASSERT_EQ(p11->C_Sign(session, hash.data(), hash.size(), signature.data(), &length), CKR_OK);
    ASSERT_EQ(p11->C_VerifyInit(session, &mechanism, publicKeys[0]), CKR_OK);
    EXPECT_EQ(p11->C_Verify(session, hash.data(), hash.size(), signature.data(), length), CKR_OK);

    // New objects take handles the file never gave out.
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE data[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}, {CKA_PRIVATE, &no, 1}};
    CK_OBJECT_HANDLE created = CK_INVALID_HANDLE;
    ASSERT_EQ(p11->C_CreateObject(session, data, 3, &created), CKR_OK);
    // Greater than both fixture handles shows the stored next-handle counter was carried over
    // rather than started again.
    EXPECT_GT(created, std::max(publicKeys[0], privateKeys[0]));

    // A second start reads the database only: the kept file is not converted again.
    ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    // The session is opened without a login, so only the data object, made with CKA_PRIVATE false,
    // and the public key can be seen. One of each means the kept file added no second copy.
    ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    EXPECT_EQ(findClass(p11, session, CKO_DATA).size(), 1u);
    EXPECT_EQ(findClass(p11, session, CKO_PUBLIC_KEY).size(), 1u);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

// Each case writes a damaged state.json into its own folder. C_Initialize must fail with
// CKR_DEVICE_ERROR, leave the file as it was and make no converted copy.
TEST(SoftTokenState, DamagedEarlierStateFileIsADeviceErrorAndNothingIsHalfWritten) {
    const std::string original = readFile(fixtureFolder);
    // Replaces the first occurrence of from in the fixture text. A fixture that lacks it fails the
    // expectation, and the text is then used unchanged.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = original;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The cut-short case breaks the JSON itself. The other cases keep the JSON well formed and
    // change a single value.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut short", original.substr(0, original.size() / 2)},
        {"unknown format", replaced("\"format\": 1", "\"format\": 7")},
        {"handle past the next one", replaced("\"nextHandle\": 3", "\"nextHandle\": 2")},
        {"class of the wrong size", replaced("\"0\": \"0200000000000000\"", "\"0\": \"02\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoftTokenDir dir;
        const fs::path legacy = fs::path(dir.path()) / "state.json";
        writeFile(legacy, c.text);
        LoadedModule p11;
        EXPECT_EQ(p11->C_Initialize(nullptr), CKR_DEVICE_ERROR);
        EXPECT_EQ(readFile(legacy), c.text);
        EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "state.json.converted"));
        // Nothing of the failed conversion stands in the way of a sound file.
        writeFile(legacy, original);
        // The failed C_Initialize left the module uninitialised, so the same LoadedModule may
        // initialise again. CKF_USER_PIN_INITIALIZED then shows the sound file's token was loaded.
        ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
        CK_TOKEN_INFO info{};
        ASSERT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
        EXPECT_NE(info.flags & CKF_USER_PIN_INITIALIZED, 0u);
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    }
}

// The hash strength is read at init for new records only; every record keeps its own, so a
// token made cheap for a benchmark still opens once the setting is gone.
TEST(SoftTokenState, PinRecordsKeepTheHashStrengthTheyWereMadeWith) {
    // Settings 1 and 2000 are stored as given. Zero, a non-number and a value too large all get
    // the default 50000 this test expects.
    const struct {
        const char* setting;
        const char* stored;
    } cases[] = {
        {"1", "1"}, {"2000", "2000"}, {"0", "50000"}, {"many", "50000"}, {"9999999999", "50000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SoftTokenDir dir;
        // Only initToken, which makes the PIN records, sees the setting. It is removed before the
        // module loads, so the logins that follow can work only through the count stored with each
        // record.
        setenv("SOFTTOKEN_PBKDF2_ITERATIONS", c.setting, 1);
        dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
        unsetenv("SOFTTOKEN_PBKDF2_ITERATIONS");
        // There are two rows, one per PIN record, each holding its stored count, so a setting of 1
        // expects "1\n1".
        EXPECT_EQ(stateQuery(dir.path(), "SELECT iterations FROM pins ORDER BY user"),
                  std::string(c.stored) + "\n" + c.stored);
        LoadedModule p11;
        ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
        CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
        ASSERT_EQ(
            p11->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session),
            CKR_OK);
        EXPECT_EQ(loginWith(p11, session, "wrong-pin"), CKR_PIN_INCORRECT);
        EXPECT_EQ(loginWith(p11, session, userPin), CKR_OK);
        // A PIN set without the setting gets the default strength.
        ASSERT_EQ(setPin(p11, session, userPin, "changed-pin"), CKR_OK);
        // user = 1 matches CKU_USER, the record C_SetPIN just replaced. Its count is the default,
        // whatever the folder was made with.
        EXPECT_EQ(stateQuery(dir.path(), "SELECT iterations FROM pins WHERE user = 1"), "50000");
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    }
}

// Every change is one transaction: a process killed at any moment leaves whole pairs only.
TEST(SoftTokenState, ProcessKilledWhileGeneratingLeavesASoundToken) {
    SoftTokenDir dir;
    dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
    // The probe makes pairs until the third is half written; there it stops and is killed.
    const fs::path stopped = fs::path(dir.path()) / "stopped";
    // The value names the stop point, the third pair, and the marker file that appears when the
    // probe halts there. ScopedEnv sets it in this process, and the spawned probe inherits it.
    const ScopedEnv stop("SOFTTOKEN_STOP", "add-half-written@3=" + stopped.string());
    std::string probe = SOFTTOKEN_PROBE;
    std::string module = SoftTokenDir::modulePath();
    std::string command = "fill";
    std::string pin = userPin;
    // The probe gets the module path, its fill command and the user PIN. The strings outlive the
    // posix_spawn call that reads them.
    char* argv[] = {probe.data(), module.data(), command.data(), pin.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, probe.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    // Polls every 10 ms for at most 6000 rounds, about 60 seconds. A child that exits on its own
    // before the marker appears fails the test at once.
    for (int waited = 0; !fs::exists(stopped) && waited < 6000; ++waited) {
        if (waitpid(child, &status, WNOHANG) == child) {
            FAIL() << "the probe ended by itself: " << status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(stopped)) << "the probe never reached the stop point";
    // SIGKILL gives the probe no chance to finish or roll back. The wait reaps it, and WIFSIGNALED
    // confirms it died by the signal rather than exiting.
    ASSERT_EQ(kill(child, SIGKILL), 0);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The next process to open the folder rolls back what the killed one left half done.
    LoadedModule p11;
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    // The check runs on the database the killed probe was writing to, after the new module has
    // opened it.
    EXPECT_EQ(stateQuery(dir.path(), "PRAGMA integrity_check"), "ok");
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    // A successful login shows the PIN records came through the kill intact.
    ASSERT_EQ(loginWith(p11, session, userPin), CKR_OK);
    // Classes 2 and 3 are CKO_PUBLIC_KEY and CKO_PRIVATE_KEY. Two of each means the first two
    // pairs survive whole and nothing of the third remains.
    EXPECT_EQ(stateQuery(dir.path(), "SELECT count(*) FROM objects WHERE class = 2"), "2");
    EXPECT_EQ(stateQuery(dir.path(), "SELECT count(*) FROM objects WHERE class = 3"), "2");
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

// Labels and ids read right after a search come from what the search read: they must agree with
// the object itself, follow a change and honour the login.
TEST_F(SoftTokenTest, NamesReadAfterASearchAgreeWithTheObject) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    // Makes an X.509 token certificate with the given privacy, label and id. The result is checked
    // with EXPECT, so a failure still returns a handle and the test goes on.
    const auto makeCertificate = [&](bool isPrivate, std::string label, std::string id) {
        CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE type = CKC_X_509;
        CK_BBOOL yes = CK_TRUE;
        CK_BBOOL privateFlag = isPrivate ? CK_TRUE : CK_FALSE;
        Bytes value = bytesOf("DER certificate bytes");
        CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                                     {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                                     {CKA_TOKEN, &yes, 1},
                                     {CKA_PRIVATE, &privateFlag, 1},
                                     {CKA_LABEL, label.data(), label.size()},
                                     {CKA_ID, id.data(), id.size()},
                                     {CKA_VALUE, value.data(), value.size()}};
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        EXPECT_EQ(p11->C_CreateObject(session, attributes, 7, &object), CKR_OK);
        return object;
    };
    const CK_OBJECT_HANDLE hidden = makeCertificate(true, "hidden", "1");
    // The data object created below carries neither a label nor an id, so reads of both must agree
    // even when nothing is stored.
    const CK_OBJECT_HANDLE shown = makeCertificate(false, "", "2");
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}};
    CK_OBJECT_HANDLE unnamed = 0;
    ASSERT_EQ(p11->C_CreateObject(session, data, 2, &unnamed), CKR_OK);
    // Reads one attribute into a 64-byte buffer, either alone or with CKA_CLASS after it. It
    // returns the return value with the text, or "unavailable" when the module marks the length
    // that way, so equal pairs mean both ways of reading agree.
    const auto read = [&](CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, bool withClass) {
        unsigned char value[64] = {};
        CK_OBJECT_CLASS objectClass = 0;
        CK_ATTRIBUTE query[] = {{type, value, sizeof value},
                                {CKA_CLASS, &objectClass, sizeof objectClass}};
        const CK_RV rv = p11->C_GetAttributeValue(session, object, query, withClass ? 2 : 1);
        return std::make_pair(
            rv, query[0].ulValueLen == CK_UNAVAILABLE_INFORMATION
                    ? std::string("unavailable")
                    : std::string(reinterpret_cast<char*>(value), query[0].ulValueLen));
    };
    // Every certificate and data object the searches find is checked both ways, whether it is
    // named or not.
    for (CK_OBJECT_CLASS objectClass : {CKO_CERTIFICATE, CKO_DATA}) {
        const auto found = find(session, {{CKA_CLASS, &objectClass, sizeof objectClass}});
        ASSERT_FALSE(found.empty());
        for (const CK_OBJECT_HANDLE object : found) {
            for (const CK_ATTRIBUTE_TYPE type : {CKA_LABEL, CKA_ID}) {
                // With CKA_CLASS beside it the whole object answers.
                EXPECT_EQ(read(object, type, false), read(object, type, true))
                    << object << " " << type;
            }
        }
    }
    EXPECT_EQ(read(hidden, CKA_LABEL, false).second, "hidden");
    // An empty label must read as CKR_OK with zero length, not as unavailable.
    EXPECT_EQ(read(shown, CKA_LABEL, false), std::make_pair(CK_RV{CKR_OK}, std::string()));

    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    // A search runs just before the rename, so the label read afterwards must be the new one and
    // not the one the search saw.
    find(session, {{CKA_CLASS, &certificate, sizeof certificate}});
    std::string newLabel = "renamed";
    CK_ATTRIBUTE rename{CKA_LABEL, newLabel.data(), newLabel.size()};
    ASSERT_EQ(p11->C_SetAttributeValue(session, shown, &rename, 1), CKR_OK);
    EXPECT_EQ(read(shown, CKA_LABEL, false).second, newLabel);
    // Another search, then a logout. The private certificate, and the data object made without
    // CKA_PRIVATE, must then give CKR_OBJECT_HANDLE_INVALID.
    find(session, {{CKA_CLASS, &certificate, sizeof certificate}});
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    EXPECT_EQ(read(hidden, CKA_LABEL, false).first, CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(read(unnamed, CKA_LABEL, false).first, CKR_OBJECT_HANDLE_INVALID);
}

// The admin tool lists a token whole, however many objects it holds.
TEST_F(SoftTokenTest, AdminToolListsEveryObjectOfALargeToken) {
    const CK_SESSION_HANDLE session = openSession();
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE data[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}, {CKA_PRIVATE, &no, 1}};
    // Each of the 1100 objects is a public data object, so no login is needed before creating
    // them.
    constexpr int objectCount = 1100;
    for (int i = 0; i < objectCount; ++i) {
        CK_OBJECT_HANDLE object = 0;
        ASSERT_EQ(p11->C_CreateObject(session, data, 3, &object), CKR_OK);
    }
    const ProcessResult listed = SoftTokenDir::runTool({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::size_t objects = 0;
    // Searches again from one past each match, so every occurrence is counted exactly once.
    for (std::size_t at = listed.output.find("  object: data"); at != std::string::npos;
         at = listed.output.find("  object: data", at + 1)) {
        ++objects;
    }
    EXPECT_EQ(objects, static_cast<std::size_t>(objectCount));
}

} // namespace
} // namespace orvane::test
