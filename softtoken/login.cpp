// PINs, sessions and login.
#include "softtoken/module.h"
#include "softtoken/module_parts.h"
#include "softtoken/pins.h"

namespace orvane::softtoken {

// ---- PINs ----------------------------------------------------------------------------------

// The try is counted before the PIN is looked at, in one write under the state's lock: a try
// that cannot be recorded is not made, and processes guessing at once share the ten tries.
// Success takes the count back to zero.
SecretBytes Module::checkPin(CK_SLOT_ID slot, CK_USER_TYPE user, std::string_view pin) {
    refresh();
    const auto failuresOf = [user](TokenState& token) -> unsigned& {
        return user == CKU_SO ? token.soFailures : token.userFailures;
    };
    const std::string instance = presentToken(slot).instance;
    std::optional<PinRecord> record;
    changeState([&](State& state) {
        TokenState& token = presentTokenIn(state, slot);
        // Initialised anew by another process since this one last looked.
        require(token.instance == instance, CKR_DEVICE_REMOVED);
        record = user == CKU_SO ? token.soPin : token.userPin;
        require(record.has_value(), CKR_USER_PIN_NOT_INITIALIZED);
        unsigned& failures = failuresOf(token);
        require(failures < maxPinFailures, CKR_PIN_LOCKED);
        ++failures;
    });
    // The slow PBKDF2 runs outside the state lock.
    std::optional<SecretBytes> kek = unsealKek(*crypto_, *record, pin);
    require(kek.has_value(), CKR_PIN_INCORRECT);
    changeState([&](State& state) { failuresOf(presentTokenIn(state, slot)) = 0; });
    return std::move(*kek);
}

void Module::initToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength,
                       CK_UTF8CHAR_PTR label) {
    require(label != nullptr, CKR_ARGUMENTS_BAD);
    const std::string_view soPin = pinText(pin, pinLength);
    refresh();
    const TokenState& token = presentToken(slot);
    require(std::none_of(sessions_.begin(), sessions_.end(),
                         [&](const auto& entry) { return entry.second.slot == slot; }),
            CKR_SESSION_EXISTS);
    if (token.initialized) {
        checkPin(slot, CKU_SO, soPin);
    } else {
        checkNewPin(soPin);
    }
    std::string labelText(reinterpret_cast<const char*>(label), 32);
    labelText.erase(labelText.find_last_not_of(' ') + 1);
    const SecretBytes kek(crypto_->random(kekSize));
    PinRecord record = sealKek(*crypto_, soPin, kek, pinIterations_);
    const std::string instance = toHex(crypto_->random(8));
    changeState([&](State& state) {
        TokenState& fresh = presentTokenIn(state, slot);
        fresh.instance = instance;
        fresh.initialized = true;
        fresh.label = labelText;
        fresh.soPin = record;
        fresh.userPin.reset();
        fresh.soFailures = 0;
        fresh.userFailures = 0;
    });
    logins_.erase(slot);
}

void Module::initPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    const std::string_view userPin = pinText(pin, pinLength);
    refresh();
    const Session& s = session(handle);
    const Login* login = loginOf(s.slot);
    require(login != nullptr && login->user == CKU_SO, CKR_USER_NOT_LOGGED_IN);
    require(s.readWrite(), CKR_SESSION_READ_ONLY);
    checkNewPin(userPin);
    PinRecord record = sealKek(*crypto_, userPin, login->kek, pinIterations_);
    changeState([&](State& state) {
        TokenState& token = tokenOf(state, s);
        token.userPin = record;
        token.userFailures = 0;
    });
}

void Module::setPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                    CK_UTF8CHAR_PTR newPin, CK_ULONG newLength) {
    const std::string_view oldText = pinText(oldPin, oldLength);
    const std::string_view newText = pinText(newPin, newLength);
    refresh();
    const Session& s = session(handle);
    require(s.readWrite(), CKR_SESSION_READ_ONLY);
    const Login* login = loginOf(s.slot);
    const CK_USER_TYPE user = login != nullptr && login->user == CKU_SO ? CKU_SO : CKU_USER;
    const SecretBytes kek = checkPin(s.slot, user, oldText);
    checkNewPin(newText);
    PinRecord record = sealKek(*crypto_, newText, kek, pinIterations_);
    // The check may have read a state in which the session's token is gone.
    const Session& current = session(handle);
    changeState([&](State& state) {
        TokenState& token = tokenOf(state, current);
        (user == CKU_SO ? token.soPin : token.userPin) = record;
    });
}

