// When the window's sync service runs a pass: changes (a save, another
// program's write, a card vdirsyncer wrote) come in bursts, so a pass starts
// once a burst has been calm for kQuiet, and never later than kLatest after
// its first change, so every change reaches the other side within a second.
// One pass at a time: changes during a pass make one more pass after it.
// Plain logic on given times, so tests need no clock.
#pragma once

#include "platform/support/SupportDefs.h"

namespace rw {

class SyncSchedule {
public:
    static constexpr bigtime_t kQuiet = 150000;   // µs
    static constexpr bigtime_t kLatest = 600000;  // µs

    // Something changed at `now`.
    void Changed(bigtime_t now);
    // A pass may start now: one is due and none is running. Starting takes
    // the changes seen so far.
    bool Start(bigtime_t now);
    // The running pass ended.
    void Finished();
    // When Start would next say yes; B_INFINITE_TIMEOUT for never (nothing
    // pending, or a pass running).
    bigtime_t NextStart() const;

    bool Running() const { return fRunning; }
    bool Pending() const { return fPending; }

private:
    bool fPending = false;
    bool fRunning = false;
    bigtime_t fFirst = 0;
    bigtime_t fLast = 0;
};

}  // namespace rw
