// Service threads of the platform (the display, the inspector, the launch
// channel) never take process signals: a logout's SIGTERM is for the
// application's signal reader, whichever thread exists first.
#pragma once

#include <signal.h>

#include <thread>
#include <utility>

namespace platform {

// While it lives, every asynchronous signal is blocked in the calling thread;
// the thread's mask before is put back at the end.
class ProcessSignalsBlockedHere {
public:
    ProcessSignalsBlockedHere();
    ~ProcessSignalsBlockedHere();
    ProcessSignalsBlockedHere(const ProcessSignalsBlockedHere&) = delete;
    ProcessSignalsBlockedHere& operator=(const ProcessSignalsBlockedHere&) = delete;

private:
    sigset_t fOld;
};

// Starts a thread that is born with every process signal blocked. Blocking
// them only once it runs leaves a gap: on a busy machine the new thread may
// not run for a while, and a SIGTERM sent then would end the process.
template <class Body>
std::thread StartSignalFreeThread(Body&& body)
{
    ProcessSignalsBlockedHere blocked;
    return std::thread(std::forward<Body>(body));
}

}  // namespace platform
