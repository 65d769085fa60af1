// orvane-softtoken: sets up the software token's state folder for tests and the demo. Token
// work goes through the module's own PKCS#11 functions, as any other caller's would; only the
// slot's hardware (whether a slot exists, whether a token is plugged in, its serial number) is
// set in the state folder directly.
#include "softtoken/pkcs11_error.h"
#include "softtoken/state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

namespace {

using orvane::softtoken::State;
using orvane::softtoken::StateStore;
using orvane::softtoken::TokenError;

constexpr const char* usageText =
    R"(Usage: orvane-softtoken COMMAND [OPTIONS]

The software PKCS#11 token keeps its state in the folder named by SOFTTOKEN_DIR
(default ${XDG_DATA_HOME:-$HOME/.local/share}/orvane/softtoken), in the SQLite
database state.db. A fresh folder has one slot, 0, with an uninitialised token
in it. A state.json left by an earlier version is converted on first use and
kept as state.json.converted.

Commands:
  init [--slot N] --label L PINS [--serial SERIAL16]
      Initialise the token in slot N (default 0), creating the slot when it is
      missing: label L (at most 32 bytes), a user PIN and an SO PIN (4 to 32
      bytes each), and a 16-character serial number (16 random upper-case hex
      digits when not given). Destroys every object on the token. A token that
      was initialised before is initialised anew only with its SO PIN.
      PINS, in the order of safety:
        --pin-stdin            the user PIN, then the SO PIN, one a line, on
                               standard input;
        --pin-fd N --so-pin-fd M
                               each PIN read from an open file descriptor;
        --pin P --so-pin S     on the command line: every user of the machine
                               can read them in the process list. Kept for old
                               scripts only.
  list [--pin-stdin | --pin-fd N | --pin P]
      Show the slots, their tokens and the objects on them (class, label, id);
      with a user PIN, log in to each token to show its private objects too.
  unplug --slot N
      Take the token out of slot N: the slot stays, with no token present.
  plug --slot N
      Put the token back into slot N.
  reset
      Forget everything: back to a fresh folder.
  --help
      Show this text.

Test hooks read by the module at C_Initialize:
  SOFTTOKEN_FAULTS="C_Login=0xA0,C_GetTokenInfo=0x5@2"
      the named functions return the given code (with @N only on their N-th call);
  SOFTTOKEN_TRACE=PATH
      one line per call is appended to PATH, for example "C_Login 0xa0".
  SOFTTOKEN_PBKDF2_ITERATIONS=N
      PIN records written from then on use N PBKDF2 iterations (1 to the
      default 50000) instead of the default: for benchmarks only, as it makes
      the PIN cheap to guess from a copy of the folder.
C_GetFunctionList and C_EX_GetFunctionListExtended, which come before
C_Initialize, read both variables themselves while the module is not initialised.
libsofttoken-noext.so, built beside libsofttoken.so, is the same token without
C_EX_GetFunctionListExtended: a library without the vendor extension.
)";

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string hexCode(CK_RV rv) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", rv);
    return text;
}

void ok(CK_RV rv, const char* function) {
    if (rv != CKR_OK) {
        throw Failure(std::string(function) + " failed with " + hexCode(rv));
    }
}

struct Options {
    std::map<std::string, std::string> values;

    std::optional<std::string> get(const std::string& name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    }
    std::string need(const std::string& name) const {
        auto value = get(name);
        if (!value) {
            throw UsageError("missing --" + name);
        }
        return *value;
    }
    CK_SLOT_ID slot(bool required) const {
        const auto text = required ? std::optional(need("slot")) : get("slot");
        if (!text) {
            return 0;
        }
        if (text->empty() || text->size() > 4 ||
            text->find_first_not_of("0123456789") != std::string::npos) {
            throw UsageError("--slot wants a number from 0 to 9999");
        }
        return std::stoul(*text);
    }
};

