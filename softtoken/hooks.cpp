#include "softtoken/hooks.h"

#include "softtoken/lasting.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace orvane::softtoken {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

template <typename T> bool parseNumber(std::string_view text, T& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

} // namespace

Hooks& hooks() {
    // Never destroyed, as the module: a call may still consult it while the host exits.
    static Lasting<Hooks> instance;
    return instance.get();
}

namespace {

// Emptied, never destroyed, when the module is unloaded: what configure() kept would otherwise
// stay behind in the host, also when C_Initialize was never reached.
struct EmptiedAtUnload {
    EmptiedAtUnload() = default;
    EmptiedAtUnload(const EmptiedAtUnload&) = delete;
    EmptiedAtUnload& operator=(const EmptiedAtUnload&) = delete;
    ~EmptiedAtUnload() { hooks().clear(); }
};
const EmptiedAtUnload emptiedAtUnload;

} // namespace

void Hooks::clear() {
    const std::lock_guard lock(mutex_);
    faults_.clear();
    stop_.reset();
    // Swapped, not assigned: an assigned empty string keeps its buffer, which the unloaded
    // module would leave behind.
    std::string().swap(tracePath_);
}

bool Hooks::configure() {
    const std::lock_guard lock(mutex_);
    tracePath_ = environment("SOFTTOKEN_TRACE");
    faults_.clear();
    stop_.reset();
    if (const std::string stop = environment("SOFTTOKEN_STOP"); !stop.empty()) {
        const std::size_t at = stop.find('@');
        const std::size_t equals = stop.find('=', at == std::string::npos ? 0 : at);
        Stop armed;
        if (at == std::string::npos || equals == std::string::npos || at == 0 ||
            !parseNumber(std::string_view(stop).substr(at + 1, equals - at - 1), armed.onPass) ||
            armed.onPass == 0 || equals + 1 == stop.size()) {
            return false;
        }
        armed.point = stop.substr(0, at);
        armed.signalPath = stop.substr(equals + 1);
        stop_ = std::move(armed);
    }
    const std::string spec = environment("SOFTTOKEN_FAULTS");
    std::map<std::string, Fault, std::less<>> parsed;
    std::string_view rest = spec;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            return false;
        }
        Fault fault;
        std::string_view code = item.substr(equals + 1);
        if (const std::size_t at = code.find('@'); at != std::string_view::npos) {
            if (!parseNumber(code.substr(at + 1), fault.onCall) || fault.onCall == 0) {
                return false;
            }
            code = code.substr(0, at);
        }
        if (!parseNumber(code, fault.code)) {
            return false;
        }
        parsed[std::string(item.substr(0, equals))] = fault;
    }
    faults_ = std::move(parsed);
    return true;
}

std::optional<CK_RV> Hooks::fault(std::string_view function) {
    const std::lock_guard lock(mutex_);
    const auto found = faults_.find(function);
    if (found == faults_.end()) {
        return std::nullopt;
    }
    Fault& fault = found->second;
    ++fault.calls;
    if (fault.onCall != 0 && fault.calls != fault.onCall) {
        return std::nullopt;
    }
    return fault.code;
}

void Hooks::stopPoint(std::string_view point) noexcept {
    {
        const std::lock_guard lock(mutex_);
        if (!stop_ || stop_->point != point || ++stop_->passes != stop_->onPass) {
            return;
        }
        const int fd =
            ::open(stop_->signalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    for (;;) {
        ::pause();
    }
}

void Hooks::trace(std::string_view function, CK_RV rv) noexcept {
    const std::lock_guard lock(mutex_);
    if (tracePath_.empty()) {
        return;
    }
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%.*s 0x%lx\n",
                                     static_cast<int>(function.size()), function.data(), rv);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof line) {
        return;
    }
    const int fd = ::open(tracePath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // One write per line, so that lines of parallel callers never interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd, line, static_cast<std::size_t>(length));
    ::close(fd);
}

} // namespace orvane::softtoken