// ---- sessions and login --------------------------------------------------------------------

Session& Module::session(CK_SESSION_HANDLE handle) {
    const auto found = sessions_.find(handle);
    require(found != sessions_.end(), CKR_SESSION_HANDLE_INVALID);
    return found->second;
}

const Module::Login* Module::loginOf(CK_SLOT_ID slot) const {
    const auto found = logins_.find(slot);
    return found == logins_.end() ? nullptr : &found->second;
}

bool Module::userLoggedIn(CK_SLOT_ID slot) const {
    const Login* login = loginOf(slot);
    return login != nullptr && login->user == CKU_USER;
}

void Module::openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE_PTR handle) {
    require(handle != nullptr, CKR_ARGUMENTS_BAD);
    require((flags & CKF_SERIAL_SESSION) != 0, CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    refresh();
    const TokenState& token = presentToken(slot);
    require(token.initialized, CKR_TOKEN_NOT_RECOGNIZED);
    const Login* login = loginOf(slot);
    require(login == nullptr || login->user != CKU_SO || (flags & CKF_RW_SESSION) != 0,
            CKR_SESSION_READ_WRITE_SO_EXISTS);
    Session session;
    session.slot = slot;
    session.tokenInstance = token.instance;
    session.flags = flags & (CKF_SERIAL_SESSION | CKF_RW_SESSION);
    *handle = nextSession_;
    sessions_.emplace(nextSession_++, std::move(session));
}

void Module::closeSession(CK_SESSION_HANDLE handle) {
    const CK_SLOT_ID slot = session(handle).slot;
    std::erase_if(sessionObjects_, [&](const auto& entry) { return entry.second.first == handle; });
    sessions_.erase(handle);
    dropSessionsOf(slot);
}

// Logs the token out once its last session has gone.
void Module::dropSessionsOf(CK_SLOT_ID slot) {
    if (std::none_of(sessions_.begin(), sessions_.end(),
                     [&](const auto& entry) { return entry.second.slot == slot; })) {
        logins_.erase(slot);
    }
}

void Module::closeAllSessions(CK_SLOT_ID slot) {
    refresh();
    slotState(slot);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.slot == slot) {
            const CK_SESSION_HANDLE handle = it->first;
            std::erase_if(sessionObjects_,
                          [&](const auto& entry) { return entry.second.first == handle; });
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    logins_.erase(slot);
}

void Module::getSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    const Session& s = session(handle);
    const Login* login = loginOf(s.slot);
    info->slotID = s.slot;
    info->flags = s.flags;
    info->ulDeviceError = 0;
    if (login == nullptr) {
        info->state = s.readWrite() ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
    } else if (login->user == CKU_SO) {
        info->state = CKS_RW_SO_FUNCTIONS;
    } else {
        info->state = s.readWrite() ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
    }
}

void Module::login(CK_SESSION_HANDLE handle, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin,
                   CK_ULONG pinLength) {
    refresh();
    const Session& s = session(handle);
    const std::string_view pinValue = pinText(pin, pinLength);
    if (user == CKU_CONTEXT_SPECIFIC) {
        fail(CKR_OPERATION_NOT_INITIALIZED);
    }
    require(user == CKU_USER || user == CKU_SO, CKR_USER_TYPE_INVALID);
    const CK_SLOT_ID slot = s.slot;
    if (const Login* login = loginOf(slot)) {
        fail(login->user == user ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    }
    if (user == CKU_SO) {
        require(std::all_of(sessions_.begin(), sessions_.end(),
                            [&](const auto& entry) {
                                return entry.second.slot != slot || entry.second.readWrite();
                            }),
                CKR_SESSION_READ_ONLY_EXISTS);
    }
    SecretBytes kek = checkPin(slot, user, pinValue);
    session(handle); // still there after the state was read again
    logins_[slot] = Login{user, std::move(kek)};
}

void Module::logout(CK_SESSION_HANDLE handle) {
    const Session& s = session(handle);
    require(loginOf(s.slot) != nullptr, CKR_USER_NOT_LOGGED_IN);
    logins_.erase(s.slot);
}

} // namespace orvane::softtoken