// Options with a value, which follows as the next argument or is attached with "="
// (--slot=1), and flags (which stand alone and are kept with an empty value).
Options parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
              const std::vector<std::string>& flags = {}) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string name = arg.rfind("--", 0) == 0 ? arg.substr(2) : std::string();
        std::optional<std::string> attached;
        if (const std::size_t equals = name.find('='); equals != std::string::npos) {
            attached = name.substr(equals + 1);
            name.resize(equals);
        }
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            if (attached) {
                throw UsageError("--" + name + " takes no value");
            }
            options.values[name] = std::string();
            continue;
        }
        if (name.empty() || std::find(known.begin(), known.end(), name) == known.end()) {
            throw UsageError("unknown argument " + arg);
        }
        if (attached) {
            options.values[name] = *attached;
            continue;
        }
        if (i + 1 >= args.size()) {
            throw UsageError(arg + " needs a value");
        }
        options.values[name] = args[++i];
    }
    return options;
}

// The module's function list, initialised for the length of one command.
class Token {
public:
    Token() {
        ok(C_GetFunctionList(&f_), "C_GetFunctionList");
        ok(f_->C_Initialize(nullptr), "C_Initialize");
    }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token() { f_->C_Finalize(nullptr); }
    CK_FUNCTION_LIST* operator->() const { return f_; }

private:
    CK_FUNCTION_LIST* f_ = nullptr;
};

// An open session, closed on every path.
class Session {
public:
    Session(const Token& token, CK_SLOT_ID slot, CK_FLAGS flags) : token_(token) {
        ok(token_->C_OpenSession(slot, flags, nullptr, nullptr, &handle_), "C_OpenSession");
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { token_->C_CloseSession(handle_); }
    CK_SESSION_HANDLE handle() const { return handle_; }

private:
    const Token& token_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
};

// A PIN longer than this is no PIN the token takes; reading stops there.
constexpr std::size_t pinReadLimit = 256;

// One line of a PIN: without its line end, refused when too long or missing.
std::string pinLine(std::string text, const std::string& what) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    if (text.empty() || text.size() > pinReadLimit || text.find('\n') != std::string::npos) {
        throw UsageError(what + " must be one non-empty line of at most " +
                         std::to_string(pinReadLimit) + " bytes");
    }
    return text;
}

std::string lineFromStdin(const std::string& what) {
    std::string line;
    char c = 0;
    while (line.size() <= pinReadLimit && std::cin.get(c) && c != '\n') {
        line.push_back(c);
    }
    return pinLine(line, what);
}

std::string pinFromFd(const std::string& number, const std::string& what) {
    if (number.empty() || number.size() > 6 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        throw UsageError(what + " wants a file descriptor number");
    }
    const int fd = std::stoi(number);
    std::string text;
    char buffer[64];
    while (text.size() <= pinReadLimit + 2) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw Failure(what + ": file descriptor " + number + " cannot be read");
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return pinLine(text, what);
}

// The one source of PINs a command was given; mixing sources is a usage error.
struct Pins {
    std::optional<std::string> user;
    std::optional<std::string> so;
};

Pins readPins(const Options& options, bool withSo) {
    const bool fromStdin = options.get("pin-stdin").has_value();
    const bool fromFd = options.get("pin-fd") || options.get("so-pin-fd");
    const bool fromArgs = options.get("pin") || options.get("so-pin");
    if (int(fromStdin) + int(fromFd) + int(fromArgs) > 1) {
        throw UsageError("give the PINs one way: --pin-stdin, --pin-fd or --pin");
    }
    Pins pins;
    if (fromStdin) {
        pins.user = lineFromStdin("the user PIN on standard input");
        if (withSo) {
            pins.so = lineFromStdin("the SO PIN on standard input");
        }
    } else if (fromFd) {
        if (const auto fd = options.get("pin-fd")) {
            pins.user = pinFromFd(*fd, "--pin-fd");
        }
        if (const auto fd = options.get("so-pin-fd")) {
            pins.so = pinFromFd(*fd, "--so-pin-fd");
        }
    } else {
        pins.user = options.get("pin");
        pins.so = options.get("so-pin");
    }
    return pins;
}

