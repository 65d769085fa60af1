#include "softtoken/module.h"

#include "softtoken/attributes.h"
#include "softtoken/csr.h"
#include "softtoken/object_rules.h"
#include "softtoken/pins.h"
#include "softtoken/token_error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <string>

namespace orvane::softtoken {

namespace {

constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kHashSize = 32;
constexpr const char* kKeyContext = "orvane softtoken private key";

// Blank-padded text in a fixed PKCS#11 field.
template <std::size_t N> void pad(CK_UTF8CHAR (&field)[N], std::string_view text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

std::string_view pinText(CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    require(pin != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return std::string_view(reinterpret_cast<const char*>(pin), length);
}

Bytes bytesOf(CK_BYTE_PTR data, CK_ULONG length) {
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return data == nullptr ? Bytes{} : Bytes(data, data + length);
}

// The size query and buffer rules that every PKCS#11 list and output share.
template <typename T> void handOut(const std::vector<T>& items, T* list, CK_ULONG_PTR count) {
    require(count != nullptr, CKR_ARGUMENTS_BAD);
    if (list == nullptr) {
        *count = items.size();
        return;
    }
    if (*count < items.size()) {
        *count = items.size();
        fail(CKR_BUFFER_TOO_SMALL);
    }
    std::copy(items.begin(), items.end(), list);
    *count = items.size();
}

struct MechanismEntry {
    CK_MECHANISM_TYPE type;
    CK_FLAGS flags;
};

constexpr MechanismEntry mechanisms[] = {
    {CKM_GOSTR3410_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_GOSTR3410, CKF_HW | CKF_SIGN | CKF_VERIFY},
    {CKM_GOSTR3410_WITH_GOSTR3411, CKF_HW | CKF_SIGN | CKF_VERIFY},
    {CKM_GOSTR3411, CKF_HW | CKF_DIGEST},
};

CK_ULONG classOf(const StoredObject& object) {
    return ulongAttribute(object.attributes, CKA_CLASS).value_or(CKO_DATA);
}

bool isGostKey(const StoredObject& object, CK_OBJECT_CLASS wanted) {
    return classOf(object) == wanted &&
           ulongAttribute(object.attributes, CKA_KEY_TYPE) == CK_ULONG{CKK_GOSTR3410};
}

// The mechanism parameter of the GOST hash may name its parameter set; only CryptoPro's is
// known here.
void checkHashParameter(const CK_MECHANISM& mechanism) {
    if (mechanism.pParameter == nullptr && mechanism.ulParameterLen == 0) {
        return;
    }
    require(mechanism.pParameter != nullptr, CKR_MECHANISM_PARAM_INVALID);
    const auto* data = static_cast<const unsigned char*>(mechanism.pParameter);
    require(oidText(Bytes(data, data + mechanism.ulParameterLen)) == kGostHashParams,
            CKR_MECHANISM_PARAM_INVALID);
}

std::vector<std::string> texts(CK_CHAR_PTR* items, CK_ULONG count) {
    require(items != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    require(count % 2 == 0, CKR_ARGUMENTS_BAD);
    std::vector<std::string> result;
    for (CK_ULONG i = 0; i < count; ++i) {
        require(items[i] != nullptr, CKR_ARGUMENTS_BAD);
        result.emplace_back(reinterpret_cast<const char*>(items[i]));
    }
    return result;
}

// The session's token in a state just read: another process may have taken it out or
// initialised it anew since the session was opened.
TokenState& tokenOf(State& state, const Session& session) {
    TokenState& token = presentTokenIn(state, session.slot);
    require(token.instance == session.tokenInstance, CKR_DEVICE_REMOVED);
    return token;
}

} // namespace

Module& module() {
    static Module instance;
    return instance;
}

// ---- life cycle and information ------------------------------------------------------------

void Module::initialize(CK_VOID_PTR args) {
    require(!initialized(), CKR_CRYPTOKI_ALREADY_INITIALIZED);
    if (args != nullptr) {
        const auto* init = static_cast<const CK_C_INITIALIZE_ARGS*>(args);
        require(init->pReserved == nullptr, CKR_ARGUMENTS_BAD);
        const bool anyMutex = init->CreateMutex != nullptr || init->DestroyMutex != nullptr ||
                              init->LockMutex != nullptr || init->UnlockMutex != nullptr;
        const bool allMutex = init->CreateMutex != nullptr && init->DestroyMutex != nullptr &&
                              init->LockMutex != nullptr && init->UnlockMutex != nullptr;
        require(anyMutex == allMutex, CKR_ARGUMENTS_BAD);
        // The module locks with the system's own primitives; callers' mutexes are not used.
        require(!allMutex || (init->flags & CKF_OS_LOCKING_OK) != 0, CKR_CANT_LOCK);
    }
    auto crypto = std::make_unique<Crypto>();
    auto store = std::make_unique<StateStore>(StateStore::defaultFolder());
    state_ = store->read();
    store_ = std::move(store);
    crypto_ = std::move(crypto);
}

void Module::finalize(CK_VOID_PTR reserved) {
    require(reserved == nullptr, CKR_ARGUMENTS_BAD);
    sessions_.clear();
    sessionObjects_.clear();
    logins_.clear();
    state_ = State{};
    store_.reset();
    crypto_.reset();
}

void Module::getInfo(CK_INFO_PTR info) {
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    *info = CK_INFO{};
    info->cryptokiVersion = {2, 40};
    pad(info->manufacturerID, "Orvane");
    info->flags = 0;
    pad(info->libraryDescription, "Orvane software token");
    info->libraryVersion = {1, 0};
}

void Module::refresh() {
    if (!store_->changedOnDisk()) {
        return;
    }
    state_ = store_->read();
    // A token that another process took away or initialised anew is gone for this one too.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        const auto slot = state_.slots.find(it->second.slot);
        if (slot == state_.slots.end() || !slot->second.present ||
            slot->second.token.instance != it->second.tokenInstance) {
            logins_.erase(it->second.slot);
            std::erase_if(sessionObjects_,
                          [&](const auto& entry) { return entry.second.first == it->first; });
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

SlotState& Module::slotState(CK_SLOT_ID slot) {
    const auto found = state_.slots.find(slot);
    require(found != state_.slots.end(), CKR_SLOT_ID_INVALID);
    return found->second;
}

TokenState& Module::presentToken(CK_SLOT_ID slot) {
    SlotState& state = slotState(slot);
    require(state.present, CKR_TOKEN_NOT_PRESENT);
    return state.token;
}

void Module::getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    refresh();
    std::vector<CK_SLOT_ID> slots;
    for (const auto& [id, slot] : state_.slots) {
        if (tokenPresent == CK_FALSE || slot.present) {
            slots.push_back(id);
        }
    }
    handOut(slots, list, count);
}

void Module::getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    refresh();
    const SlotState& state = slotState(slot);
    *info = CK_SLOT_INFO{};
    pad(info->slotDescription, "Orvane software token slot " + std::to_string(slot));
    pad(info->manufacturerID, "Orvane");
    info->flags = CKF_REMOVABLE_DEVICE | (state.present ? CKF_TOKEN_PRESENT : 0);
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
}

void Module::getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    refresh();
    const TokenState& token = presentToken(slot);
    *info = CK_TOKEN_INFO{};
    pad(info->label, token.label);
    pad(info->manufacturerID, "Orvane");
    pad(info->model, "Software token");
    pad(info->serialNumber, token.serial);
    CK_FLAGS flags = CKF_RNG | CKF_LOGIN_REQUIRED;
    if (token.initialized) {
        flags |= CKF_TOKEN_INITIALIZED;
    }
    if (token.userPin) {
        flags |= CKF_USER_PIN_INITIALIZED;
    }
    const auto pinFlags = [&](unsigned failures, CK_FLAGS low, CK_FLAGS last, CK_FLAGS locked) {
        if (failures >= kMaxPinFailures) {
            flags |= locked;
        } else if (failures + 1 == kMaxPinFailures) {
            flags |= last | low;
        } else if (failures > 0) {
            flags |= low;
        }
    };
    pinFlags(token.userFailures, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY,
             CKF_USER_PIN_LOCKED);
    pinFlags(token.soFailures, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
    info->flags = flags;
    CK_ULONG sessions = 0;
    CK_ULONG rwSessions = 0;
    for (const auto& [handle, session] : sessions_) {
        if (session.slot == slot) {
            ++sessions;
            rwSessions += session.readWrite() ? 1U : 0U;
        }
    }
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulSessionCount = sessions;
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulRwSessionCount = rwSessions;
    info->ulMaxPinLen = kMaxPinLength;
    info->ulMinPinLen = kMinPinLength;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    std::memset(info->utcTime, ' ', sizeof info->utcTime);
}

void Module::getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    refresh();
    presentToken(slot);
    std::vector<CK_MECHANISM_TYPE> types;
    for (const MechanismEntry& entry : mechanisms) {
        types.push_back(entry.type);
    }
    handOut(types, list, count);
}

void Module::getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    refresh();
    presentToken(slot);
    for (const MechanismEntry& entry : mechanisms) {
        if (entry.type == type) {
            info->ulMinKeySize = 256;
            info->ulMaxKeySize = 256;
            info->flags = entry.flags;
            return;
        }
    }
    fail(CKR_MECHANISM_INVALID);
}

// ---- PINs ----------------------------------------------------------------------------------

SecretBytes Module::checkPin(CK_SLOT_ID slot, CK_USER_TYPE user, std::string_view pin) {
    refresh();
    const auto failuresOf = [user](TokenState& token) -> unsigned& {
        return user == CKU_SO ? token.soFailures : token.userFailures;
    };
    TokenState& token = presentToken(slot);
    const std::optional<PinRecord> record = user == CKU_SO ? token.soPin : token.userPin;
    require(record.has_value(), CKR_USER_PIN_NOT_INITIALIZED);
    const unsigned failures = failuresOf(token);
    require(failures < kMaxPinFailures, CKR_PIN_LOCKED);
    // The slow PBKDF2 runs outside the state lock; only a changed count is written.
    std::optional<SecretBytes> kek = unsealKek(*crypto_, *record, pin);
    if (!kek) {
        changeState([&](State& state) {
            unsigned& count = failuresOf(presentTokenIn(state, slot));
            count = std::min(count + 1, kMaxPinFailures);
        });
        fail(CKR_PIN_INCORRECT);
    }
    if (failures != 0) {
        changeState([&](State& state) { failuresOf(presentTokenIn(state, slot)) = 0; });
    }
    return std::move(*kek);
}

void Module::changeState(const std::function<void(State&)>& change) {
    state_ = store_->modify(change);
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
    const SecretBytes kek(crypto_->random(kKekSize));
    PinRecord record = sealKek(*crypto_, soPin, kek);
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
        fresh.objects.clear();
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
    PinRecord record = sealKek(*crypto_, userPin, login->kek);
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
    PinRecord record = sealKek(*crypto_, newText, kek);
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

// ---- objects -------------------------------------------------------------------------------

bool Module::visible(const Session& s, const StoredObject& object) const {
    return !boolAttribute(object.attributes, CKA_PRIVATE, true) || userLoggedIn(s.slot);
}

const StoredObject& Module::visibleObject(const Session& s, CK_OBJECT_HANDLE handle) {
    if (const auto found = sessionObjects_.find(handle); found != sessionObjects_.end()) {
        const auto owner = sessions_.find(found->second.first);
        if (owner != sessions_.end() && owner->second.slot == s.slot &&
            visible(s, found->second.second)) {
            return found->second.second;
        }
        fail(CKR_OBJECT_HANDLE_INVALID);
    }
    for (const StoredObject& object : presentToken(s.slot).objects) {
        if (object.handle == handle && visible(s, object)) {
            return object;
        }
    }
    fail(CKR_OBJECT_HANDLE_INVALID);
}

void Module::checkWritable(const Session& s, const AttributeMap& attributes) const {
    if (boolAttribute(attributes, CKA_TOKEN, false)) {
        require(s.readWrite(), CKR_SESSION_READ_ONLY);
    }
    if (boolAttribute(attributes, CKA_PRIVATE, true)) {
        require(userLoggedIn(s.slot), CKR_USER_NOT_LOGGED_IN);
    }
}

std::vector<CK_OBJECT_HANDLE> Module::store(CK_SESSION_HANDLE owner,
                                            std::vector<StoredObject> objects) {
    const Session& s = session(owner);
    const auto onToken = [](const StoredObject& object) {
        return boolAttribute(object.attributes, CKA_TOKEN, false);
    };
    std::vector<CK_OBJECT_HANDLE> handles(objects.size());
    // Token objects first, in one write: either all of them are kept or none.
    if (std::any_of(objects.begin(), objects.end(), onToken)) {
        changeState([&](State& state) {
            TokenState& token = tokenOf(state, s);
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (onToken(objects[i])) {
                    handles[i] = state.nextHandle++;
                    objects[i].handle = handles[i];
                    token.objects.push_back(objects[i]);
                }
            }
        });
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!onToken(objects[i])) {
            handles[i] = nextSessionObject_++;
            objects[i].handle = handles[i];
            sessionObjects_.emplace(handles[i], std::make_pair(owner, std::move(objects[i])));
        }
    }
    return handles;
}

void Module::createObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                          CK_OBJECT_HANDLE_PTR object) {
    require(object != nullptr, CKR_ARGUMENTS_BAD);
    refresh();
    Session& s = session(handle);
    AttributeMap map = storageObject(attributes, count);
    checkWritable(s, map);
    StoredObject stored;
    stored.attributes = std::move(map);
    std::vector<StoredObject> objects;
    objects.push_back(std::move(stored));
    *object = store(handle, std::move(objects)).front();
}

