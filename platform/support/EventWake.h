// A wake-up for a thread that sleeps in poll(): one eventfd that any thread
// can signal and the sleeper drains. Used by every service thread that must
// be told to look at its queue again or to stop.
#pragma once

namespace platform {

class EventWake {
public:
    EventWake();
    ~EventWake();
    EventWake(const EventWake&) = delete;
    EventWake& operator=(const EventWake&) = delete;

    // False when the eventfd could not be made; Signal and Drain then do
    // nothing and Fd() is -1.
    bool IsValid() const { return fFd >= 0; }
    // The descriptor to poll for POLLIN.
    int Fd() const { return fFd; }
    // Wakes the sleeper; safe from any thread, never blocks.
    void Signal();
    // Takes every pending wake-up, so the next poll sleeps again.
    void Drain();

private:
    int fFd;
};

}  // namespace platform