CK_UTF8CHAR_PTR utf8(std::string& text) {
    return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data());
}

int init(const Options& options) {
    const CK_SLOT_ID slot = options.slot(false);
    std::string label = options.need("label");
    Pins pins = readPins(options, true);
    if (!pins.user || !pins.so) {
        throw UsageError("init needs the user PIN and the SO PIN (see --pin-stdin)");
    }
    std::string& pin = *pins.user;
    std::string& soPin = *pins.so;
    const std::optional<std::string> serial = options.get("serial");
    if (label.size() > 32) {
        throw UsageError("--label holds at most 32 bytes");
    }
    if (serial && (serial->size() != 16 ||
                   serial->find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                             "abcdefghijklmnopqrstuvwxyz") != std::string::npos)) {
        throw UsageError("--serial wants 16 letters or digits");
    }
    StateStore store(StateStore::defaultFolder());
    store.modify([&](State& state) {
        if (state.slots.count(slot) == 0) {
            state.slots[slot] = orvane::softtoken::freshSlot(orvane::softtoken::randomSerial());
        }
    });
    if (!store.read().slots.at(slot).present) {
        throw Failure("slot " + std::to_string(slot) + " has no token (see plug)");
    }
    {
        Token token;
        label.resize(32, ' ');
        ok(token->C_InitToken(slot, utf8(soPin), soPin.size(), utf8(label)), "C_InitToken");
        Session session(token, slot, CKF_SERIAL_SESSION | CKF_RW_SESSION);
        ok(token->C_Login(session.handle(), CKU_SO, utf8(soPin), soPin.size()), "C_Login");
        ok(token->C_InitPIN(session.handle(), utf8(pin), pin.size()), "C_InitPIN");
        ok(token->C_Logout(session.handle()), "C_Logout");
    }
    const std::string newSerial = serial.value_or(orvane::softtoken::randomSerial());
    store.modify([&](State& state) { state.slots.at(slot).token.serial = newSerial; });
    std::cout << "slot " << slot << ": token initialised, serial " << newSerial << "\n";
    return 0;
}

std::string fieldText(const unsigned char* field, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(field), size);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string className(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
    case CKO_DATA:
        return "data";
    case CKO_CERTIFICATE:
        return "certificate";
    case CKO_PUBLIC_KEY:
        return "public key";
    case CKO_PRIVATE_KEY:
        return "private key";
    default:
        return hexCode(objectClass);
    }
}

std::vector<unsigned char> attribute(const Token& token, CK_SESSION_HANDLE session,
                                     CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE query{type, nullptr, 0};
    if (token->C_GetAttributeValue(session, object, &query, 1) != CKR_OK) {
        return {};
    }
    std::vector<unsigned char> value(query.ulValueLen);
    query.pValue = value.data();
    if (token->C_GetAttributeValue(session, object, &query, 1) != CKR_OK) {
        return {};
    }
    return value;
}

void listObjects(const Token& token, CK_SLOT_ID slot, std::optional<std::string> pin) {
    Session session(token, slot, CKF_SERIAL_SESSION);
    if (pin) {
        const CK_RV rv = token->C_Login(session.handle(), CKU_USER, utf8(*pin), pin->size());
        if (rv != CKR_OK) {
            std::cout << "  login failed with " << hexCode(rv) << "\n";
        }
    }
    ok(token->C_FindObjectsInit(session.handle(), nullptr, 0), "C_FindObjectsInit");
    // Every object, however many the token holds, a batch at a time.
    std::vector<CK_OBJECT_HANDLE> objects;
    CK_RV found = CKR_OK;
    for (;;) {
        std::vector<CK_OBJECT_HANDLE> batch(1024);
        CK_ULONG count = 0;
        found = token->C_FindObjects(session.handle(), batch.data(), batch.size(), &count);
        if (found != CKR_OK || count == 0) {
            break;
        }
        objects.insert(objects.end(), batch.begin(),
                       batch.begin() +
                           static_cast<std::ptrdiff_t>(std::min<CK_ULONG>(count, 1024)));
    }
    token->C_FindObjectsFinal(session.handle());
    ok(found, "C_FindObjects");
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto classBytes = attribute(token, session.handle(), objects[i], CKA_CLASS);
        CK_OBJECT_CLASS objectClass = 0;
        if (classBytes.size() == sizeof objectClass) {
            std::memcpy(&objectClass, classBytes.data(), sizeof objectClass);
        }
        const auto label = attribute(token, session.handle(), objects[i], CKA_LABEL);
        const auto id = attribute(token, session.handle(), objects[i], CKA_ID);
        std::string idHex;
        for (unsigned char byte : id) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", byte);
            idHex += two;
        }
        std::cout << "  object: " << className(objectClass) << ", label \""
                  << std::string(label.begin(), label.end()) << "\", id " << idHex << "\n";
    }
}

