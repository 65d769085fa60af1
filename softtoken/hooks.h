#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <p11-kit/pkcs11.h>
#include <string>
#include <string_view>

namespace orvane::softtoken {

// Test hooks from the environment:
//   SOFTTOKEN_FAULTS="C_Login=0xA0,C_GetTokenInfo=0x5@2"  the named functions return the given
//       code (with @N only on their N-th call) without doing anything;
//   SOFTTOKEN_TRACE=PATH  appends "C_Login 0xa0" for every call;
//   SOFTTOKEN_STOP="POINT@N=PATH"  on the N-th pass of the named stop point the process creates
//       PATH and waits there for good, so that a test can kill it at that very step.
class Hooks {
public:
    // Reads both variables afresh and restarts the call counts. False when SOFTTOKEN_FAULTS
    // cannot be read; no fault is then armed.
    bool configure();
    // The code a call of this function must return instead of running, if a fault is armed.
    std::optional<CK_RV> fault(std::string_view function);
    // Never throws: a trace that cannot be written is left out.
    void trace(std::string_view function, CK_RV rv) noexcept;
    // Waits here for good when this is the armed point's armed pass.
    void stopPoint(std::string_view point) noexcept;
    // Disarms every fault and the trace, and gives their memory back; for unload and exit.
    void clear();

private:
    struct Fault {
        CK_RV code = 0;
        unsigned long onCall = 0; // 0: every call
        unsigned long calls = 0;
    };
    std::mutex mutex_;
    std::map<std::string, Fault, std::less<>> faults_;
    std::string tracePath_;
    struct Stop {
        std::string point;
        unsigned long onPass = 0;
        unsigned long passes = 0;
        std::string signalPath;
    };
    std::optional<Stop> stop_;
};

Hooks& hooks();

} // namespace orvane::softtoken
