#pragma once

#include "softtoken/bytes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <vector>

namespace orvane::softtoken {

class Database;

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
// sealed under a key derived from the same PIN with this many PBKDF2 iterations.
struct PinRecord {
    Bytes salt;
    Bytes verifier;
    Bytes wrappedKek;
    unsigned iterations = 0;
    bool operator==(const PinRecord&) const = default;
};

// A token without its objects, which stay in the database and are looked up one by one.
struct TokenState {
    bool initialized = false;
    // New at every initialisation: sessions of an earlier one are gone with it, and so are its
    // objects.
    std::string instance;
    std::string label;
    std::string serial;
    std::optional<PinRecord> soPin;
    std::optional<PinRecord> userPin;
    unsigned soFailures = 0;
    unsigned userFailures = 0;
    bool operator==(const TokenState&) const = default;
};

struct SlotState {
    bool present = true;
    TokenState token;
    bool operator==(const SlotState&) const = default;
};

// The label and id of a token object, as a search read them from the index.
struct ObjectNames {
    bool isPrivate = true;
    std::optional<Bytes> label;
    std::optional<Bytes> id;
};

struct State {
    std::map<CK_SLOT_ID, SlotState> slots;
};

// The state folder: one SQLite database, state.db, whose every change is one transaction and
// whose locks serialise the processes that change it. A folder left by the earlier JSON format
// is converted on first open. Failures surface as TokenError(CKR_DEVICE_ERROR).
class StateStore {
public:
    // SOFTTOKEN_DIR, else ${XDG_DATA_HOME:-$HOME/.local/share}/orvane/softtoken.
    static std::string defaultFolder();

    explicit StateStore(std::string folder);
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;
    const std::string& folder() const { return folder_; }

    // The slots and their tokens as they are now.
    State read();
    // Reads, changes and writes the slots in one transaction; the change may throw, and then
    // nothing is written. A token given a new instance loses its objects in the same
    // transaction.
    State modify(const std::function<void(State&)>& change);
    // Back to a fresh folder.
    void reset();
    // True when another connection has committed a change since the last call. Callers ask at
    // the start of every call; what this store keeps in memory is dropped then.
    bool changedElsewhere();

    // The token object with this handle in the slot, as of the last changedElsewhere().
    // Null when there is none; valid until the next call on this store.
    const StoredObject* object(CK_SLOT_ID slot, CK_OBJECT_HANDLE handle);
    // The names of an object that the last search found, when it read them; null otherwise.
    const ObjectNames* names(CK_SLOT_ID slot, CK_OBJECT_HANDLE handle) const;
    // The handles, in order of creation, of the slot's objects that match the template; private
    // objects only when asked for. Class, label and id are looked up through indexes.
    std::vector<CK_OBJECT_HANDLE> find(CK_SLOT_ID slot, const AttributeMap& wanted,
                                       bool withPrivate);
    // Each of these is one transaction on the token of this instance in the slot
    // (CKR_TOKEN_NOT_PRESENT, CKR_DEVICE_REMOVED when it is not there any more).
    std::vector<CK_OBJECT_HANDLE> add(CK_SLOT_ID slot, const std::string& instance,
                                      std::vector<StoredObject> objects);
    void remove(CK_SLOT_ID slot, const std::string& instance, CK_OBJECT_HANDLE handle);
    void change(CK_SLOT_ID slot, const std::string& instance, CK_OBJECT_HANDLE handle,
                const std::function<void(StoredObject&)>& change);

private:
    void open();
    // Opens the file that fresh says this process makes, or that holds a token already;
    // waitForMaker returns once no other process is making it.
    void openDatabase(const std::string& path, bool fresh,
                      const std::function<void()>& waitForMaker);
    void convertLegacy(const std::string& path);
    State load();
    void checkToken(CK_SLOT_ID slot, const std::string& instance);
    void writeObject(CK_SLOT_ID slot, const StoredObject& object);
    long long dataVersion();
    // Drops the objects and names read lately: after any change they may be out of date.
    void forgetReads();

    std::string folder_;
    std::unique_ptr<Database> db_;
    long long seenVersion_ = -1;
    // Objects read lately, a window at a time: callers go through a search's handles in order
    // and ask about each object more than once. Bounded; dropped on every change.
    CK_SLOT_ID nearSlot_ = 0;
    // Kept as read, and opened only when asked for.
    struct NearObject {
        StoredObject object; // its attributes still packed, until asked for
        Bytes packed;
        bool opened = false;
    };
    std::map<CK_OBJECT_HANDLE, NearObject> near_;
    // From the last search whose template the indexes held; dropped on every change.
    CK_SLOT_ID namesSlot_ = 0;
    std::map<CK_OBJECT_HANDLE, ObjectNames> names_;
};

// The token in a slot as the state holds it; CKR_TOKEN_NOT_PRESENT when the slot is gone or
// empty.
TokenState& presentTokenIn(State& state, CK_SLOT_ID slot);

// A slot with an uninitialised token in it and a random serial number, as from the factory.
SlotState freshSlot(const std::string& serial);
// 16 random upper-case hex digits.
std::string randomSerial();

} // namespace orvane::softtoken