int list(const Options& options) {
    const std::optional<std::string> pin = readPins(options, false).user;
    Token token;
    CK_ULONG count = 0;
    ok(token->C_GetSlotList(CK_FALSE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    ok(token->C_GetSlotList(CK_FALSE, slots.data(), &count), "C_GetSlotList");
    for (CK_SLOT_ID slot : slots) {
        CK_TOKEN_INFO info{};
        const CK_RV rv = token->C_GetTokenInfo(slot, &info);
        if (rv == CKR_TOKEN_NOT_PRESENT) {
            std::cout << "slot " << slot << ": no token\n";
            continue;
        }
        ok(rv, "C_GetTokenInfo");
        if ((info.flags & CKF_TOKEN_INITIALIZED) == 0) {
            std::cout << "slot " << slot << ": uninitialised token, serial "
                      << fieldText(info.serialNumber, sizeof info.serialNumber) << "\n";
            continue;
        }
        std::cout << "slot " << slot << ": token \"" << fieldText(info.label, sizeof info.label)
                  << "\", serial " << fieldText(info.serialNumber, sizeof info.serialNumber)
                  << ((info.flags & CKF_USER_PIN_INITIALIZED) ? "" : ", user PIN not set")
                  << ((info.flags & CKF_USER_PIN_LOCKED) ? ", user PIN locked" : "") << "\n";
        listObjects(token, slot, pin);
    }
    return 0;
}

int plug(const Options& options, bool present) {
    const CK_SLOT_ID slot = options.slot(true);
    StateStore store(StateStore::defaultFolder());
    store.modify([&](State& state) {
        const auto found = state.slots.find(slot);
        if (found == state.slots.end()) {
            throw Failure("there is no slot " + std::to_string(slot));
        }
        found->second.present = present;
    });
    std::cout << "slot " << slot << (present ? ": token plugged in\n" : ": token taken out\n");
    return 0;
}

int run(const std::vector<std::string>& args) {
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::cout << usageText;
        return args.empty() ? 2 : 0;
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "init") {
        return init(parse(rest, {"slot", "label", "pin", "so-pin", "pin-fd", "so-pin-fd", "serial"},
                          {"pin-stdin"}));
    }
    if (command == "list") {
        return list(parse(rest, {"pin", "pin-fd"}, {"pin-stdin"}));
    }
    if (command == "unplug" || command == "plug") {
        return plug(parse(rest, {"slot"}), command == "plug");
    }
    if (command == "reset") {
        parse(rest, {});
        StateStore(StateStore::defaultFolder()).reset();
        std::cout << "state folder reset\n";
        return 0;
    }
    throw UsageError("unknown command " + command);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "orvane-softtoken: " << error.what() << "\n(see orvane-softtoken --help)\n";
        return 2;
    } catch (const Failure& error) {
        std::cerr << "orvane-softtoken: " << error.what() << "\n";
        return 1;
    } catch (const TokenError& error) {
        std::cerr << "orvane-softtoken: the state folder cannot be used (" << hexCode(error.rv())
                  << ")\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "orvane-softtoken: " << error.what() << "\n";
        return 1;
    }
}
