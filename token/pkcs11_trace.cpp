/*
 * Wraps a loaded PKCS#11 library's function tables so that each call through them appends one
 * timed line to a trace file. A process-wide sink holds the file descriptor behind a mutex:
 * startTrace opens it, stopTrace closes it, and writeLine writes every line under that lock.
 * TracedTables::wrap claims one of a fixed set of places, stores the library's own tables there
 * and fills traced copies. Each entry of a copy is a Trampoline compiled for that place's index,
 * so a plain C function pointer finds its own table without any context argument. A trampoline
 * times the real call, writes its arguments through the describe overloads and emits the line;
 * destroying the TracedTables clears the place for reuse.
 */
#include "token/pkcs11_trace.h"

#include "token/token_error.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace orvane {

namespace {

// Every entry of the standard table, in its order.
#define ORVANE_PKCS11_FUNCTIONS(X)                                                                 \
    X(C_Initialize)                                                                                \
    X(C_Finalize)                                                                                  \
    X(C_GetInfo)                                                                                   \
    X(C_GetFunctionList)                                                                           \
    X(C_GetSlotList)                                                                               \
    X(C_GetSlotInfo)                                                                               \
    X(C_GetTokenInfo)                                                                              \
    X(C_GetMechanismList)                                                                          \
    X(C_GetMechanismInfo)                                                                          \
    X(C_InitToken)                                                                                 \
    X(C_InitPIN)                                                                                   \
    X(C_SetPIN)                                                                                    \
    X(C_OpenSession)                                                                               \
    X(C_CloseSession)                                                                              \
    X(C_CloseAllSessions)                                                                          \
    X(C_GetSessionInfo)                                                                            \
    X(C_GetOperationState)                                                                         \
    X(C_SetOperationState)                                                                         \
    X(C_Login)                                                                                     \
    X(C_Logout)                                                                                    \
    X(C_CreateObject)                                                                              \
    X(C_CopyObject)                                                                                \
    X(C_DestroyObject)                                                                             \
    X(C_GetObjectSize)                                                                             \
    X(C_GetAttributeValue)                                                                         \
    X(C_SetAttributeValue)                                                                         \
    X(C_FindObjectsInit)                                                                           \
    X(C_FindObjects)                                                                               \
    X(C_FindObjectsFinal)                                                                          \
    X(C_EncryptInit)                                                                               \
    X(C_Encrypt)                                                                                   \
    X(C_EncryptUpdate)                                                                             \
    X(C_EncryptFinal)                                                                              \
    X(C_DecryptInit)                                                                               \
    X(C_Decrypt)                                                                                   \
    X(C_DecryptUpdate)                                                                             \
    X(C_DecryptFinal)                                                                              \
    X(C_DigestInit)                                                                                \
    X(C_Digest)                                                                                    \
    X(C_DigestUpdate)                                                                              \
    X(C_DigestKey)                                                                                 \
    X(C_DigestFinal)                                                                               \
    X(C_SignInit)                                                                                  \
    X(C_Sign)                                                                                      \
    X(C_SignUpdate)                                                                                \
    X(C_SignFinal)                                                                                 \
    X(C_SignRecoverInit)                                                                           \
    X(C_SignRecover)                                                                               \
    X(C_VerifyInit)                                                                                \
    X(C_Verify)                                                                                    \
    X(C_VerifyUpdate)                                                                              \
    X(C_VerifyFinal)                                                                               \
    X(C_VerifyRecoverInit)                                                                         \
    X(C_VerifyRecover)                                                                             \
    X(C_DigestEncryptUpdate)                                                                       \
    X(C_DecryptDigestUpdate)                                                                       \
    X(C_SignEncryptUpdate)                                                                         \
    X(C_DecryptVerifyUpdate)                                                                       \
    X(C_GenerateKey)                                                                               \
    X(C_GenerateKeyPair)                                                                           \
    X(C_WrapKey)                                                                                   \
    X(C_UnwrapKey)                                                                                 \
    X(C_DeriveKey)                                                                                 \
    X(C_SeedRandom)                                                                                \
    X(C_GenerateRandom)                                                                            \
    X(C_GetFunctionStatus)                                                                         \
    X(C_CancelFunction)                                                                            \
    X(C_WaitForSlotEvent)

// The vendor's extra entries get the same treatment, but only when a library hands out an extended
// table.
#define ORVANE_EXTENDED_FUNCTIONS(X)                                                               \
    X(C_EX_FreeBuffer)                                                                             \
    X(C_EX_CreateCSR)

// Each name becomes a named char array with static storage, because a string literal cannot be a
// non-type template argument; Trampoline takes these arrays as its Name parameter.
#define ORVANE_NAME(function) constexpr char name_##function[] = #function;
ORVANE_PKCS11_FUNCTIONS(ORVANE_NAME)
ORVANE_EXTENDED_FUNCTIONS(ORVANE_NAME)
#undef ORVANE_NAME

struct Sink {
    // Guards both the descriptor swap in startTrace and stopTrace and every write, so a line never
    // goes to a file that is being closed.
    std::mutex mutex;
    // -1 means no trace is running; writeLine then drops its line.
    int fd = -1;
};

// A function-local static, constructed on first use, so any caller finds it ready.
Sink& sink() {
    static Sink instance;
    return instance;
}

// The lock is held for the whole loop, so lines from different threads never interleave. A short
// write resumes at the first unwritten byte, and an interrupted write is retried. Any other
// failure, or a write of zero bytes, drops the rest of the line.
void writeLine(const std::string& line) {
    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    if (s.fd < 0) {
        return;
    }
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(s.fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // a full disk loses trace lines, never the road
        }
        done += static_cast<std::size_t>(n);
    }
}

