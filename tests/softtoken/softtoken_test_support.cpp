/*
 * Shared helpers for the soft token tests. LoadedModule binds the module and exposes its standard
 * and vendor function lists. SoftTokenTest builds on it a fixture that writes an initialised token
 * into a fresh state folder before C_Initialize and finalises the module after each test. Its
 * methods wrap single PKCS#11 calls and turn their results into test expectations. Free helpers
 * convert between byte vectors, strings and CK_ULONG values, and read the state database directly
 * with sqlite.
 */
#include "tests/softtoken/softtoken_test_support.h"

#include <cstring>
#include <memory>
#include <sqlite3.h>

namespace orvane::test {

const Bytes paramsetA{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};

Bytes bytesOf(const std::string& text) {
    // The bytes of the text with no terminating zero, so an empty text gives an empty vector.
    return Bytes(text.begin(), text.end());
}

std::string stateQuery(const std::string& folder, const std::string& sql) {
    struct Close {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
    };
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2((folder + "/state.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // The handle is owned before the result is checked, because sqlite can hand back a connection
    // that must be closed even when opening fails.
    const std::unique_ptr<sqlite3, Close> db(raw);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void
    // and this one returns a string.
    EXPECT_EQ(opened, SQLITE_OK);
    sqlite3_stmt* rawStatement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &rawStatement, nullptr), SQLITE_OK)
        << sql;
    const std::unique_ptr<sqlite3_stmt, Finalize> statement(rawStatement);
    std::string rows;
    // A failed prepare leaves the statement null, and the loop is then skipped, giving an empty
    // string. Rows are joined with newlines and a NULL column adds an empty line, so two rows
    // holding 1 and 2 give "1\n2".
    while (statement != nullptr && sqlite3_step(statement.get()) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement.get(), 0);
        rows += (rows.empty() ? "" : "\n") +
                std::string(text == nullptr ? "" : reinterpret_cast<const char*>(text));
    }
    return rows;
}

Bytes ulongBytes(CK_ULONG value) {
    // Copies the value's sizeof(CK_ULONG) bytes in the machine's own order, the layout a CK_ULONG
    // attribute value has.
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

CK_ULONG ulongOf(const Bytes& bytes) {
    CK_ULONG value = 0;
    // A vector of any other length fails the test and gives 0 rather than copying a wrong number
    // of bytes.
    EXPECT_EQ(bytes.size(), sizeof value);
    if (bytes.size() == sizeof value) {
        std::memcpy(&value, bytes.data(), sizeof value);
    }
    return value;
}

// Pointers are taken only after copies is filled, and each points into a string this object holds.
// Copying is deleted, which also rules out moving, because either would leave the pointers aimed
// at the source. Each string's data() ends in a zero, which gives the zero termination.
TextArray::TextArray(const std::vector<std::string>& texts) : copies(texts) {
    for (std::string& text : copies) {
        pointers.push_back(reinterpret_cast<CK_CHAR_PTR>(text.data()));
    }
}

CK_RV setPin(const LoadedModule& p11, CK_SESSION_HANDLE session, std::string oldPin,
             std::string newPin) {
    // Both PINs are taken by value so that data() yields the mutable pointers C_SetPIN asks for.
    // The lengths count no terminator.
    return p11->C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR_PTR>(oldPin.data()), oldPin.size(),
                         reinterpret_cast<CK_UTF8CHAR_PTR>(newPin.data()), newPin.size());
}

LoadedModule::LoadedModule() {
    SoftTokenBinding bound = bindSoftToken(SoftTokenDir::modulePath());
    binding_ = std::move(bound.binding);
    // On failure extended_ stays null. SoftTokenTest::SetUp checks it before any call through
    // operator->, which needs a bound module.
    if (binding_) {
        extended_ = binding_->extended();
    } else {
        ADD_FAILURE() << "cannot bind " << SoftTokenDir::modulePath() << ", failed step "
                      << static_cast<int>(bound.failure);
    }
}

void SoftTokenTest::SetUp() {
    ASSERT_NE(p11.extended(), nullptr);
    // The token is written into the folder before C_Initialize, so the module finds slot 0 already
    // set up when it starts.
    dir.initToken(0, "Test token", userPin, soPinText, tokenSerial);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
    // Set only after C_Initialize succeeds, so TearDown finalises only a module this fixture
    // initialised.
    initialized = true;
}

void SoftTokenTest::TearDown() {
    if (initialized) {
        EXPECT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    }
}

