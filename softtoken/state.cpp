#include "softtoken/state.h"

#include "softtoken/token_error.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::softtoken {

namespace {

using nlohmann::json;

constexpr int kFormat = 1;
constexpr const char* kStateFile = "state.json";
constexpr const char* kLockFile = "state.lock";

json pinToJson(const std::optional<PinRecord>& pin) {
    if (!pin) {
        return nullptr;
    }
    return json{{"salt", toHex(pin->salt)},
                {"verifier", toHex(pin->verifier)},
                {"wrappedKek", toHex(pin->wrappedKek)}};
}

std::optional<PinRecord> pinFromJson(const json& j) {
    if (j.is_null()) {
        return std::nullopt;
    }
    return PinRecord{fromHex(j.at("salt").get<std::string>()),
                     fromHex(j.at("verifier").get<std::string>()),
                     fromHex(j.at("wrappedKek").get<std::string>())};
}

json objectToJson(const StoredObject& object) {
    json attributes = json::object();
    for (const auto& [type, value] : object.attributes) {
        attributes[std::to_string(type)] = toHex(value);
    }
    return json{{"handle", object.handle},
                {"attributes", attributes},
                {"sealedKey", toHex(object.sealedKey)},
                {"publicInfo", toHex(object.publicInfo)}};
}

StoredObject objectFromJson(const json& j) {
    StoredObject object;
    object.handle = j.at("handle").get<CK_OBJECT_HANDLE>();
    for (const auto& [type, value] : j.at("attributes").items()) {
        object.attributes[std::stoul(type)] = fromHex(value.get<std::string>());
    }
    object.sealedKey = fromHex(j.at("sealedKey").get<std::string>());
    object.publicInfo = fromHex(j.at("publicInfo").get<std::string>());
    return object;
}

json toJson(const State& state) {
    json slots = json::array();
    for (const auto& [id, slot] : state.slots) {
        const TokenState& token = slot.token;
        json objects = json::array();
        for (const StoredObject& object : token.objects) {
            objects.push_back(objectToJson(object));
        }
        slots.push_back(json{{"id", id},
                             {"present", slot.present},
                             {"token",
                              {{"initialized", token.initialized},
                               {"instance", token.instance},
                               {"label", token.label},
                               {"serial", token.serial},
                               {"soPin", pinToJson(token.soPin)},
                               {"userPin", pinToJson(token.userPin)},
                               {"soFailures", token.soFailures},
                               {"userFailures", token.userFailures},
                               {"objects", objects}}}});
    }
    return json{{"format", kFormat}, {"nextHandle", state.nextHandle}, {"slots", slots}};
}

State fromJson(const json& j) {
    if (j.at("format").get<int>() != kFormat) {
        throw std::invalid_argument("unknown state format");
    }
    State state;
    state.nextHandle = j.at("nextHandle").get<CK_OBJECT_HANDLE>();
    for (const json& s : j.at("slots")) {
        SlotState slot;
        slot.present = s.at("present").get<bool>();
        const json& t = s.at("token");
        TokenState& token = slot.token;
        token.initialized = t.at("initialized").get<bool>();
        token.instance = t.value("instance", std::string());
        token.label = t.at("label").get<std::string>();
        token.serial = t.at("serial").get<std::string>();
        token.soPin = pinFromJson(t.at("soPin"));
        token.userPin = pinFromJson(t.at("userPin"));
        token.soFailures = t.at("soFailures").get<unsigned>();
        token.userFailures = t.at("userFailures").get<unsigned>();
        for (const json& o : t.at("objects")) {
            token.objects.push_back(objectFromJson(o));
        }
        state.slots[s.at("id").get<CK_SLOT_ID>()] = std::move(slot);
    }
    return state;
}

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

State freshState() {
    State state;
    state.slots[0] = freshSlot(randomSerial());
    return state;
}

} // namespace

// flock on the lock file: shared for reading, exclusive for changes; released on every path.
class StateStore::Lock {
public:
    Lock(const std::string& folder, bool exclusive) {
        makeFolder(folder);
        fd_ = ::open((folder + "/" + kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        require(fd_ >= 0, CKR_DEVICE_ERROR);
        int rc = 0;
        do {
            rc = ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fail(CKR_DEVICE_ERROR);
        }
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { ::close(fd_); }

private:
    int fd_ = -1;
};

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

StateStore::StateStore(std::string folder) : folder_(std::move(folder)) {}

std::string StateStore::statePath() const {
    return folder_ + "/" + kStateFile;
}

StateStore::FileStamp StateStore::currentStamp() const {
    struct stat info {};
    if (::stat(statePath().c_str(), &info) != 0) {
        return {};
    }
    return FileStamp{
        static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_mtim.tv_sec),
        static_cast<long long>(info.st_mtim.tv_nsec), static_cast<long long>(info.st_size)};
}

bool StateStore::changedOnDisk() const {
    return currentStamp() != stamp_;
}

void StateStore::remember() {
    stamp_ = currentStamp();
}

State StateStore::load() const {
    std::ifstream in(statePath(), std::ios::binary);
    if (!in) {
        fail(CKR_DEVICE_ERROR);
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        return fromJson(json::parse(text.str()));
    } catch (const std::exception&) {
        // A damaged file is the token's fault, not the caller's: say so, and keep the file.
        fail(CKR_DEVICE_ERROR);
    }
}

void StateStore::save(const State& state) const {
    const std::string text = toJson(state).dump(1);
    const std::string temporary = statePath() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    require(fd >= 0, CKR_DEVICE_ERROR);
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        if (ok) {
            written += static_cast<std::size_t>(n);
        }
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), statePath().c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        fail(CKR_DEVICE_ERROR);
    }
    const int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

State StateStore::read() {
    {
        Lock lock(folder_, false);
        if (fileExists(statePath())) {
            State state = load();
            remember();
            return state;
        }
    }
    // A fresh folder: write its factory state once, under the exclusive lock.
    return modify([](State&) {});
}

State StateStore::modify(const std::function<void(State&)>& change) {
    Lock lock(folder_, true);
    State state = fileExists(statePath()) ? load() : freshState();
    change(state);
    save(state);
    remember();
    return state;
}

void StateStore::reset() {
    Lock lock(folder_, true);
    std::error_code error;
    std::filesystem::remove(statePath(), error);
    require(!error, CKR_DEVICE_ERROR);
    stamp_ = {};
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