// Writes UTC time with milliseconds. The milliseconds are the total since the epoch modulo 1000:
// 1234 ms gives ".234", and the seconds come from to_time_t of the same instant.
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    // gmtime_r fills the caller's struct instead of a shared one, so concurrent trace lines cannot
    // overwrite each other's time.
    gmtime_r(&seconds, &utc);
    std::array<char, 80> text{};
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, static_cast<int>(millis));
    return text.data();
}

// Uses the name that ckrName gives only when it starts with "CKR_"; any other answer gives the raw
// value in hex, so 0x1234 is written as "0x1234".
std::string returnName(CK_RV rv) {
    if (rv == CKR_OK) {
        return "CKR_OK";
    }
    const std::string_view name = ckrName(rv);
    if (name.starts_with("CKR_")) {
        return std::string(name);
    }
    std::array<char, 24> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%lx", static_cast<unsigned long>(rv));
    return hex.data();
}

void appendNumber(std::string& out, unsigned long value) {
    out += std::to_string(value);
}

// Lowercase hex with no padding: 255 becomes "0xff".
void appendHex(std::string& out, unsigned long value) {
    std::array<char, 24> hex{};
    std::snprintf(hex.data(), hex.size(), "0x%lx", value);
    out += hex.data();
}

// How each kind of argument is written. Handles, sizes, flags and types are numbers; a pointer
// to numbers the call fills shows the first one after the call; every other pointer shows only
// whether it was given: the bytes behind it may be a PIN or a key.
void describe(std::string& out, unsigned long value) {
    appendNumber(out, value);
}
// Widened to a number so that a one-byte value prints as digits, not as a character.
void describe(std::string& out, unsigned char value) {
    appendNumber(out, value);
}
// Used for CK_ULONG out-parameters such as counts and lengths. Because arguments are described
// after the call, "&3" shows the value the library left there.
void describe(std::string& out, const unsigned long* value) {
    if (value == nullptr) {
        out += "NULL";
    } else {
        out += "&";
        appendNumber(out, *value);
    }
}
// Shows the mechanism type in hex and only the parameter's length, never its bytes.
void describe(std::string& out, const CK_MECHANISM* mechanism) {
    if (mechanism == nullptr) {
        out += "NULL";
    } else {
        out += "mechanism ";
        appendHex(out, mechanism->mechanism);
        out += " param ";
        appendNumber(out, mechanism->ulParameterLen);
    }
}
// The fallback for every other pointer, void pointers included. Where a non-template overload
// above matches equally well, overload resolution prefers it.
template <typename T> void describe(std::string& out, const T* pointer) {
    out += pointer == nullptr ? "NULL" : "ptr";
}
// Covers callbacks passed as arguments, such as a notify function.
template <typename R, typename... A> void describe(std::string& out, R (*function)(A...)) {
    out += function == nullptr ? "NULL" : "fn";
}

// A template is written as its attributes' types and lengths, with the count that follows it.
void describeTemplate(std::string& out, const CK_ATTRIBUTE* attributes, unsigned long count) {
    if (attributes == nullptr) {
        out += "NULL";
        return;
    }
    out += "{";
    // A count beyond any real template is the caller's mistake: a few are enough to show it.
    constexpr unsigned long shown = 64;
    for (unsigned long i = 0; i < count && i < shown; ++i) {
        out += i == 0 ? "" : ", ";
        appendHex(out, attributes[i].type);
        out += ":";
        appendNumber(out, attributes[i].ulValueLen);
    }
    // A count above 64 shows the first 64 attributes and then an ellipsis.
    out += count > shown ? ", …}" : "}";
}