void SoftTokenTest::restart() {
    // The module restarts over the same state folder, so everything a test expects to see
    // afterwards must have been stored there.
    ASSERT_EQ(p11->C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);
}

CK_SESSION_HANDLE SoftTokenTest::openSession(CK_FLAGS flags) {
    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    EXPECT_EQ(p11->C_OpenSession(0, flags, nullptr, nullptr, &session), CKR_OK);
    return session;
}

CK_RV SoftTokenTest::login(CK_SESSION_HANDLE session, const std::string& pin, CK_USER_TYPE user) {
    // The copy exists because C_Login takes a non-const pointer and pin is const.
    std::string copy = pin;
    return p11->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(copy.data()), copy.size());
}

std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE>
SoftTokenTest::generatePair(CK_SESSION_HANDLE session, const std::string& label) {
    CK_BBOOL yes = CK_TRUE;
    // Separate copies because pValue is a non-const pointer. The label serves as both CKA_LABEL
    // and CKA_ID on both halves, so the pair can be matched by id. The parameter copy lets the
    // const paramsetA be passed the same way.
    std::string publicLabel = label;
    std::string privateLabel = label;
    Bytes params = paramsetA;
    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_TOKEN, &yes, 1},
        {CKA_LABEL, publicLabel.data(), publicLabel.size()},
        {CKA_GOSTR3410_PARAMS, params.data(), params.size()},
        {CKA_ID, publicLabel.data(), publicLabel.size()},
    };
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_TOKEN, &yes, 1},
        {CKA_LABEL, privateLabel.data(), privateLabel.size()},
        {CKA_GOSTR3410_PARAMS, params.data(), params.size()},
        {CKA_ID, privateLabel.data(), privateLabel.size()},
    };
    CK_MECHANISM mechanism{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    // The counts 4 must match the template arrays. On failure both handles can stay
    // CK_INVALID_HANDLE.
    EXPECT_EQ(p11->C_GenerateKeyPair(session, &mechanism, publicTemplate, 4, privateTemplate, 4,
                                     &publicKey, &privateKey),
              CKR_OK);
    return {publicKey, privateKey};
}

Bytes SoftTokenTest::attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_TYPE type) {
    // The first call has a null pValue, so it reports only the value's length in ulValueLen.
    CK_ATTRIBUTE query{type, nullptr, 0};
    EXPECT_EQ(p11->C_GetAttributeValue(session, object, &query, 1), CKR_OK);
    Bytes value(query.ulValueLen);
    query.pValue = value.data();
    // The second call fills a buffer of exactly the length the first one reported.
    EXPECT_EQ(p11->C_GetAttributeValue(session, object, &query, 1), CKR_OK);
    return value;
}

CK_RV SoftTokenTest::createRequest(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey,
                                   CK_OBJECT_HANDLE privateKey,
                                   const std::vector<std::string>& subject, Bytes& der) {
    TextArray texts(subject);
    CK_BYTE_PTR made = nullptr;
    CK_ULONG length = 0;
    // The module allocates the request and reports it through made and length. The null and zero
    // arguments leave out every optional input.
    const CK_RV rv = p11.extended()->C_EX_CreateCSR(session, publicKey, texts.pointers.data(),
                                                    texts.pointers.size(), &made, &length,
                                                    privateKey, nullptr, 0, nullptr, 0);
    // The result is copied and freed only when the module handed back a buffer, and der is left
    // untouched otherwise. rv is returned either way, so tests can expect a failure code.
    if (made != nullptr) {
        der.assign(made, made + length);
        EXPECT_EQ(p11.extended()->C_EX_FreeBuffer(made), CKR_OK);
    }
    return rv;
}

std::vector<CK_OBJECT_HANDLE> SoftTokenTest::find(CK_SESSION_HANDLE session,
                                                  std::vector<CK_ATTRIBUTE> wanted) {
    // wanted is taken by value so that data() gives the non-const pointer the call takes.
    EXPECT_EQ(p11->C_FindObjectsInit(session, wanted.data(), wanted.size()), CKR_OK);
    // One C_FindObjects call with room for 256 handles, so a search matching more returns only the
    // first 256.
    std::vector<CK_OBJECT_HANDLE> found(256);
    CK_ULONG count = 0;
    EXPECT_EQ(p11->C_FindObjects(session, found.data(), found.size(), &count), CKR_OK);
    // Final is called even after a failed step, so the session is left with no search active.
    EXPECT_EQ(p11->C_FindObjectsFinal(session), CKR_OK);
    found.resize(count);
    return found;
}

} // namespace orvane::test
