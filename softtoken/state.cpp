#include "softtoken/state.h"

#include "softtoken/attributes.h"
#include "softtoken/crypto.h"
#include "softtoken/database.h"
#include "softtoken/hooks.h"
#include "softtoken/legacy_state.h"
#include "softtoken/pkcs11_error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::softtoken {

namespace {

constexpr long long stateFormat = 2;
constexpr const char* databaseFile = "state.db";
// The earlier format, and the name it keeps once converted.
constexpr const char* legacyFile = "state.json";
constexpr const char* legacyKept = "state.json.converted";
constexpr const char* lockFile = "state.lock";
// Past any PIN hash strength the token sets; a record beyond it is damage, not a setting.
constexpr long long maxIterations = 100'000'000;

constexpr const char* schemaText = R"(
CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS tokens(
    slot INTEGER PRIMARY KEY, present INTEGER NOT NULL, initialized INTEGER NOT NULL,
    instance TEXT NOT NULL, label TEXT NOT NULL, serial TEXT NOT NULL,
    so_failures INTEGER NOT NULL, user_failures INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pins(
    slot INTEGER NOT NULL, user INTEGER NOT NULL, salt BLOB NOT NULL, verifier BLOB NOT NULL,
    wrapped_kek BLOB NOT NULL, iterations INTEGER NOT NULL,
    PRIMARY KEY(slot, user)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS objects(
    handle INTEGER PRIMARY KEY, slot INTEGER NOT NULL, class INTEGER NOT NULL,
    private INTEGER NOT NULL, label BLOB, id BLOB, attributes BLOB NOT NULL,
    sealed_key BLOB NOT NULL, public_info BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS objects_by_class ON objects(slot, class, private, label, id);
CREATE INDEX IF NOT EXISTS objects_by_label ON objects(slot, label);
CREATE INDEX IF NOT EXISTS objects_by_id ON objects(slot, id);
)";

// A whole-file check reads every page: 30 ms at every open of a token with 10,000 key pairs. The
// small tables are checked whole, and each tree of the objects along its first path, so that a
// damaged root is told at once; a damaged page deeper is told by the call that reaches it, since
// SQLite refuses a page it cannot read rather than passing over it.
constexpr std::array<const char*, 7> structureChecks = {
    "PRAGMA quick_check(meta)",
    "PRAGMA quick_check(tokens)",
    "PRAGMA quick_check(pins)",
    "SELECT handle FROM objects ORDER BY handle LIMIT 1",
    "SELECT slot FROM objects INDEXED BY objects_by_class ORDER BY slot, class, private, label, id "
    "LIMIT 1",
    "SELECT slot FROM objects INDEXED BY objects_by_label ORDER BY slot, label LIMIT 1",
    "SELECT slot FROM objects INDEXED BY objects_by_id ORDER BY slot, id LIMIT 1",
};

void checkStructure(Database& db) {
    for (const char* sql : structureChecks) {
        Query check = db.query(sql);
        const bool quick = std::string_view(sql).starts_with("PRAGMA");
        const bool row = check.step();
        require(!quick || (row && check.text(0) == "ok"), CKR_DEVICE_ERROR);
    }
}

// Objects read at once when one is asked for that was not read lately.
constexpr long long nearWindow = 256;

constexpr const char* objectColumns = "handle, attributes, sealed_key, public_info";

// The folder holds sealed keys and PIN verifiers: only its owner may look in.
void makeFolder(const std::string& folder) {
    const std::filesystem::path path(folder);
    std::error_code error;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(CKR_DEVICE_ERROR);
    }
}

bool fileExists(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        return true;
    }
    require(errno == ENOENT, CKR_DEVICE_ERROR);
    return false;
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    require(static_cast<bool>(in), CKR_DEVICE_ERROR);
    std::stringstream text;
    text << in.rdbuf();
    require(!in.bad(), CKR_DEVICE_ERROR);
    return text.str();
}

// The lock on the folder's lock file: processes of the earlier format took it around every
// change of the JSON file, and the maker of a new state file holds it until the file is written.
class FolderLock {
public:
    explicit FolderLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        require(fd_ >= 0, CKR_DEVICE_ERROR);
        int rc = 0;
        do {
            rc = ::flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fail(CKR_DEVICE_ERROR);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() { ::close(fd_); }

private:
    int fd_ = -1;
};

StoredObject objectFrom(const Query& row) {
    StoredObject object;
    object.handle = static_cast<CK_OBJECT_HANDLE>(row.integer(0));
    object.attributes = unpackAttributes(row.blob(1));
    object.sealedKey = row.blob(2);
    object.publicInfo = row.blob(3);
    return object;
}

void insertSlot(Database& db, CK_SLOT_ID id, const SlotState& slot) {
    const TokenState& token = slot.token;
    db.query("INSERT OR REPLACE INTO tokens(slot, present, initialized, instance, label, serial, "
             "so_failures, user_failures) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, static_cast<long long>(id))
        .bind(2, slot.present ? 1LL : 0LL)
        .bind(3, token.initialized ? 1LL : 0LL)
        .bind(4, std::string_view(token.instance))
        .bind(5, std::string_view(token.label))
        .bind(6, std::string_view(token.serial))
        .bind(7, static_cast<long long>(token.soFailures))
        .bind(8, static_cast<long long>(token.userFailures))
        .run();
}

void writePins(Database& db, CK_SLOT_ID id, const TokenState& token) {
    db.query("DELETE FROM pins WHERE slot = ?1").bind(1, static_cast<long long>(id)).run();
    for (const auto& [user, record] :
         {std::pair{CKU_SO, &token.soPin}, {CKU_USER, &token.userPin}}) {
        if (!record->has_value()) {
            continue;
        }
        const PinRecord& pin = **record;
        db.query("INSERT INTO pins(slot, user, salt, verifier, wrapped_kek, iterations) "
                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, static_cast<long long>(id))
            .bind(2, static_cast<long long>(user))
            .bind(3, pin.salt)
            .bind(4, pin.verifier)
            .bind(5, pin.wrappedKek)
            .bind(6, static_cast<long long>(pin.iterations))
            .run();
    }
}

void setMeta(Database& db, const char* name, long long value) {
    db.query("INSERT OR REPLACE INTO meta(name, value) VALUES(?1, ?2)")
        .bind(1, std::string_view(name))
        .bind(2, value)
        .run();
}

std::optional<long long> meta(Database& db, const char* name) {
    Query query = db.query("SELECT value FROM meta WHERE name = ?1");
    query.bind(1, std::string_view(name));
    if (!query.step()) {
        return std::nullopt;
    }
    return query.integer(0);
}

void writeFactoryState(Database& db) {
    insertSlot(db, 0, freshSlot(randomSerial()));
    setMeta(db, "next_handle", 1);
}

} // namespace

std::string StateStore::defaultFolder() {
    if (const char* dir = std::getenv("SOFTTOKEN_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        data = std::string(home) + "/.local/share";
    } else {
        fail(CKR_DEVICE_ERROR);
    }
    return data + "/orvane/softtoken";
}

StateStore::StateStore(std::string folder) : folder_(std::move(folder)) {
    open();
}

StateStore::~StateStore() = default;

// The schema and the first state are written once, by the process that finds the file missing
// and takes its turn on the lock file first. Only a missing file is a fresh token: a file that is
// there holds a token, or a maker is still at work on it, or it is damaged.
void StateStore::open() {
    makeFolder(folder_);
    const std::string path = folder_ + "/" + databaseFile;
    const std::string lockPath = folder_ + "/" + lockFile;
    std::optional<FolderLock> turn;
    if (!fileExists(path)) {
        turn.emplace(lockPath);
    }
    const bool fresh = turn.has_value() && !fileExists(path);
    try {
        openDatabase(path, fresh, [&] {
            if (!turn.has_value()) {
                turn.emplace(lockPath);
            }
        });
    } catch (const TokenError&) {
        if (fresh) {
            // Nothing half made stays to pass for damage at the next open.
            db_.reset();
            ::unlink(path.c_str());
        }
        throw;
    }
}

void StateStore::openDatabase(const std::string& path, bool fresh,
                              const std::function<void()>& waitForMaker) {
    db_ = std::make_unique<Database>(path);
    ::chmod(path.c_str(), 0600);
    // Deleted journals: a folder on a network file system works too, which WAL would not.
    db_->exec("PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    const auto format = [this]() -> std::optional<long long> {
        Query known = db_->query("SELECT count(*) FROM sqlite_master WHERE name = 'meta'");
        require(known.step(), CKR_DEVICE_ERROR);
        return known.integer(0) == 1 ? meta(*db_, "format") : std::nullopt;
    };
    if (!fresh && !format().has_value()) {
        // A maker holds its turn until its token is written: wait for it and look again.
        waitForMaker();
    }
    if (const auto written = format()) {
        require(*written == stateFormat, CKR_DEVICE_ERROR);
        checkStructure(*db_);
        return;
    }
    require(fresh, CKR_DEVICE_ERROR);

    Transaction transaction(*db_);
    db_->exec(schemaText);
    const std::string legacyPath = folder_ + "/" + legacyFile;
    const bool converted = fileExists(legacyPath);
    if (converted) {
        convertLegacy(legacyPath);
    } else {
        writeFactoryState(*db_);
    }
    setMeta(*db_, "format", stateFormat);
    transaction.commit();
    if (converted) {
        // Kept for whoever wants to go back; nothing reads it any more.
        const std::string kept = folder_ + "/" + legacyKept;
        ::rename(legacyPath.c_str(), kept.c_str());
    }
}

void StateStore::convertLegacy(const std::string& path) {
    try {
        const LegacyState legacy = parseLegacyState(readWhole(path));
        for (const auto& [id, slot] : legacy.state.slots) {
            insertSlot(*db_, id, slot);
            writePins(*db_, id, slot.token);
        }
        for (const auto& [id, objects] : legacy.objects) {
            for (const StoredObject& object : objects) {
                writeObject(id, object);
            }
        }
        setMeta(*db_, "next_handle", static_cast<long long>(legacy.nextHandle));
    } catch (const TokenError&) {
        // An attribute the file should not hold is damage too.
        fail(CKR_DEVICE_ERROR);
    }
}

long long StateStore::dataVersion() {
    Query query = db_->query("PRAGMA data_version");
    require(query.step(), CKR_DEVICE_ERROR);
    return query.integer(0);
}

bool StateStore::changedElsewhere() {
    const long long version = dataVersion();
    const bool changed = version != seenVersion_;
    seenVersion_ = version;
    if (changed) {
        forgetReads();
    }
    return changed;
}

void StateStore::forgetReads() {
    near_.clear();
    names_.clear();
}

State StateStore::load() {
    State state;
    {
        Query rows = db_->query("SELECT slot, present, initialized, instance, label, serial, "
                                "so_failures, user_failures FROM tokens ORDER BY slot");
        while (rows.step()) {
            SlotState slot;
            slot.present = rows.integer(1) != 0;
            TokenState& token = slot.token;
            token.initialized = rows.integer(2) != 0;
            token.instance = rows.text(3);
            token.label = rows.text(4);
            token.serial = rows.text(5);
            token.soFailures = static_cast<unsigned>(rows.integer(6));
            token.userFailures = static_cast<unsigned>(rows.integer(7));
            state.slots[static_cast<CK_SLOT_ID>(rows.integer(0))] = std::move(slot);
        }
    }
    Query pins = db_->query("SELECT slot, user, salt, verifier, wrapped_kek, iterations FROM pins");
    while (pins.step()) {
        const auto slot = state.slots.find(static_cast<CK_SLOT_ID>(pins.integer(0)));
        require(slot != state.slots.end(), CKR_DEVICE_ERROR);
        const long long iterations = pins.integer(5);
        require(iterations > 0 && iterations <= maxIterations, CKR_DEVICE_ERROR);
        PinRecord record{pins.blob(2), pins.blob(3), pins.blob(4),
                         static_cast<unsigned>(iterations)};
        const long long user = pins.integer(1);
        require(user == CKU_SO || user == CKU_USER, CKR_DEVICE_ERROR);
        (user == CKU_SO ? slot->second.token.soPin : slot->second.token.userPin) =
            std::move(record);
    }
    return state;
}

State StateStore::read() {
    // Read in one transaction: a change by another process lands wholly before or after.
    Transaction transaction(*db_, Transaction::Kind::read);
    State state = load();
    transaction.commit();
    return state;
}

State StateStore::modify(const std::function<void(State&)>& change) {
    Transaction transaction(*db_);
    const State before = load();
    State after = before;
    change(after);
    for (const auto& [id, slot] : before.slots) {
        if (after.slots.count(id) == 0) {
            db_->query("DELETE FROM tokens WHERE slot = ?1")
                .bind(1, static_cast<long long>(id))
                .run();
            db_->query("DELETE FROM pins WHERE slot = ?1")
                .bind(1, static_cast<long long>(id))
                .run();
            db_->query("DELETE FROM objects WHERE slot = ?1")
                .bind(1, static_cast<long long>(id))
                .run();
        }
    }
    for (const auto& [id, slot] : after.slots) {
        const auto old = before.slots.find(id);
        if (old != before.slots.end() && old->second == slot) {
            continue;
        }
        insertSlot(*db_, id, slot);
        if (old == before.slots.end() || old->second.token.soPin != slot.token.soPin ||
            old->second.token.userPin != slot.token.userPin) {
            writePins(*db_, id, slot.token);
        }
        if (old != before.slots.end() && old->second.token.instance != slot.token.instance) {
            db_->query("DELETE FROM objects WHERE slot = ?1")
                .bind(1, static_cast<long long>(id))
                .run();
        }
    }
    transaction.commit();
    forgetReads();
    return after;
}

void StateStore::reset() {
    Transaction transaction(*db_);
    db_->exec("DELETE FROM objects; DELETE FROM pins; DELETE FROM tokens");
    writeFactoryState(*db_);
    transaction.commit();
    forgetReads();
}

const ObjectNames* StateStore::names(CK_SLOT_ID slot, CK_OBJECT_HANDLE handle) const {
    if (namesSlot_ != slot) {
        return nullptr;
    }
    const auto found = names_.find(handle);
    return found == names_.end() ? nullptr : &found->second;
}

const StoredObject* StateStore::object(CK_SLOT_ID slot, CK_OBJECT_HANDLE handle) {
    const auto opened = [](NearObject& near) -> const StoredObject* {
        if (!near.opened) {
            near.object.attributes = unpackAttributes(near.packed);
            near.opened = true;
        }
        return &near.object;
    };
    if (nearSlot_ == slot) {
        if (const auto found = near_.find(handle); found != near_.end()) {
            return opened(found->second);
        }
    }
    near_.clear();
    nearSlot_ = slot;
    Query rows = db_->query("SELECT handle, attributes, sealed_key, public_info FROM objects "
                            "WHERE handle >= ?2 AND +slot = ?1 ORDER BY handle LIMIT ?3");
    rows.bind(1, static_cast<long long>(slot))
        .bind(2, static_cast<long long>(handle))
        .bind(3, nearWindow);
    while (rows.step()) {
        NearObject near;
        near.object.handle = static_cast<CK_OBJECT_HANDLE>(rows.integer(0));
        near.packed = rows.blob(1);
        near.object.sealedKey = rows.blob(2);
        near.object.publicInfo = rows.blob(3);
        near_.emplace(near.object.handle, std::move(near));
    }
    const auto found = near_.find(handle);
    return found == near_.end() ? nullptr : opened(found->second);
}

std::vector<CK_OBJECT_HANDLE> StateStore::find(CK_SLOT_ID slot, const AttributeMap& wanted,
                                               bool withPrivate) {
    // The attributes are read only when the template asks for more than the indexes hold.
    const bool more = std::any_of(wanted.begin(), wanted.end(), [](const auto& entry) {
        return entry.first != CKA_CLASS && entry.first != CKA_LABEL && entry.first != CKA_ID;
    });
    std::string sql = std::string("SELECT ") +
                      (more ? "handle, attributes" : "handle, private, label, id") +
                      " FROM objects WHERE slot = ?1";
    const auto objectClass = wanted.find(CKA_CLASS);
    const auto label = wanted.find(CKA_LABEL);
    const auto id = wanted.find(CKA_ID);
    if (objectClass != wanted.end()) {
        sql += " AND class = ?2";
    }
    if (label != wanted.end()) {
        sql += " AND label = ?3";
    }
    if (id != wanted.end()) {
        sql += " AND id = ?4";
    }
    if (!withPrivate) {
        sql += " AND private = 0";
    }
    // Sorted here: SQLite's sorter costs more than the query itself on a cold start.
    if (!more) {
        names_.clear();
        namesSlot_ = slot;
    }
    Query rows = db_->query(sql);
    rows.bind(1, static_cast<long long>(slot));
    if (objectClass != wanted.end()) {
        const auto value = ulongAttribute(wanted, CKA_CLASS);
        rows.bind(2, static_cast<long long>(value.value_or(0)));
    }
    if (label != wanted.end()) {
        rows.bind(3, label->second);
    }
    if (id != wanted.end()) {
        rows.bind(4, id->second);
    }
    std::vector<CK_OBJECT_HANDLE> handles;
    while (rows.step()) {
        const auto handle = static_cast<CK_OBJECT_HANDLE>(rows.integer(0));
        if (!more) {
            // What a caller reads next about the objects it found, from the index already read.
            ObjectNames names;
            names.isPrivate = rows.integer(1) != 0;
            if (!rows.isNull(2)) {
                names.label = rows.blob(2);
            }
            if (!rows.isNull(3)) {
                names.id = rows.blob(3);
            }
            names_.emplace(handle, std::move(names));
            handles.push_back(handle);
        } else if (matches(unpackAttributes(rows.blob(1)), wanted)) {
            handles.push_back(handle);
        }
    }
    std::sort(handles.begin(), handles.end());
    return handles;
}

void StateStore::checkToken(CK_SLOT_ID slot, const std::string& instance) {
    Query row = db_->query("SELECT present, instance FROM tokens WHERE slot = ?1");
    row.bind(1, static_cast<long long>(slot));
    require(row.step() && row.integer(0) != 0, CKR_TOKEN_NOT_PRESENT);
    require(row.text(1) == instance, CKR_DEVICE_REMOVED);
}

void StateStore::writeObject(CK_SLOT_ID slot, const StoredObject& object) {
    Query insert = db_->query(
        "INSERT OR REPLACE INTO objects(handle, slot, class, private, label, id, attributes, "
        "sealed_key, public_info) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    insert.bind(1, static_cast<long long>(object.handle))
        .bind(2, static_cast<long long>(slot))
        .bind(3, static_cast<long long>(
                     ulongAttribute(object.attributes, CKA_CLASS).value_or(CKO_DATA)))
        .bind(4, boolAttribute(object.attributes, CKA_PRIVATE, true) ? 1LL : 0LL)
        .bind(7, packAttributes(object.attributes))
        .bind(8, object.sealedKey)
        .bind(9, object.publicInfo);
    for (const auto& [type, index] : {std::pair{CKA_LABEL, 5}, {CKA_ID, 6}}) {
        const auto value = object.attributes.find(type);
        if (value == object.attributes.end()) {
            insert.bindNull(index);
        } else {
            insert.bind(index, value->second);
        }
    }
    insert.run();
}

std::vector<CK_OBJECT_HANDLE> StateStore::add(CK_SLOT_ID slot, const std::string& instance,
                                              std::vector<StoredObject> objects) {
    Transaction transaction(*db_);
    checkToken(slot, instance);
    const auto next = meta(*db_, "next_handle");
    require(next.has_value() && *next > 0, CKR_DEVICE_ERROR);
    auto handle = static_cast<CK_OBJECT_HANDLE>(*next);
    std::vector<CK_OBJECT_HANDLE> handles;
    for (StoredObject& object : objects) {
        object.handle = handle++;
        writeObject(slot, object);
        handles.push_back(object.handle);
        if (handles.size() == 1 && objects.size() > 1) {
            hooks().stopPoint("add-half-written");
        }
    }
    setMeta(*db_, "next_handle", static_cast<long long>(handle));
    transaction.commit();
    forgetReads();
    return handles;
}

void StateStore::remove(CK_SLOT_ID slot, const std::string& instance, CK_OBJECT_HANDLE handle) {
    Transaction transaction(*db_);
    checkToken(slot, instance);
    db_->query("DELETE FROM objects WHERE handle = ?1 AND slot = ?2")
        .bind(1, static_cast<long long>(handle))
        .bind(2, static_cast<long long>(slot))
        .run();
    transaction.commit();
    forgetReads();
}

void StateStore::change(CK_SLOT_ID slot, const std::string& instance, CK_OBJECT_HANDLE handle,
                        const std::function<void(StoredObject&)>& change) {
    Transaction transaction(*db_);
    forgetReads();
    checkToken(slot, instance);
    std::optional<StoredObject> object;
    {
        Query row = db_->query(std::string("SELECT ") + objectColumns +
                               " FROM objects WHERE handle = ?1 AND slot = ?2");
        row.bind(1, static_cast<long long>(handle)).bind(2, static_cast<long long>(slot));
        require(row.step(), CKR_OBJECT_HANDLE_INVALID);
        object = objectFrom(row);
    }
    change(*object);
    writeObject(slot, *object);
    transaction.commit();
}

TokenState& presentTokenIn(State& state, CK_SLOT_ID slot) {
    const auto found = state.slots.find(slot);
    require(found != state.slots.end() && found->second.present, CKR_TOKEN_NOT_PRESENT);
    return found->second.token;
}

SlotState freshSlot(const std::string& serial) {
    SlotState slot;
    slot.present = true;
    slot.token.serial = serial;
    return slot;
}

std::string randomSerial() {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, 15);
    std::string serial;
    for (int i = 0; i < 16; ++i) {
        serial.push_back(digits[pick(device)]);
    }
    return serial;
}

} // namespace orvane::softtoken