void Module::destroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object) {
    refresh();
    const Session& s = session(handle);
    const StoredObject& found = visibleObject(s, object);
    require(boolAttribute(found.attributes, CKA_DESTROYABLE, true), CKR_ACTION_PROHIBITED);
    if (sessionObjects_.erase(object) != 0) {
        return;
    }
    require(s.readWrite(), CKR_SESSION_READ_ONLY);
    changeState([&](State& state) {
        std::erase_if(tokenOf(state, s).objects,
                      [&](const StoredObject& o) { return o.handle == object; });
    });
}

CK_RV Module::getAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object,
                                CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    refresh();
    const Session& s = session(handle);
    const StoredObject& found = visibleObject(s, object);
    const bool sensitive = boolAttribute(found.attributes, CKA_SENSITIVE, false) ||
                           !boolAttribute(found.attributes, CKA_EXTRACTABLE, true);
    CK_RV rv = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = attributes[i];
        if (classOf(found) == CKO_PRIVATE_KEY && attribute.type == CKA_VALUE && sensitive) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
            continue;
        }
        const auto value = found.attributes.find(attribute.type);
        if (value == found.attributes.end()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (attribute.pValue == nullptr) {
            attribute.ulValueLen = value->second.size();
        } else if (attribute.ulValueLen < value->second.size()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            std::copy(value->second.begin(), value->second.end(),
                      static_cast<unsigned char*>(attribute.pValue));
            attribute.ulValueLen = value->second.size();
        }
    }
    return rv;
}

