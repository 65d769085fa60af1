#include "token/token_session.h"

namespace orvane {

namespace {

// The index of the slot whose token has this serial number, else this label; the first slot
// when no token is named. A token that cannot be asked is no match.
std::optional<std::size_t> findToken(const CK_FUNCTION_LIST& functions,
                                     const std::vector<CK_SLOT_ID>& slots,
                                     const std::string& wanted) {
    if (wanted.empty()) {
        return slots.empty() ? std::nullopt : std::optional<std::size_t>(0);
    }
    std::optional<std::size_t> byLabel;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        CK_TOKEN_INFO info{};
        if (functions.C_GetTokenInfo(slots[i], &info) != CKR_OK) {
            continue;
        }
        if (paddedFieldText(info.serialNumber, sizeof info.serialNumber) == wanted) {
            return i;
        }
        if (!byLabel && paddedFieldText(info.label, sizeof info.label) == wanted) {
            byLabel = i;
        }
    }
    return byLabel;
}

} // namespace

TokenSession::~TokenSession() {
    if (!binding_) {
        return;
    }
    const CK_FUNCTION_LIST& functions = binding_->functions();
    const bool everything = cleanup_ == SessionCleanup::whateverWasTried;
    if (loggedIn_ || (everything && sessionOpen_)) {
        functions.C_Logout(session_);
    }
    if (sessionOpen_) {
        functions.C_CloseSession(session_);
    }
    if (initialized_ || (everything && initializeTried_)) {
        functions.C_Finalize(nullptr);
    }
}

std::optional<SessionFailure> TokenSession::open(const TokenChoice& token,
                                                 TokenBinding::Tables tables) {
    if (auto failure = start(token, tables)) {
        return failure;
    }
    return openChosenSlot();
}

std::optional<SessionFailure> TokenSession::start(const TokenChoice& token,
                                                  TokenBinding::Tables tables) {
    auto loaded = TokenBinding::load(token.library, tables);
    if (!loaded) {
        return SessionFailure{SessionFailure::Step::bind, loaded.error()};
    }
    binding_.emplace(std::move(loaded).value());
    const CK_FUNCTION_LIST& functions = binding_->functions();

    initializeTried_ = true;
    if (const CK_RV rv = functions.C_Initialize(nullptr); rv != CKR_OK) {
        return SessionFailure{SessionFailure::Step::initialize, {}, rv};
    }
    initialized_ = true;

    auto found = slotsWithToken(functions);
    if (!found) {
        return SessionFailure{SessionFailure::Step::slotList, {}, found.error()};
    }
    slots_ = std::move(found).value();
    chosen_ = findToken(functions, slots_, token.token);
    return std::nullopt;
}

std::optional<SessionFailure> TokenSession::openSlot(std::size_t index, CK_FLAGS flags) {
    if (index >= slots_.size()) {
        return SessionFailure{SessionFailure::Step::noToken};
    }
    slot_ = slots_[index];
    const CK_RV rv = binding_->functions().C_OpenSession(slot_, flags, nullptr, nullptr, &session_);
    if (rv != CKR_OK) {
        return SessionFailure{SessionFailure::Step::openSession, {}, rv};
    }
    sessionOpen_ = true;
    return std::nullopt;
}

CK_RV TokenSession::login(SecretText& pin) {
    // PKCS#11 takes the PIN through a non-const pointer but only reads it.
    auto* const bytes = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin.view().data()));
    const CK_RV rv = binding_->functions().C_Login(session_, CKU_USER, bytes, pin.view().size());
    pin.wipe();
    loggedIn_ = rv == CKR_OK;
    return rv;
}

void TokenSession::logout() {
    if (loggedIn_) {
        loggedIn_ = false;
        binding_->functions().C_Logout(session_);
    }
}

} // namespace orvane
