#include "softtoken/module.h"

#include "softtoken/hooks.h"
#include "softtoken/module_parts.h"
#include "softtoken/pins.h"

#include <cstdlib>
#include <memory>

namespace orvane::softtoken {

namespace {

struct MechanismEntry {
    CK_MECHANISM_TYPE type;
    CK_FLAGS flags;
    CK_ULONG keyBits;
};

constexpr CK_FLAGS signFlags = CKF_HW | CKF_SIGN | CKF_VERIFY;

constexpr MechanismEntry mechanisms[] = {
    {CKM_GOSTR3410_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR, 256},
    {CKM_GOSTR3410, signFlags, 256},
    {CKM_GOSTR3410_WITH_GOSTR3411, signFlags, 256},
    {CKM_GOSTR3411, CKF_HW | CKF_DIGEST, 256},
    {CKM_GOSTR3410_WITH_GOSTR3411_2012_256, signFlags, 256},
    {CKM_GOSTR3410_512_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR, 512},
    {CKM_GOSTR3410_512, signFlags, 512},
    {CKM_GOSTR3410_WITH_GOSTR3411_2012_512, signFlags, 512},
};

} // namespace

Module& module() {
    static Lasting<Module> instance;
    return instance.get();
}

namespace {

// What close() takes from the module when the host exits while calls may still run: kept
// reachable, never freed, for those calls (volatile: a store nothing reads must still happen).
Crypto* volatile cryptoOfLateCalls = nullptr;

// Registered after OpenSSL set itself up, so it runs first at exit (or at unload): it waits for
// the call inside the module, if any, and lets no later one in.
void closeAtExit() {
    Module& m = module();
    const std::lock_guard lock(m.mutex());
    m.close();
    hooks().clear();
}

} // namespace

void Module::close() {
    sessions_.clear();
    sessionObjects_.clear();
    logins_.clear();
    state_ = State{};
    store_.reset();
    if (crypto_) {
        cryptoOfLateCalls = crypto_.release();
    }
    closed_ = true;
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
    store->changedElsewhere();
    pinIterations_ = pinIterationsSetting();
    store_ = std::move(store);
    crypto_ = std::move(crypto);
    if (!closeAtExitArmed_) {
        closeAtExitArmed_ = std::atexit(closeAtExit) == 0;
    }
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
    if (!store_->changedElsewhere()) {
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
        if (failures >= maxPinFailures) {
            flags |= locked;
        } else if (failures + 1 == maxPinFailures) {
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
    info->ulMaxPinLen = maxPinLength;
    info->ulMinPinLen = minPinLength;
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
            info->ulMinKeySize = entry.keyBits;
            info->ulMaxKeySize = entry.keyBits;
            info->flags = entry.flags;
            return;
        }
    }
    fail(CKR_MECHANISM_INVALID);
}

void Module::changeState(const std::function<void(State&)>& change) {
    state_ = store_->modify(change);
}

} // namespace orvane::softtoken