void Module::changeObject(const Session& s, CK_OBJECT_HANDLE handle,
                          const std::function<void(StoredObject&)>& change) {
    if (const auto found = sessionObjects_.find(handle); found != sessionObjects_.end()) {
        StoredObject copy = found->second.second;
        change(copy);
        found->second.second = std::move(copy);
        return;
    }
    require(s.readWrite(), CKR_SESSION_READ_ONLY);
    changeState([&](State& state) {
        for (StoredObject& object : tokenOf(state, s).objects) {
            if (object.handle == handle) {
                change(object);
                return;
            }
        }
        fail(CKR_OBJECT_HANDLE_INVALID);
    });
}

void Module::setAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object,
                               CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    refresh();
    const Session& s = session(handle);
    const StoredObject& found = visibleObject(s, object);
    require(boolAttribute(found.attributes, CKA_MODIFIABLE, true), CKR_ACTION_PROHIBITED);
    AttributeMap changes = readSearchTemplate(attributes, count);
    for (const auto& [type, value] : changes) {
        require(type == CKA_LABEL || type == CKA_ID, CKR_ATTRIBUTE_READ_ONLY);
        require(found.attributes.count(type) != 0, CKR_ATTRIBUTE_TYPE_INVALID);
    }
    changeObject(s, object, [&](StoredObject& target) {
        for (const auto& [type, value] : changes) {
            target.attributes[type] = value;
        }
    });
}