// Writes the arguments comma-separated in call order. The comma fold below runs the calls left to
// right. For C_GetAttributeValue(5, 9, attributes, 1), this gives "5, 9, {…}, 1": the count feeds
// the template and is also written on its own.
template <typename Tuple, std::size_t... I>
std::string describeAll(const Tuple& args, std::index_sequence<I...>) {
    std::string out;
    const auto one = [&](auto index) {
        constexpr std::size_t i = decltype(index)::value;
        using Arg = std::tuple_element_t<i, Tuple>;
        if constexpr (i > 0) {
            out += ", ";
        }
        // Only a CK_ATTRIBUTE* that has a following argument is read as a template, and that
        // argument is taken as its count.
        if constexpr (std::is_same_v<Arg, CK_ATTRIBUTE*> && i + 1 < sizeof...(I)) {
            describeTemplate(out, std::get<i>(args), std::get<i + 1>(args));
        } else {
            describe(out, std::get<i>(args));
        }
    };
    (one(std::integral_constant<std::size_t, I>{}), ...);
    return out;
}

// Builds "<time> <function>(<arguments>) = <return> <ms> ms". The duration is in nanoseconds
// divided by one million: 1'234'567 ns prints as "1.235 ms".
void writeCall(std::string_view function, std::string_view arguments, CK_RV rv,
               std::chrono::nanoseconds took) {
    std::string line = timestamp();
    line += ' ';
    line += function;
    line += '(';
    line += arguments;
    line += ") = ";
    line += returnName(rv);
    std::array<char, 32> time{};
    std::snprintf(time.data(), time.size(), " %.3f ms\n",
                  static_cast<double>(took.count()) / 1'000'000.0);
    line += time.data();
    writeLine(line);
}

// A place holds one bound library's own tables and the traced copies handed out for it.
struct Place {
    // Set by wrap and cleared by the destructor of TracedTables; only places with this flag off
    // can be claimed.
    bool taken = false;
    const CK_FUNCTION_LIST* functions = nullptr;
    const CK_FUNCTION_LIST_EXTENDED* extended = nullptr;
    // The copies live inside the place, in a static array, so the pointers TracedTables hands out
    // stay put until the place is cleared.
    CK_FUNCTION_LIST tracedFunctions{};
    CK_FUNCTION_LIST_EXTENDED tracedExtended{};
};

// fillPlace is instantiated once per place, and with it one Trampoline per table entry. Raising
// this count multiplies those instantiations.
constexpr std::size_t placeCount = 16;
std::array<Place, placeCount> places;
std::mutex placesMutex;

// Picks the library's own table matching the table type the trampoline was made for.
template <typename Table> const Table& ownTable(std::size_t place) {
    if constexpr (std::is_same_v<Table, CK_FUNCTION_LIST>) {
        return *places[place].functions;
    } else {
        return *places[place].extended;
    }
}

// Left undefined: only the specialisation below, for a function pointer type, exists, and it
// recovers the argument list from that type.
template <std::size_t Place, typename Table, auto Member, const char* Name, typename Function>
struct Trampoline;

template <std::size_t Place, typename Table, auto Member, const char* Name, typename... Args>
struct Trampoline<Place, Table, Member, Name, CK_RV (*)(Args...)> {
    // Has exactly the C signature of its table entry, so its address can stand in the copy. It
    // looks up the library's own entry at each call, so it always reaches the function stored when
    // the place was filled.
    static CK_RV call(Args... args) {
        const auto own = ownTable<Table>(Place).*Member;
        const auto start = std::chrono::steady_clock::now();
        const CK_RV rv = own(args...);
        const auto took = std::chrono::steady_clock::now() - start;
        // Arguments are formatted after the call, so out-values show results. The line is built
        // even when no trace runs; writeLine then drops it.
        writeCall(Name,
                  describeAll(std::tuple<Args...>(args...), std::index_sequence_for<Args...>{}), rv,
                  std::chrono::duration_cast<std::chrono::nanoseconds>(took));
        return rv;
    }
};

