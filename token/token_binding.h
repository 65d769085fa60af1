#pragma once

#include "core/secret.h"
#include "token/vendor_extension.h"

#include <memory>
#include <p11-kit/pkcs11.h>
#include <string>
#include <variant>
#include <vector>

namespace orvane {

// A token library loaded for the length of one road: its standard function table and, when
// asked for, the vendor's extended table. Unloaded when the binding goes.
class TokenBinding {
public:
    // The step of loading that failed, in the order the steps run.
    enum class Failure { load, findFunctionList, callFunctionList, findExtended, callExtended };
    enum class Tables { standard, withExtension };

    static std::variant<TokenBinding, Failure> load(const std::string& path, Tables tables);

    const CK_FUNCTION_LIST& functions() const { return *functions_; }
    // Null unless the extended table was asked for.
    const CK_FUNCTION_LIST_EXTENDED* extended() const { return extended_; }

private:
    struct Unload {
        void operator()(void* handle) const;
    };

    TokenBinding() = default;

    std::unique_ptr<void, Unload> handle_;
    CK_FUNCTION_LIST* functions_ = nullptr;
    CK_FUNCTION_LIST_EXTENDED* extended_ = nullptr;
};

// The generator's words for a failed load; the message names the file that was tried.
std::string bindFailureText(TokenBinding::Failure failure, const std::string& path);

// C_Initialize when made, C_Finalize when it goes, if the initialisation succeeded.
class InitializedModule {
public:
    explicit InitializedModule(const CK_FUNCTION_LIST& functions);
    ~InitializedModule();
    InitializedModule(const InitializedModule&) = delete;
    InitializedModule& operator=(const InitializedModule&) = delete;

    CK_RV result() const { return result_; }

private:
    const CK_FUNCTION_LIST& functions_;
    CK_RV result_;
};

// C_OpenSession when made, C_CloseSession when it goes, if the session was opened.
class OpenSession {
public:
    OpenSession(const CK_FUNCTION_LIST& functions, CK_SLOT_ID slot, CK_FLAGS flags);
    ~OpenSession();
    OpenSession(const OpenSession&) = delete;
    OpenSession& operator=(const OpenSession&) = delete;

    CK_RV result() const { return result_; }
    CK_SESSION_HANDLE handle() const { return handle_; }

private:
    const CK_FUNCTION_LIST& functions_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
    CK_RV result_;
};

// C_Login as the user when made, C_Logout when it goes, if the login succeeded. The PIN is wiped
// as soon as the login call has returned.
class UserLogin {
public:
    UserLogin(const CK_FUNCTION_LIST& functions, CK_SESSION_HANDLE session, SecretText& pin);
    ~UserLogin();
    UserLogin(const UserLogin&) = delete;
    UserLogin& operator=(const UserLogin&) = delete;

    CK_RV result() const { return result_; }

private:
    const CK_FUNCTION_LIST& functions_;
    CK_SESSION_HANDLE session_;
    CK_RV result_ = CKR_GENERAL_ERROR;
};

// The slots with a token present, in the library's order, or the failing return value.
struct SlotList {
    std::vector<CK_SLOT_ID> slots;
    CK_RV result = CKR_OK;
};
SlotList slotsWithToken(const CK_FUNCTION_LIST& functions);

// The text of a blank-padded fixed-width field of a PKCS#11 structure: cut at a zero byte,
// trailing blanks dropped.
std::string paddedFieldText(const unsigned char* field, std::size_t width);

} // namespace orvane
