#pragma once

#include "core/interaction.h"

namespace orvane {

// The wait window for the length of a scope: shown with its progress bar at the first of
// lower..upper, stepped by one, closed on every path. close() may come earlier, when something
// must be shown after it has gone.
class ScopedWait {
public:
    ScopedWait(Interaction& ui, int lower, int upper) : ui_(ui) {
        ui_.showWait();
        ui_.setWaitRange(lower, upper);
        ui_.setWaitStep(1);
        ui_.setWaitPosition(lower);
    }
    ~ScopedWait() { close(); }
    ScopedWait(const ScopedWait&) = delete;
    ScopedWait& operator=(const ScopedWait&) = delete;

    void step() {
        if (shown_) {
            ui_.stepWait();
        }
    }
    void close() {
        if (shown_) {
            shown_ = false;
            ui_.closeWait();
        }
    }

private:
    Interaction& ui_;
    bool shown_ = true;
};

} // namespace orvane
