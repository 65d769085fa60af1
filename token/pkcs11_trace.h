#pragma once

#include "token/vendor_extension.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <string_view>

namespace orvane {

// The support trace: one line per token call, with the function, the handles and sizes passed,
// the return value's name and the time taken. Never the bytes behind a pointer: no PIN, no key,
// no attribute value, only lengths.

// Appends the trace to the file at path from now on, for the whole run. The system's reason when
// the file cannot be opened for writing, else nothing.
std::optional<std::string> startTrace(const std::string& path);
// Ends the trace and closes its file.
void stopTrace();
bool traceActive();

// One line for a call made outside a library's tables (the lookups of the tables themselves).
void traceCall(std::string_view function, std::string_view arguments, CK_RV rv,
               std::chrono::nanoseconds took);
// A line that says what is happening around the calls, such as which library is loaded.
void traceNote(std::string_view text);

// Copies of one library's tables whose every entry writes its line and calls the library's own.
// Held while the library is bound; at most a fixed number exist at once.
class TracedTables {
public:
    // The copies, or nothing when the trace is off or every place is taken (then the library's
    // own tables are used untraced, and the trace says so).
    static std::unique_ptr<TracedTables> wrap(const CK_FUNCTION_LIST* functions,
                                              const CK_FUNCTION_LIST_EXTENDED* extended);
    ~TracedTables();
    TracedTables(const TracedTables&) = delete;
    TracedTables& operator=(const TracedTables&) = delete;

    const CK_FUNCTION_LIST* functions() const;
    // Null when the library has no extended table.
    const CK_FUNCTION_LIST_EXTENDED* extended() const;

private:
    explicit TracedTables(std::size_t place) : place_(place) {}
    std::size_t place_;
};

} // namespace orvane