void Module::findObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes,
                             CK_ULONG count) {
    refresh();
    Session& s = session(handle);
    require(!s.found.has_value(), CKR_OPERATION_ACTIVE);
    const AttributeMap wanted = readSearchTemplate(attributes, count);
    std::vector<CK_OBJECT_HANDLE> found;
    for (const StoredObject& object : presentToken(s.slot).objects) {
        if (visible(s, object) && matches(object.attributes, wanted)) {
            found.push_back(object.handle);
        }
    }
    for (const auto& [objectHandle, entry] : sessionObjects_) {
        const auto owner = sessions_.find(entry.first);
        if (owner != sessions_.end() && owner->second.slot == s.slot && visible(s, entry.second) &&
            matches(entry.second.attributes, wanted)) {
            found.push_back(objectHandle);
        }
    }
    s.found = std::move(found);
}

void Module::findObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                         CK_ULONG_PTR count) {
    Session& s = session(handle);
    require(objects != nullptr && count != nullptr, CKR_ARGUMENTS_BAD);
    require(s.found.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    std::vector<CK_OBJECT_HANDLE>& left = *s.found;
    const std::size_t n = std::min<std::size_t>(maxCount, left.size());
    std::copy(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n), objects);
    left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n));
    *count = n;
}

void Module::findObjectsFinal(CK_SESSION_HANDLE handle) {
    Session& s = session(handle);
    require(s.found.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    s.found.reset();
}

// ---- keys ----------------------------------------------------------------------------------

void Module::generateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                             CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                             CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                             CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
    require(mechanism != nullptr && publicKey != nullptr && privateKey != nullptr,
            CKR_ARGUMENTS_BAD);
    refresh();
    Session& s = session(handle);
    require(mechanism->mechanism == CKM_GOSTR3410_KEY_PAIR_GEN, CKR_MECHANISM_INVALID);
    require(mechanism->pParameter == nullptr && mechanism->ulParameterLen == 0,
            CKR_MECHANISM_PARAM_INVALID);
    KeyPairTemplates templates =
        gostKeyPairTemplates(publicTemplate, publicCount, privateTemplate, privateCount);
    AttributeMap& pub = templates.publicKey;
    AttributeMap& priv = templates.privateKey;
    checkWritable(s, pub);
    checkWritable(s, priv);
    // The private key is private, so this is a user session from here on.
    const Login* login = loginOf(s.slot);
    require(login != nullptr && login->user == CKU_USER, CKR_USER_NOT_LOGGED_IN);

    GeneratedKey generated = crypto_->generateGost(templates.paramset);
    pub[CKA_VALUE] = generated.point;
    StoredObject publicObject;
    publicObject.attributes = std::move(pub);
    publicObject.publicInfo = generated.publicDer;
    StoredObject privateObject;
    privateObject.attributes = std::move(priv);
    privateObject.publicInfo = generated.publicDer;
    privateObject.sealedKey = crypto_->seal(login->kek, generated.privateDer.bytes(), kKeyContext);

    std::vector<StoredObject> pair;
    pair.push_back(std::move(publicObject));
    pair.push_back(std::move(privateObject));
    const std::vector<CK_OBJECT_HANDLE> handles = store(handle, std::move(pair));
    *publicKey = handles[0];
    *privateKey = handles[1];
}

