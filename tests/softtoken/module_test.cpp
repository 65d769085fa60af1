#include "tests/softtoken/softtoken_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_helpers.h"
#include "tests/support/test_paths.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <p11-kit/pkcs11x.h>
#include <sstream>
#include <sys/stat.h>

namespace orvane::test {
namespace {

std::string field(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(SoftTokenLifecycle, CallsBeforeInitializeAndTwiceInitializeFollowTheStandard) {
    SoftTokenDir dir;
    LoadedModule p11;
    CK_INFO info{};
    EXPECT_EQ(p11->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(p11->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    int reserved = 0;
    EXPECT_EQ(p11->C_Finalize(&reserved), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(p11->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST(SoftTokenLifecycle, FreshFolderHasOneSlotWithAnUninitialisedToken) {
    SoftTokenDir dir;
    LoadedModule p11;
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    CK_ULONG count = 0;
    ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    CK_SLOT_ID slot = 99;
    ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, &slot, &count), CKR_OK);
    EXPECT_EQ(slot, 0u);
    CK_TOKEN_INFO info{};
    ASSERT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
    EXPECT_EQ(info.flags & CKF_TOKEN_INITIALIZED, 0u);
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              CKR_TOKEN_NOT_RECOGNIZED);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
}

TEST(SoftTokenLifecycle, CorruptStateIsADeviceErrorNotACrash) {
    SoftTokenDir dir;
    dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
    std::ofstream(dir.path() + "/state.db", std::ios::trunc) << "no database but text";
    LoadedModule p11;
    EXPECT_EQ(p11->C_Initialize(nullptr), CKR_DEVICE_ERROR);
    EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
}

// Only a missing state file is a fresh token: an emptied file or a damaged page is damage, told
// at once, and nothing is written over it.
TEST(SoftTokenLifecycle, DamagedStateIsADeviceErrorNeverAFreshToken) {
    const auto damaged = [](const std::function<void(const std::string&)>& damage) {
        SoftTokenDir dir;
        dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
        const std::string path = dir.path() + "/state.db";
        damage(path);
        const std::string before = readFile(path);
        LoadedModule p11;
        EXPECT_EQ(p11->C_Initialize(nullptr), CKR_DEVICE_ERROR);
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
        EXPECT_EQ(readFile(path), before);
    };
    damaged([](const std::string& path) { std::ofstream(path, std::ios::trunc); });
    damaged([](const std::string& path) {
        const std::string folder = path.substr(0, path.rfind('/'));
        const long pageSize = std::stol(stateQuery(folder, "PRAGMA page_size"));
        const long root = std::stol(stateQuery(
            folder, "SELECT rootpage FROM sqlite_master WHERE name = 'objects_by_label'"));
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((root - 1) * pageSize);
        file << std::string(static_cast<std::size_t>(pageSize), '\x5a');
    });
}

// The open looks at the roots of the object trees only; a damaged page deeper in them is told by
// the call that reaches it, never passed over, and a later open does not take the file for new.
TEST_F(SoftTokenTest, ADamagedPageDeepInTheObjectsIsToldByTheCallThatReachesIt) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    for (int pair = 0; pair < 24; ++pair) {
        generatePair(session, "key-" + std::to_string(pair));
    }
    ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    const std::string path = dir.path() + "/state.db";
    const std::string leaves = "FROM dbstat WHERE name = 'objects' AND pagetype = 'leaf'";
    ASSERT_GT(std::stol(stateQuery(dir.path(), "SELECT count(*) " + leaves)), 1);
    const long page = std::stol(stateQuery(dir.path(), "SELECT max(pageno) " + leaves));
    const long pageSize = std::stol(stateQuery(dir.path(), "PRAGMA page_size"));
    const std::string damage(static_cast<std::size_t>(pageSize), '\x5a');
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((page - 1) * pageSize);
        file << damage;
    }

    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    const CK_SESSION_HANDLE again = openSession();
    ASSERT_EQ(login(again), CKR_OK);
    // The search itself or the read of an object behind the damage fails; nothing answers less.
    int refused = 0;
    const auto told = [&refused](CK_RV rv) {
        EXPECT_TRUE(rv == CKR_OK || rv == CKR_DEVICE_ERROR) << rv;
        refused += rv == CKR_DEVICE_ERROR ? 1 : 0;
        return rv == CKR_OK;
    };
    if (told(p11->C_FindObjectsInit(again, nullptr, 0))) {
        std::vector<CK_OBJECT_HANDLE> found(100);
        CK_ULONG count = 0;
        ASSERT_EQ(p11->C_FindObjects(again, found.data(), 100, &count), CKR_OK);
        ASSERT_EQ(p11->C_FindObjectsFinal(again), CKR_OK);
        EXPECT_EQ(count, 48u);
        for (CK_ULONG i = 0; i < count; ++i) {
            CK_ATTRIBUTE value{CKA_GOSTR3410_PARAMS, nullptr, 0};
            told(p11->C_GetAttributeValue(again, found[i], &value, 1));
        }
    }
    EXPECT_GT(refused, 0);
    ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(readFile(path).substr(static_cast<std::size_t>((page - 1) * pageSize), damage.size()),
              damage);
}

// Processes that find the folder empty at once agree on the one token one of them made.
TEST(SoftTokenLifecycle, ProcessesOpeningAFreshFolderTogetherAllSucceed) {
    SoftTokenDir dir;
    const ProcessResult together = runProcess(
        {"/bin/bash", "-c",
         "for i in 1 2 3 4 5 6; do '" + SoftTokenDir::toolPath() +
             "' list > /dev/null 2>&1 & done; failed=0; for job in $(jobs -p); do wait $job || "
             "failed=1; done; exit $failed"});
    EXPECT_EQ(together.exitCode, 0) << together.output;
    EXPECT_EQ(stateQuery(dir.path(), "SELECT count(*) FROM tokens"), "1");
}

TEST_F(SoftTokenTest, InfoNamesTheModuleAndTheToken) {
    CK_INFO info{};
    ASSERT_EQ(p11->C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(field(info.manufacturerID, 32), "Orvane" + std::string(26, ' '));
    EXPECT_EQ(field(info.libraryDescription, 32), "Orvane software token" + std::string(11, ' '));
    CK_TOKEN_INFO token{};
    ASSERT_EQ(p11->C_GetTokenInfo(0, &token), CKR_OK);
    EXPECT_EQ(field(token.label, 32), "Test token" + std::string(22, ' '));
    EXPECT_EQ(field(token.manufacturerID, 32), "Orvane" + std::string(26, ' '));
    EXPECT_EQ(field(token.model, 16), "Software token  ");
    EXPECT_EQ(field(token.serialNumber, 16), tokenSerial);
    EXPECT_EQ(token.flags & (CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED),
              CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED | CKF_LOGIN_REQUIRED);
    EXPECT_EQ(p11->C_GetTokenInfo(7, &token), CKR_SLOT_ID_INVALID);
}

// A caller's mistakes come back as codes; none of them may take the host process down.
TEST_F(SoftTokenTest, NullAndUnknownArgumentsAreRefused) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    CK_MECHANISM generate{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE handle = 0;
    CK_ULONG count = 0;
    CK_BYTE_PTR request = nullptr;
    CK_CHAR_PTR nullText[] = {nullptr, nullptr};
    const std::vector<std::pair<const char*, CK_RV>> outcomes = {
        {"C_GetInfo", p11->C_GetInfo(nullptr)},
        {"C_GetSlotList", p11->C_GetSlotList(CK_TRUE, nullptr, nullptr)},
        {"C_GetTokenInfo", p11->C_GetTokenInfo(0, nullptr)},
        {"C_OpenSession", p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, nullptr)},
        {"C_Login", p11->C_Login(session, CKU_USER, nullptr, 5)},
        {"C_FindObjects", p11->C_FindObjects(session, nullptr, 1, nullptr)},
        {"C_GenerateKeyPair",
         p11->C_GenerateKeyPair(session, &generate, nullptr, 0, nullptr, 0, nullptr, &handle)},
        {"C_SignInit", p11->C_SignInit(session, nullptr, 1)},
        {"C_DigestInit", p11->C_DigestInit(session, nullptr)},
        {"C_CreateObject", p11->C_CreateObject(session, nullptr, 3, &handle)},
        {"C_GetAttributeValue", p11->C_GetAttributeValue(session, 1, nullptr, 1)},
        {"C_EX_CreateCSR request",
         p11.extended()->C_EX_CreateCSR(session, 1, nullptr, 0, nullptr, &count, 2, nullptr, 0,
                                        nullptr, 0)},
        {"C_EX_CreateCSR subject",
         p11.extended()->C_EX_CreateCSR(session, 1, nullText, 2, &request, &count, 2, nullptr, 0,
                                        nullptr, 0)},
        {"C_EX_FreeBuffer", p11.extended()->C_EX_FreeBuffer(reinterpret_cast<CK_BYTE_PTR>(&count))},
    };
    for (const auto& [function, rv] : outcomes) {
        EXPECT_EQ(rv, CKR_ARGUMENTS_BAD) << function;
    }
    CK_SESSION_INFO info{};
    EXPECT_EQ(p11->C_GetSessionInfo(0xbad, &info), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(p11->C_EncryptInit(session, nullptr, 0), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(request, nullptr);
}

TEST_F(SoftTokenTest, MechanismsAreTheGostOnes) {
    CK_ULONG count = 0;
    ASSERT_EQ(p11->C_GetMechanismList(0, nullptr, &count), CKR_OK);
    std::vector<CK_MECHANISM_TYPE> types(count);
    ASSERT_EQ(p11->C_GetMechanismList(0, types.data(), &count), CKR_OK);
    EXPECT_EQ(types, (std::vector<CK_MECHANISM_TYPE>{
                         CKM_GOSTR3410_KEY_PAIR_GEN, CKM_GOSTR3410, CKM_GOSTR3410_WITH_GOSTR3411,
                         CKM_GOSTR3411, CKM_GOSTR3410_WITH_GOSTR3411_2012_256,
                         CKM_GOSTR3410_512_KEY_PAIR_GEN, CKM_GOSTR3410_512,
                         CKM_GOSTR3410_WITH_GOSTR3411_2012_512}));
    CK_MECHANISM_INFO info{};
    ASSERT_EQ(p11->C_GetMechanismInfo(0, CKM_GOSTR3410_KEY_PAIR_GEN, &info), CKR_OK);
    EXPECT_NE(info.flags & CKF_GENERATE_KEY_PAIR, 0u);
    ASSERT_EQ(p11->C_GetMechanismInfo(0, CKM_GOSTR3410_WITH_GOSTR3411, &info), CKR_OK);
    EXPECT_EQ(info.flags & (CKF_SIGN | CKF_VERIFY), CKF_SIGN | CKF_VERIFY);
    ASSERT_EQ(p11->C_GetMechanismInfo(0, CKM_GOSTR3410_512, &info), CKR_OK);
    EXPECT_EQ(info.ulMaxKeySize, 512u);
    EXPECT_EQ(p11->C_GetMechanismInfo(0, CKM_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
}

TEST_F(SoftTokenTest, InitTokenNeedsTheSoPinAndNoOpenSession) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    generatePair(session, "goes-away");
    std::string label(32, ' ');
    label.replace(0, 7, "Renamed");
    std::string soPin = soPinText;
    std::string wrong = "wrong-so-pin";
    auto* labelBytes = reinterpret_cast<CK_UTF8CHAR_PTR>(label.data());
    EXPECT_EQ(p11->C_InitToken(0, reinterpret_cast<CK_UTF8CHAR_PTR>(soPin.data()), soPin.size(),
                               labelBytes),
              CKR_SESSION_EXISTS);
    ASSERT_EQ(p11->C_CloseSession(session), CKR_OK);
    EXPECT_EQ(p11->C_InitToken(0, reinterpret_cast<CK_UTF8CHAR_PTR>(wrong.data()), wrong.size(),
                               labelBytes),
              CKR_PIN_INCORRECT);
    ASSERT_EQ(p11->C_InitToken(0, reinterpret_cast<CK_UTF8CHAR_PTR>(soPin.data()), soPin.size(),
                               labelBytes),
              CKR_OK);
    CK_TOKEN_INFO info{};
    ASSERT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
    EXPECT_EQ(field(info.label, 32), label);
    EXPECT_EQ(field(info.serialNumber, 16), tokenSerial);
    EXPECT_EQ(info.flags & CKF_USER_PIN_INITIALIZED, 0u);
    const CK_SESSION_HANDLE again = openSession();
    EXPECT_EQ(login(again), CKR_USER_PIN_NOT_INITIALIZED);
    ASSERT_EQ(login(again, soPinText, CKU_SO), CKR_OK);
    EXPECT_TRUE(find(again, {}).empty());
}

TEST_F(SoftTokenTest, SessionObjectsEndWithTheirSession) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const CK_SESSION_HANDLE other = openSession();
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL no = CK_FALSE;
    Bytes value = bytesOf("kept in memory only");
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                           {CKA_TOKEN, &no, 1},
                           {CKA_VALUE, value.data(), value.size()}};
    CK_OBJECT_HANDLE object = 0;
    ASSERT_EQ(p11->C_CreateObject(session, data, 3, &object), CKR_OK);
    EXPECT_EQ(find(other, {}), std::vector<CK_OBJECT_HANDLE>{object});
    EXPECT_EQ(attribute(other, object, CKA_VALUE), value);
    ASSERT_EQ(p11->C_CloseSession(session), CKR_OK);
    EXPECT_TRUE(find(other, {}).empty());
    EXPECT_EQ(readFile(dir.path() + "/state.db").find("kept in memory only"), std::string::npos);
}

TEST_F(SoftTokenTest, SlotListHonoursPresenceAndTheSizeQuery) {
    dir.initToken(2, "Second", userPin, soPinText, "FEDCBA9876543210");
    dir.unplug(0);
    CK_ULONG count = 0;
    ASSERT_EQ(p11->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    ASSERT_EQ(count, 1u);
    CK_SLOT_ID slots[2] = {};
    count = 0;
    EXPECT_EQ(p11->C_GetSlotList(CK_FALSE, slots, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(p11->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    EXPECT_EQ(slots[0], 2u);
    CK_TOKEN_INFO info{};
    EXPECT_EQ(p11->C_GetTokenInfo(0, &info), CKR_TOKEN_NOT_PRESENT);
    CK_SLOT_INFO slotInfo{};
    ASSERT_EQ(p11->C_GetSlotInfo(0, &slotInfo), CKR_OK);
    EXPECT_EQ(slotInfo.flags & CKF_TOKEN_PRESENT, 0u);
    dir.plug(0);
    ASSERT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
}

TEST_F(SoftTokenTest, SessionsNeedTheSerialFlagAndValidHandles) {
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(p11->C_OpenSession(0, CKF_RW_SESSION, nullptr, nullptr, &session),
              CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    session = openSession(CKF_SERIAL_SESSION);
    CK_SESSION_INFO info{};
    ASSERT_EQ(p11->C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION);
    EXPECT_EQ(p11->C_CloseSession(session), CKR_OK);
    EXPECT_EQ(p11->C_CloseSession(session), CKR_SESSION_HANDLE_INVALID);
    const CK_SESSION_HANDLE a = openSession();
    const CK_SESSION_HANDLE b = openSession();
    EXPECT_EQ(p11->C_CloseAllSessions(0), CKR_OK);
    EXPECT_EQ(p11->C_GetSessionInfo(a, &info), CKR_SESSION_HANDLE_INVALID);
    EXPECT_EQ(p11->C_GetSessionInfo(b, &info), CKR_SESSION_HANDLE_INVALID);
}

TEST_F(SoftTokenTest, LoginFollowsTheStandardReturnCodes) {
    const CK_SESSION_HANDLE session = openSession();
    EXPECT_EQ(p11->C_Logout(session), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(login(session, "wrong-pin"), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(session, userPin, 7), CKR_USER_TYPE_INVALID);
    ASSERT_EQ(login(session), CKR_OK);
    CK_SESSION_INFO info{};
    ASSERT_EQ(p11->C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
    EXPECT_EQ(login(session), CKR_USER_ALREADY_LOGGED_IN);
    EXPECT_EQ(login(session, soPinText, CKU_SO), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    EXPECT_EQ(p11->C_Logout(session), CKR_OK);

    const CK_SESSION_HANDLE readOnly = openSession(CKF_SERIAL_SESSION);
    EXPECT_EQ(login(session, soPinText, CKU_SO), CKR_SESSION_READ_ONLY_EXISTS);
    ASSERT_EQ(p11->C_CloseSession(readOnly), CKR_OK);
    ASSERT_EQ(login(session, soPinText, CKU_SO), CKR_OK);
    ASSERT_EQ(p11->C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_SO_FUNCTIONS);
    CK_SESSION_HANDLE another = 0;
    EXPECT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &another),
              CKR_SESSION_READ_WRITE_SO_EXISTS);
}

TEST_F(SoftTokenTest, TenWrongPinsLockUntilTheSoSetsANewOne) {
    const CK_SESSION_HANDLE session = openSession();
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(login(session, "wrong-pin"), CKR_PIN_INCORRECT);
    }
    CK_TOKEN_INFO info{};
    ASSERT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
    EXPECT_NE(info.flags & CKF_USER_PIN_FINAL_TRY, 0u);
    ASSERT_EQ(login(session, "wrong-pin"), CKR_PIN_INCORRECT);
    // Locked: even the right PIN is refused, and a restart does not forget it.
    EXPECT_EQ(login(session), CKR_PIN_LOCKED);
    restart();
    const CK_SESSION_HANDLE again = openSession();
    EXPECT_EQ(login(again), CKR_PIN_LOCKED);
    ASSERT_EQ(p11->C_GetTokenInfo(0, &info), CKR_OK);
    EXPECT_NE(info.flags & CKF_USER_PIN_LOCKED, 0u);

    ASSERT_EQ(login(again, soPinText, CKU_SO), CKR_OK);
    std::string newPin = "new-user-pin";
    ASSERT_EQ(
        p11->C_InitPIN(again, reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()), newPin.size()),
        CKR_OK);
    ASSERT_EQ(p11->C_Logout(again), CKR_OK);
    EXPECT_EQ(login(again), CKR_PIN_INCORRECT);
    EXPECT_EQ(login(again, newPin), CKR_OK);
}

TEST_F(SoftTokenTest, PinIsNotCheckedWhenTheTryCannotBeCounted) {
    const CK_SESSION_HANDLE session = openSession();
    // No change can be written while a folder stands where its journal goes.
    const std::string blocker = dir.path() + "/state.db-journal";
    ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0);
    // Not even the right PIN: a check whose outcome cannot be counted gives a guesser a free try.
    for (const char* pin : {"wrong-pin", userPin}) {
        EXPECT_EQ(login(session, pin), CKR_DEVICE_ERROR) << pin;
    }
    CK_SESSION_INFO info{};
    ASSERT_EQ(p11->C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
    ASSERT_EQ(rmdir(blocker.c_str()), 0);
    CK_TOKEN_INFO token{};
    ASSERT_EQ(p11->C_GetTokenInfo(0, &token), CKR_OK);
    EXPECT_EQ(token.flags & CKF_USER_PIN_COUNT_LOW, 0u);
    EXPECT_EQ(login(session), CKR_OK);
}

TEST_F(SoftTokenTest, KeysOutliveAPinChangeAndAnSoReset) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const auto [publicKey, privateKey] = generatePair(session, "pin-change");
    const std::string newPin = "changed-pin";
    ASSERT_EQ(setPin(p11, session, userPin, newPin), CKR_OK);
    EXPECT_EQ(setPin(p11, session, newPin, "123"), CKR_PIN_LEN_RANGE);
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    EXPECT_EQ(login(session), CKR_PIN_INCORRECT);
    ASSERT_EQ(login(session, newPin), CKR_OK);

    Bytes hash(32, 0x5a);
    CK_MECHANISM mechanism{CKM_GOSTR3410, nullptr, 0};
    Bytes signature(64);
    CK_ULONG length = signature.size();
    ASSERT_EQ(p11->C_SignInit(session, &mechanism, privateKey), CKR_OK);
    ASSERT_EQ(p11->C_Sign(session, hash.data(), hash.size(), signature.data(), &length), CKR_OK);

    // The SO gives the user a new PIN; the key made under the old one still signs.
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    ASSERT_EQ(login(session, soPinText, CKU_SO), CKR_OK);
    std::string soChosen = "so-chosen";
    ASSERT_EQ(p11->C_InitPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(soChosen.data()),
                             soChosen.size()),
              CKR_OK);
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    ASSERT_EQ(login(session, soChosen), CKR_OK);
    ASSERT_EQ(p11->C_SignInit(session, &mechanism, privateKey), CKR_OK);
    length = signature.size();
    EXPECT_EQ(p11->C_Sign(session, hash.data(), hash.size(), signature.data(), &length), CKR_OK);
    ASSERT_EQ(p11->C_VerifyInit(session, &mechanism, publicKey), CKR_OK);
    EXPECT_EQ(p11->C_Verify(session, hash.data(), hash.size(), signature.data(), length), CKR_OK);
}

TEST_F(SoftTokenTest, StateFileHoldsNoPinAndNoKeyInTheClear) {
    struct stat folder {};
    ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    generatePair(session, "secret-check");
    const std::string state = readFile(dir.path() + "/state.db");
    EXPECT_EQ(state.find(userPin), std::string::npos);
    EXPECT_EQ(state.find(soPinText), std::string::npos);
    // Whatever the private key's scalar is, it is not stored: only the sealed form is.
    EXPECT_EQ(stateQuery(dir.path(), "SELECT count(*) FROM objects WHERE class = 3 AND "
                                     "length(sealed_key) > 0"),
              "1");
}

// Certificates and data objects: visibility, search, attribute rules and persistence.
class SoftTokenObjects : public SoftTokenTest {
protected:
    CK_OBJECT_HANDLE createCertificate(CK_SESSION_HANDLE session, bool isPrivate,
                                       const std::string& label, const std::string& id) {
        CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE type = CKC_X_509;
        CK_BBOOL yes = CK_TRUE;
        CK_BBOOL privateFlag = isPrivate ? CK_TRUE : CK_FALSE;
        std::string labelCopy = label;
        std::string idCopy = id;
        Bytes value = bytesOf("DER certificate bytes");
        CK_ATTRIBUTE attributes[] = {
            {CKA_CLASS, &objectClass, sizeof objectClass},
            {CKA_TOKEN, &yes, 1},
            {CKA_PRIVATE, &privateFlag, 1},
            {CKA_CERTIFICATE_TYPE, &type, sizeof type},
            {CKA_LABEL, labelCopy.data(), labelCopy.size()},
            {CKA_ID, idCopy.data(), idCopy.size()},
            {CKA_VALUE, value.data(), value.size()},
        };
        CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
        EXPECT_EQ(p11->C_CreateObject(session, attributes, 7, &object), CKR_OK);
        return object;
    }
};

TEST_F(SoftTokenObjects, PrivateObjectsShowOnlyAfterLogin) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const CK_OBJECT_HANDLE hidden = createCertificate(session, true, "hidden", "1");
    const CK_OBJECT_HANDLE shown = createCertificate(session, false, "shown", "2");
    EXPECT_EQ(find(session, {}).size(), 2u);
    ASSERT_EQ(p11->C_Logout(session), CKR_OK);
    EXPECT_EQ(find(session, {}), std::vector<CK_OBJECT_HANDLE>{shown});
    CK_ATTRIBUTE query{CKA_LABEL, nullptr, 0};
    EXPECT_EQ(p11->C_GetAttributeValue(session, hidden, &query, 1), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(p11->C_DestroyObject(session, hidden), CKR_OBJECT_HANDLE_INVALID);
    // Without login only public objects may be made; a read-only session makes no token object.
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE data[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}};
    CK_OBJECT_HANDLE object = 0;
    EXPECT_EQ(p11->C_CreateObject(session, data, 2, &object), CKR_USER_NOT_LOGGED_IN);
    const CK_SESSION_HANDLE readOnly = openSession(CKF_SERIAL_SESSION);
    CK_BBOOL no = CK_FALSE;
    CK_ATTRIBUTE publicData[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}, {CKA_PRIVATE, &no, 1}};
    EXPECT_EQ(p11->C_CreateObject(readOnly, publicData, 3, &object), CKR_SESSION_READ_ONLY);
    EXPECT_EQ(p11->C_CreateObject(session, publicData, 3, &object), CKR_OK);
}

TEST_F(SoftTokenObjects, FindMatchesEveryAttributeOfTheTemplate) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const CK_OBJECT_HANDLE first = createCertificate(session, false, "alpha", "1");
    const CK_OBJECT_HANDLE second = createCertificate(session, false, "beta", "1");
    const auto [publicKey, privateKey] = generatePair(session, "alpha");
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    std::string alpha = "alpha";
    std::string one = "1";
    struct Case {
        std::vector<CK_ATTRIBUTE> wanted;
        std::vector<CK_OBJECT_HANDLE> found;
    };
    const std::vector<Case> cases = {
        {{{CKA_CLASS, &certificate, sizeof certificate}}, {first, second}},
        {{{CKA_LABEL, alpha.data(), alpha.size()}}, {first, publicKey, privateKey}},
        {{{CKA_CLASS, &certificate, sizeof certificate}, {CKA_LABEL, alpha.data(), alpha.size()}},
         {first}},
        {{{CKA_CLASS, &publicClass, sizeof publicClass}, {CKA_ID, one.data(), one.size()}}, {}},
        {{{CKA_LABEL, alpha.data(), 3}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find(session, c.wanted), c.found);
    }
    // One search at a time, handed out in portions.
    ASSERT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OK);
    EXPECT_EQ(p11->C_FindObjectsInit(session, nullptr, 0), CKR_OPERATION_ACTIVE);
    CK_OBJECT_HANDLE portion[3] = {};
    CK_ULONG count = 0;
    ASSERT_EQ(p11->C_FindObjects(session, portion, 3, &count), CKR_OK);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(p11->C_FindObjects(session, portion, 3, &count), CKR_OK);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
    EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(SoftTokenObjects, AttributesFollowTheSizeAndSensitivityRules) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    const CK_OBJECT_HANDLE certificate = createCertificate(session, false, "label", "id");
    const auto [publicKey, privateKey] = generatePair(session, "sensitive");

    unsigned char small[2];
    CK_ATTRIBUTE tooSmall{CKA_LABEL, small, sizeof small};
    EXPECT_EQ(p11->C_GetAttributeValue(session, certificate, &tooSmall, 1), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooSmall.ulValueLen, CK_UNAVAILABLE_INFORMATION);
    CK_ATTRIBUTE missing{CKA_MODULUS, nullptr, 0};
    EXPECT_EQ(p11->C_GetAttributeValue(session, certificate, &missing, 1),
              CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(missing.ulValueLen, CK_UNAVAILABLE_INFORMATION);
    CK_ATTRIBUTE secret{CKA_VALUE, nullptr, 0};
    EXPECT_EQ(p11->C_GetAttributeValue(session, privateKey, &secret, 1), CKR_ATTRIBUTE_SENSITIVE);
    EXPECT_EQ(secret.ulValueLen, CK_UNAVAILABLE_INFORMATION);

    std::string newLabel = "renamed";
    CK_ATTRIBUTE rename{CKA_LABEL, newLabel.data(), newLabel.size()};
    ASSERT_EQ(p11->C_SetAttributeValue(session, certificate, &rename, 1), CKR_OK);
    EXPECT_EQ(attribute(session, certificate, CKA_LABEL), bytesOf(newLabel));
    Bytes other = bytesOf("other");
    CK_ATTRIBUTE value{CKA_VALUE, other.data(), other.size()};
    EXPECT_EQ(p11->C_SetAttributeValue(session, certificate, &value, 1), CKR_ATTRIBUTE_READ_ONLY);

    restart();
    const CK_SESSION_HANDLE again = openSession();
    EXPECT_EQ(attribute(again, certificate, CKA_LABEL), bytesOf(newLabel));
    EXPECT_EQ(attribute(again, certificate, CKA_VALUE), bytesOf("DER certificate bytes"));
    ASSERT_EQ(p11->C_DestroyObject(again, certificate), CKR_OK);
    EXPECT_TRUE(find(again, {}).size() == 1u); // the public key stays
}

TEST_F(SoftTokenObjects, CreateRefusesIncompleteOrUnknownTemplates) {
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session), CKR_OK);
    CK_OBJECT_CLASS certificate = CKO_CERTIFICATE;
    CK_OBJECT_CLASS secretKey = CKO_SECRET_KEY;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL notABool = 7;
    Bytes value = bytesOf("v");
    struct Case {
        std::vector<CK_ATTRIBUTE> attributes;
        CK_RV rv;
    };
    const std::vector<Case> cases = {
        {{{CKA_TOKEN, &yes, 1}}, CKR_TEMPLATE_INCOMPLETE},
        {{{CKA_CLASS, &certificate, sizeof certificate}, {CKA_VALUE, value.data(), 1}},
         CKR_TEMPLATE_INCOMPLETE},
        {{{CKA_CLASS, &certificate, sizeof certificate},
          {CKA_CERTIFICATE_TYPE, &x509, sizeof x509}},
         CKR_TEMPLATE_INCOMPLETE},
        {{{CKA_CLASS, &secretKey, sizeof secretKey}}, CKR_ATTRIBUTE_VALUE_INVALID},
        {{{CKA_CLASS, &certificate, sizeof certificate},
          {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
          {CKA_VALUE, value.data(), 1},
          {CKA_MODULUS, value.data(), 1}},
         CKR_ATTRIBUTE_TYPE_INVALID},
        {{{CKA_CLASS, &certificate, sizeof certificate},
          {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
          {CKA_VALUE, value.data(), 1},
          {CKA_TOKEN, &notABool, 1}},
         CKR_ATTRIBUTE_VALUE_INVALID},
    };
    for (const Case& c : cases) {
        std::vector<CK_ATTRIBUTE> attributes = c.attributes;
        CK_OBJECT_HANDLE object = 0;
        EXPECT_EQ(p11->C_CreateObject(session, attributes.data(), attributes.size(), &object),
                  c.rv);
    }
    EXPECT_TRUE(find(session, {}).empty());
}

TEST(SoftTokenHooks, FaultsReturnTheirCodesOnTheChosenCallAndTraceRecordsEveryCall) {
    SoftTokenDir dir;
    dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
    TempDir temp;
    const std::string trace = (temp.path() / "trace.log").string();
    setenv("SOFTTOKEN_FAULTS", "C_GetTokenInfo=0x5,C_Login=0xA0@2", 1);
    setenv("SOFTTOKEN_TRACE", trace.c_str(), 1);
    {
        LoadedModule p11;
        ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
        CK_TOKEN_INFO info{};
        EXPECT_EQ(p11->C_GetTokenInfo(0, &info), CKR_GENERAL_ERROR);
        CK_SESSION_HANDLE session = 0;
        ASSERT_EQ(p11->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
        std::string pin = userPin;
        auto* pinBytes = reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data());
        EXPECT_EQ(p11->C_Login(session, CKU_USER, pinBytes, pin.size()), CKR_OK);
        EXPECT_EQ(p11->C_Logout(session), CKR_OK);
        EXPECT_EQ(p11->C_Login(session, CKU_USER, pinBytes, pin.size()), CKR_PIN_INCORRECT);
        EXPECT_EQ(p11->C_Login(session, CKU_USER, pinBytes, pin.size()), CKR_OK);
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    }
    unsetenv("SOFTTOKEN_FAULTS");
    unsetenv("SOFTTOKEN_TRACE");
    EXPECT_EQ(readFile(trace), "C_GetFunctionList 0x0\n"
                               "C_EX_GetFunctionListExtended 0x0\n"
                               "C_Initialize 0x0\n"
                               "C_GetTokenInfo 0x5\n"
                               "C_OpenSession 0x0\n"
                               "C_Login 0x0\n"
                               "C_Logout 0x0\n"
                               "C_Login 0xa0\n"
                               "C_Login 0x0\n"
                               "C_Finalize 0x0\n");
}

TEST(SoftTokenHooks, MalformedFaultListStopsInitialisation) {
    SoftTokenDir dir;
    TempDir temp;
    const std::string trace = (temp.path() / "trace.log").string();
    setenv("SOFTTOKEN_TRACE", trace.c_str(), 1);
    LoadedModule p11;
    for (const char* faults : {"C_Login", "C_Login=0xZZ", "C_Login=0xA0@0", "=5"}) {
        setenv("SOFTTOKEN_FAULTS", faults, 1);
        EXPECT_EQ(p11->C_Initialize(nullptr), CKR_GENERAL_ERROR) << faults;
    }
    unsetenv("SOFTTOKEN_FAULTS");
    unsetenv("SOFTTOKEN_TRACE");
    const std::string traced = readFile(trace);
    EXPECT_NE(traced.find("C_Initialize 0x5\n"), std::string::npos) << traced;
}

TEST(SoftTokenHooks, ListGettersCanBeMadeToFail) {
    SoftTokenDir dir;
    setenv("SOFTTOKEN_FAULTS", "C_EX_GetFunctionListExtended=0x6", 1);
    const SoftTokenBinding refused = bindSoftToken(SoftTokenDir::modulePath());
    EXPECT_FALSE(refused.binding.has_value());
    EXPECT_EQ(refused.failure, TokenBinding::Failure::callExtended);
    unsetenv("SOFTTOKEN_FAULTS");
    const SoftTokenBinding bound = bindSoftToken(SoftTokenDir::modulePath());
    ASSERT_TRUE(bound.binding.has_value());
    EXPECT_NE(bound.binding->extended(), nullptr);
}

// The build without the vendor extension looks to the program like a library that never had it.
TEST(SoftTokenHooks, BuildWithoutTheExtensionLacksItsGetter) {
    SoftTokenDir dir;
    const std::string path = std::string(ORVANE_BUILD_DIR) + "/lib/libsofttoken-noext.so";
    const SoftTokenBinding withExtension = bindSoftToken(path);
    EXPECT_FALSE(withExtension.binding.has_value());
    EXPECT_EQ(withExtension.failure, TokenBinding::Failure::findExtended);
    const SoftTokenBinding standard = bindSoftToken(path, TokenBinding::Tables::standard);
    ASSERT_TRUE(standard.binding.has_value());
    EXPECT_EQ(standard.binding->functions().C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(standard.binding->functions().C_Finalize(nullptr), CKR_OK);
}

} // namespace
} // namespace orvane::test