// The copy starts as the library's whole table, version included. Only non-null entries are
// redirected, so an entry the library lacks stays null in the copy as well.
template <std::size_t P> void fillPlace(Place& place) {
    const CK_FUNCTION_LIST& own = *place.functions;
    CK_FUNCTION_LIST& traced = place.tracedFunctions;
    traced = own;
#define ORVANE_TRAMPOLINE(function)                                                                \
    if (own.function != nullptr) {                                                                 \
        traced.function = &Trampoline<P, CK_FUNCTION_LIST, &CK_FUNCTION_LIST::function,            \
                                      name_##function, decltype(own.function)>::call;              \
    }
    ORVANE_PKCS11_FUNCTIONS(ORVANE_TRAMPOLINE)
#undef ORVANE_TRAMPOLINE
    if (place.extended == nullptr) {
        return;
    }
    const CK_FUNCTION_LIST_EXTENDED& ownExtended = *place.extended;
    CK_FUNCTION_LIST_EXTENDED& tracedExtended = place.tracedExtended;
    tracedExtended = ownExtended;
#define ORVANE_TRAMPOLINE(function)                                                                \
    if (ownExtended.function != nullptr) {                                                         \
        tracedExtended.function =                                                                  \
            &Trampoline<P, CK_FUNCTION_LIST_EXTENDED, &CK_FUNCTION_LIST_EXTENDED::function,        \
                        name_##function, decltype(ownExtended.function)>::call;                    \
    }
    ORVANE_EXTENDED_FUNCTIONS(ORVANE_TRAMPOLINE)
#undef ORVANE_TRAMPOLINE
}

// Turns the compile-time place indices into an array of fillers, so wrap can choose fillPlace<P>
// with a runtime index.
template <std::size_t... P>
constexpr std::array<void (*)(Place&), sizeof...(P)> makeFillers(std::index_sequence<P...>) {
    return {&fillPlace<P>...};
}
constexpr auto fillers = makeFillers(std::make_index_sequence<placeCount>{});

} // namespace

// Opens in append mode, creating the file owner-only (0600) if needed. The file is opened before
// the lock is taken, so a slow open does not hold up writers. If it fails, the returned strerror
// text is all that happens, and any running trace continues. On success it replaces the earlier
// file, which is closed.
std::optional<std::string> startTrace(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::string(std::strerror(errno));
    }
    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    if (s.fd >= 0) {
        ::close(s.fd);
    }
    s.fd = fd;
    return std::nullopt;
}

void stopTrace() {
    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
}

// Reads under the lock, but the answer can change as soon as the lock is released.
bool traceActive() {
    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    return s.fd >= 0;
}

void traceCall(std::string_view function, std::string_view arguments, CK_RV rv,
               std::chrono::nanoseconds took) {
    // Every library load passes here: without a trace nothing is formatted.
    if (traceActive()) {
        writeCall(function, arguments, rv, took);
    }
}

// The " # " marker keeps notes apart from call lines.
void traceNote(std::string_view text) {
    if (traceActive()) {
        writeLine(timestamp() + " # " + std::string(text) + "\n");
    }
}

// Gives nothing for a null table or when no trace runs. Otherwise it claims the first free place
// under placesMutex, records both tables and fills the traced copies before returning.
std::unique_ptr<TracedTables> TracedTables::wrap(const CK_FUNCTION_LIST* functions,
                                                 const CK_FUNCTION_LIST_EXTENDED* extended) {
    if (functions == nullptr || !traceActive()) {
        return nullptr;
    }
    const std::lock_guard lock(placesMutex);
    for (std::size_t i = 0; i < placeCount; ++i) {
        if (!places[i].taken) {
            places[i].taken = true;
            places[i].functions = functions;
            places[i].extended = extended;
            fillers[i](places[i]);
            // Built with new because the constructor is private and out of make_unique's reach.
            return std::unique_ptr<TracedTables>(new TracedTables(i));
        }
    }
    // All places are taken, so the library's calls go unrecorded.
    traceNote("too many libraries at once: the calls of this one are not traced");
    return nullptr;
}

// Resets the whole place, taken flag included, so the next wrap can claim it. Pointers from
// functions() and extended() must not be used after this.
TracedTables::~TracedTables() {
    const std::lock_guard lock(placesMutex);
    places[place_] = Place{};
}

const CK_FUNCTION_LIST* TracedTables::functions() const {
    return &places[place_].tracedFunctions;
}

const CK_FUNCTION_LIST_EXTENDED* TracedTables::extended() const {
    // Follows the library: without its own extended table there is no traced one.
    return places[place_].extended == nullptr ? nullptr : &places[place_].tracedExtended;
}

} // namespace orvane