const StoredObject& Module::keyObject(const Session& s, CK_OBJECT_HANDLE handle) {
    try {
        return visibleObject(s, handle);
    } catch (const TokenError& error) {
        require(error.rv() != CKR_OBJECT_HANDLE_INVALID, CKR_KEY_HANDLE_INVALID);
        throw;
    }
}

PkeyPtr Module::signingKey(const Session& s, CK_OBJECT_HANDLE handle) {
    const StoredObject& object = keyObject(s, handle);
    require(isGostKey(object, CKO_PRIVATE_KEY), CKR_KEY_TYPE_INCONSISTENT);
    const Login* login = loginOf(s.slot);
    require(login != nullptr && login->user == CKU_USER, CKR_USER_NOT_LOGGED_IN);
    const auto der = crypto_->open(login->kek, object.sealedKey, kKeyContext);
    require(der.has_value(), CKR_DEVICE_ERROR);
    return crypto_->privateKey(der->bytes());
}

PkeyPtr Module::verifyingKey(const Session& s, CK_OBJECT_HANDLE handle) {
    const StoredObject& object = keyObject(s, handle);
    require(isGostKey(object, CKO_PUBLIC_KEY), CKR_KEY_TYPE_INCONSISTENT);
    return crypto_->publicKey(object.publicInfo);
}

