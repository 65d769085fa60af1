#pragma once

#include "tests/softtoken/soft_token_binding.h"
#include "tests/support/softtoken_fixture.h"
#include "token/vendor_extension.h"

#include <gtest/gtest.h>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

using Bytes = std::vector<unsigned char>;

inline constexpr const char* userPin = "user-pin-2468";
inline constexpr const char* soPinText = "so-pin-1357";
inline constexpr const char* tokenSerial = "0123456789ABCDEF";

// The module bound as the program binds it, unloaded again at the end.
class LoadedModule {
public:
    LoadedModule();

    const CK_FUNCTION_LIST* operator->() const { return &binding_->functions(); }
    // Null when the module could not be bound.
    const CK_FUNCTION_LIST_EXTENDED* extended() const { return extended_; }

private:
    std::optional<TokenBinding> binding_;
    const CK_FUNCTION_LIST_EXTENDED* extended_ = nullptr;
};

// Zero-terminated copies of texts, and the pointer array the vendor request takes.
struct TextArray {
    explicit TextArray(const std::vector<std::string>& texts);
    TextArray(const TextArray&) = delete;
    TextArray& operator=(const TextArray&) = delete;
    std::vector<std::string> copies;
    std::vector<CK_CHAR_PTR> pointers;
};

CK_RV setPin(const LoadedModule& p11, CK_SESSION_HANDLE session, std::string oldPin,
             std::string newPin);

// A fresh state folder with an initialised token in slot 0, and the module initialised.
class SoftTokenTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CK_SESSION_HANDLE openSession(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);
    CK_RV login(CK_SESSION_HANDLE session, const std::string& pin = userPin,
                CK_USER_TYPE user = CKU_USER);
    // A GOST R 34.10-2001 pair, CryptoPro A, with the template the program itself gives.
    std::pair<CK_OBJECT_HANDLE, CK_OBJECT_HANDLE> generatePair(CK_SESSION_HANDLE session,
                                                               const std::string& label);
    Bytes attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    // C_EX_CreateCSR with a subject only; the request lands in der and its buffer is freed.
    CK_RV createRequest(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey,
                        CK_OBJECT_HANDLE privateKey, const std::vector<std::string>& subject,
                        Bytes& der);
    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> wanted);
    // Finalises and initialises again, as a new run of the program would.
    void restart();

    SoftTokenDir dir;
    LoadedModule p11;
    bool initialized = false;
};

Bytes bytesOf(const std::string& text);
// The first column of the rows of a query on the state folder's database, one a line; the test
// fails when the query does.
std::string stateQuery(const std::string& folder, const std::string& sql);
Bytes ulongBytes(CK_ULONG value);
CK_ULONG ulongOf(const Bytes& bytes);

// DER of OID 1.2.643.2.2.35.1, the CryptoPro A parameter set.
extern const Bytes paramsetA;

} // namespace orvane::test
