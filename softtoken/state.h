#pragma once

#include "softtoken/bytes.h"

#include <functional>
#include <map>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

namespace orvane::softtoken {

using AttributeMap = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

// An object kept on the token. Private keys keep their value only sealed under the token's
// key-encryption key; public keys keep their SubjectPublicKeyInfo for the cryptography.
struct StoredObject {
    CK_OBJECT_HANDLE handle = 0;
    AttributeMap attributes;
    Bytes sealedKey;
    Bytes publicInfo;
};

// A PIN as the token remembers it: a salted verifier, and the token's key-encryption key
// sealed under a key derived from the same PIN.
struct PinRecord {
    Bytes salt;
    Bytes verifier;
    Bytes wrappedKek;
};

struct TokenState {
    bool initialized = false;
    // New at every initialisation: sessions of an earlier one are gone with it.
    std::string instance;
    std::string label;
    std::string serial;
    std::optional<PinRecord> soPin;
    std::optional<PinRecord> userPin;
    unsigned soFailures = 0;
    unsigned userFailures = 0;
    std::vector<StoredObject> objects;
};

struct SlotState {
    bool present = true;
    TokenState token;
};

struct State {
    std::map<CK_SLOT_ID, SlotState> slots;
    CK_OBJECT_HANDLE nextHandle = 1;
};

// The state folder: one JSON file replaced atomically, and a lock file that serialises the
// processes that read or change it. Failures surface as TokenError(CKR_DEVICE_ERROR).
class StateStore {
public:
    // SOFTTOKEN_DIR, else ${XDG_DATA_HOME:-$HOME/.local/share}/orvane/softtoken.
    static std::string defaultFolder();

    explicit StateStore(std::string folder);
    const std::string& folder() const { return folder_; }

    // The state as it is now; a missing file gives the state of a fresh folder, written out.
    State read();
    // Reads, changes and writes the state under one exclusive lock; the change may throw, and
    // then nothing is written.
    State modify(const std::function<void(State&)>& change);
    // Back to a fresh folder.
    void reset();
    // True when another process may have changed the file since the last read or write.
    bool changedOnDisk() const;

private:
    class Lock;
    State load() const;
    void save(const State& state) const;
    void remember();
    std::string statePath() const;

    std::string folder_;
    struct FileStamp {
        unsigned long long inode = 0;
        long long seconds = 0;
        long long nanoseconds = 0;
        long long size = -1;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp stamp_;
    FileStamp currentStamp() const;
};

// The token in a slot as the state holds it; CKR_TOKEN_NOT_PRESENT when the slot is gone or
// empty.
TokenState& presentTokenIn(State& state, CK_SLOT_ID slot);

// A slot with an uninitialised token in it and a random serial number, as from the factory.
SlotState freshSlot(const std::string& serial);
// 16 random upper-case hex digits.
std::string randomSerial();

} // namespace orvane::softtoken