Operation Module::startOperation(const Session& s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                                 bool signing) {
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    if (mechanism->mechanism == CKM_GOSTR3410) {
        require(mechanism->pParameter == nullptr && mechanism->ulParameterLen == 0,
                CKR_MECHANISM_PARAM_INVALID);
    } else if (mechanism->mechanism == CKM_GOSTR3410_WITH_GOSTR3411) {
        checkHashParameter(*mechanism);
    } else {
        fail(CKR_MECHANISM_INVALID);
    }
    const StoredObject& object = keyObject(s, key);
    if (signing) {
        require(isGostKey(object, CKO_PRIVATE_KEY), CKR_KEY_TYPE_INCONSISTENT);
        require(boolAttribute(object.attributes, CKA_SIGN, false), CKR_KEY_FUNCTION_NOT_PERMITTED);
    } else {
        require(isGostKey(object, CKO_PUBLIC_KEY), CKR_KEY_TYPE_INCONSISTENT);
        require(boolAttribute(object.attributes, CKA_VERIFY, false),
                CKR_KEY_FUNCTION_NOT_PERMITTED);
    }
    return Operation{mechanism->mechanism, key, {}};
}

Bytes Module::hashFor(const Operation& operation) {
    if (operation.mechanism == CKM_GOSTR3410) {
        require(operation.data.size() == kHashSize, CKR_DATA_LEN_RANGE);
        return operation.data;
    }
    return crypto_->digest(operation.data);
}

void Module::signInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    refresh();
    Session& s = session(handle);
    require(!s.sign.has_value(), CKR_OPERATION_ACTIVE);
    s.sign = startOperation(s, mechanism, key, true);
}

void Module::signUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    Session& s = session(handle);
    require(s.sign.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    try {
        const Bytes data = bytesOf(part, partLength);
        s.sign->data.insert(s.sign->data.end(), data.begin(), data.end());
    } catch (...) {
        s.sign.reset();
        throw;
    }
}

void Module::signFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature,
                       CK_ULONG_PTR signatureLength) {
    refresh();
    Session& s = session(handle);
    require(s.sign.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    if (signatureLength == nullptr) {
        s.sign.reset();
        fail(CKR_ARGUMENTS_BAD);
    }
    if (signature == nullptr) {
        *signatureLength = kSignatureSize;
        return;
    }
    if (*signatureLength < kSignatureSize) {
        *signatureLength = kSignatureSize;
        fail(CKR_BUFFER_TOO_SMALL);
    }
    const Operation operation = std::move(*s.sign);
    s.sign.reset();
    const PkeyPtr key = signingKey(s, operation.key);
    const Bytes result = crypto_->signHash(key.get(), hashFor(operation));
    require(result.size() == kSignatureSize, CKR_FUNCTION_FAILED);
    std::copy(result.begin(), result.end(), signature);
    *signatureLength = result.size();
}

void Module::sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength,
                  CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
    Session& s = session(handle);
    require(s.sign.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    if (signature != nullptr && signatureLength != nullptr && *signatureLength >= kSignatureSize) {
        signUpdate(handle, data, dataLength);
    }
    signFinal(handle, signature, signatureLength);
}

void Module::verifyInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism,
                        CK_OBJECT_HANDLE key) {
    refresh();
    Session& s = session(handle);
    require(!s.verify.has_value(), CKR_OPERATION_ACTIVE);
    s.verify = startOperation(s, mechanism, key, false);
}

void Module::verifyUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    Session& s = session(handle);
    require(s.verify.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    try {
        const Bytes data = bytesOf(part, partLength);
        s.verify->data.insert(s.verify->data.end(), data.begin(), data.end());
    } catch (...) {
        s.verify.reset();
        throw;
    }
}

