#include "core/secret.h"

#include <mutex>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace orvane {

namespace {

struct DumpState {
    std::mutex mutex;
    int holders = 0;
    int dumpable = 1;
    rlimit core{};
    bool coreSaved = false;
};

DumpState& dumpState() {
    static DumpState state;
    return state;
}

} // namespace

void secretHeld() {
    DumpState& state = dumpState();
    const std::lock_guard lock(state.mutex);
    if (state.holders++ > 0) {
        return;
    }
    state.dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    state.coreSaved = getrlimit(RLIMIT_CORE, &state.core) == 0;
    if (state.coreSaved) {
        rlimit none = state.core;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &none);
    }
}

void secretReleased() {
    DumpState& state = dumpState();
    const std::lock_guard lock(state.mutex);
    if (state.holders == 0 || --state.holders > 0) {
        return;
    }
    if (state.dumpable > 0) {
        prctl(PR_SET_DUMPABLE, static_cast<unsigned long>(state.dumpable), 0, 0, 0);
    }
    if (state.coreSaved) {
        setrlimit(RLIMIT_CORE, &state.core);
    }
}

} // namespace orvane
