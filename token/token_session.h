#pragma once

#include "core/secret.h"
#include "token/token_binding.h"

#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

namespace orvane {

// The token a road uses: its library, and the serial number or label of one of the library's
// tokens; an empty token means the first slot with a token, as a road with one library takes.
// A string alone names the library.
struct TokenChoice {
    TokenChoice(std::string libraryPath, std::string tokenText = {})
        : library(std::move(libraryPath)), token(std::move(tokenText)) {}
    TokenChoice(const char* libraryPath) : library(libraryPath) {}
    std::string library;
    std::string token;
};

// Which calls the clean-up makes. The generator logs out only after a successful login and
// finalises only a library it initialised; the installation road logs out and closes whenever
// a session was opened, and finalises even after a failed C_Initialize.
enum class SessionCleanup { afterSuccessOnly, whateverWasTried };

// The start-up steps every token road runs, in order: bind the library, C_Initialize, the
// slots with a token, a read-write session on the first. The step that failed, with its
// return value where it has one.
struct SessionFailure {
    enum class Step { bind, initialize, slotList, noToken, openSession };
    Step step;
    TokenBinding::Failure bindFailure = TokenBinding::Failure::load;
    CK_RV rv = CKR_OK;
};

// One token road's hold on the token: the library, its initialisation, the session and the
// login. What it holds is released in the order its SessionCleanup says, on every path, when
// it goes.
class TokenSession {
public:
    explicit TokenSession(SessionCleanup cleanup) : cleanup_(cleanup) {}
    ~TokenSession();
    TokenSession(const TokenSession&) = delete;
    TokenSession& operator=(const TokenSession&) = delete;

    // Runs the start-up steps on the chosen token; nothing when the session is open.
    std::optional<SessionFailure> open(const TokenChoice& token, TokenBinding::Tables tables);
    // The steps of open() up to the slot list, for roads that look at every token; the chosen
    // token's slot is found among them (chosenSlot()).
    std::optional<SessionFailure> start(const TokenChoice& token, TokenBinding::Tables tables);
    // The rest of open(): a session on the chosen token (the first slot with a token when none
    // was named), read-write unless told otherwise.
    std::optional<SessionFailure> openChosenSlot(CK_FLAGS flags = CKF_SERIAL_SESSION |
                                                                  CKF_RW_SESSION) {
        if (!chosen_) {
            return SessionFailure{SessionFailure::Step::noToken};
        }
        return openSlot(*chosen_, flags);
    }
    // A session on the index-th slot with a token.
    std::optional<SessionFailure> openSlot(std::size_t index, CK_FLAGS flags);
    // The chosen token's slot, when it is present.
    std::optional<CK_SLOT_ID> chosenSlot() const {
        return chosen_ ? std::optional<CK_SLOT_ID>(slots_[*chosen_]) : std::nullopt;
    }

    // C_Login as the user; the PIN is wiped as soon as the call has returned.
    CK_RV login(SecretText& pin);
    // C_Logout now, when logged in (the generator logs out before it closes the wait window).
    void logout();

    const TokenBinding& binding() const { return *binding_; }
    const CK_FUNCTION_LIST& functions() const { return binding_->functions(); }
    // The slots with a token present, in the library's order.
    const std::vector<CK_SLOT_ID>& tokenSlots() const { return slots_; }
    CK_SLOT_ID slot() const { return slot_; }
    CK_SESSION_HANDLE handle() const { return session_; }

private:
    SessionCleanup cleanup_;
    std::optional<TokenBinding> binding_;
    bool initializeTried_ = false;
    bool initialized_ = false;
    bool sessionOpen_ = false;
    bool loggedIn_ = false;
    std::vector<CK_SLOT_ID> slots_;
    std::optional<std::size_t> chosen_;
    CK_SLOT_ID slot_ = 0;
    CK_SESSION_HANDLE session_ = CK_INVALID_HANDLE;
};

} // namespace orvane