void Module::verifyFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature,
                         CK_ULONG signatureLength) {
    refresh();
    Session& s = session(handle);
    require(s.verify.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    const Operation operation = std::move(*s.verify);
    s.verify.reset();
    const Bytes given = bytesOf(signature, signatureLength);
    require(given.size() == kSignatureSize, CKR_SIGNATURE_LEN_RANGE);
    const PkeyPtr key = verifyingKey(s, operation.key);
    require(crypto_->verifyHash(key.get(), hashFor(operation), given), CKR_SIGNATURE_INVALID);
}

void Module::verify(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength,
                    CK_BYTE_PTR signature, CK_ULONG signatureLength) {
    verifyUpdate(handle, data, dataLength);
    verifyFinal(handle, signature, signatureLength);
}

void Module::digestInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism) {
    require(mechanism != nullptr, CKR_ARGUMENTS_BAD);
    Session& s = session(handle);
    require(!s.digest.has_value(), CKR_OPERATION_ACTIVE);
    require(mechanism->mechanism == CKM_GOSTR3411, CKR_MECHANISM_INVALID);
    checkHashParameter(*mechanism);
    s.digest = Operation{CKM_GOSTR3411, 0, {}};
}

void Module::digestUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    Session& s = session(handle);
    require(s.digest.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    try {
        const Bytes data = bytesOf(part, partLength);
        s.digest->data.insert(s.digest->data.end(), data.begin(), data.end());
    } catch (...) {
        s.digest.reset();
        throw;
    }
}

void Module::digestFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR digest, CK_ULONG_PTR digestLength) {
    Session& s = session(handle);
    require(s.digest.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    if (digestLength == nullptr) {
        s.digest.reset();
        fail(CKR_ARGUMENTS_BAD);
    }
    if (digest == nullptr) {
        *digestLength = kHashSize;
        return;
    }
    if (*digestLength < kHashSize) {
        *digestLength = kHashSize;
        fail(CKR_BUFFER_TOO_SMALL);
    }
    const Operation operation = std::move(*s.digest);
    s.digest.reset();
    const Bytes result = crypto_->digest(operation.data);
    std::copy(result.begin(), result.end(), digest);
    *digestLength = result.size();
}

void Module::digest(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength,
                    CK_BYTE_PTR digest, CK_ULONG_PTR digestLength) {
    Session& s = session(handle);
    require(s.digest.has_value(), CKR_OPERATION_NOT_INITIALIZED);
    if (digest != nullptr && digestLength != nullptr && *digestLength >= kHashSize) {
        digestUpdate(handle, data, dataLength);
    }
    digestFinal(handle, digest, digestLength);
}

void Module::generateRandom(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length) {
    session(handle);
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    const Bytes random = crypto_->random(length);
    std::copy(random.begin(), random.end(), data);
}

// ---- the vendor request --------------------------------------------------------------------

void Module::createCsr(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE publicKey, CK_CHAR_PTR* subject,
                       CK_ULONG subjectCount, CK_BYTE_PTR* request, CK_ULONG_PTR requestLength,
                       CK_OBJECT_HANDLE privateKey, CK_CHAR_PTR* attributes,
                       CK_ULONG attributeCount, CK_CHAR_PTR* extensions, CK_ULONG extensionCount) {
    require(request != nullptr && requestLength != nullptr, CKR_ARGUMENTS_BAD);
    refresh();
    const Session& s = session(handle);
    require(userLoggedIn(s.slot), CKR_USER_NOT_LOGGED_IN);
    RequestContent content{texts(subject, subjectCount), texts(attributes, attributeCount),
                           texts(extensions, extensionCount)};
    const PkeyPtr pub = verifyingKey(s, publicKey);
    const PkeyPtr priv = signingKey(s, privateKey);
    // A request signed by another key than the one it carries would never verify.
    require(EVP_PKEY_eq(pub.get(), priv.get()) == 1, CKR_KEY_HANDLE_INVALID);
    const Bytes der = buildRequest(*crypto_, pub.get(), priv.get(), content);
    auto* buffer = static_cast<CK_BYTE_PTR>(std::malloc(der.size()));
    require(buffer != nullptr, CKR_HOST_MEMORY);
    std::copy(der.begin(), der.end(), buffer);
    *request = buffer;
    *requestLength = der.size();
}

} // namespace orvane::softtoken
