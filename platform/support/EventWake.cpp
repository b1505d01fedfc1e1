#include "platform/support/EventWake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

EventWake::EventWake() : fFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventWake::~EventWake()
{
    if (fFd >= 0)
        close(fFd);
}

void EventWake::Signal()
{
    if (fFd < 0)
        return;
    uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 wake-ups nobody drained;
    // a failed write then still leaves the sleeper woken.
    ssize_t written = write(fFd, &one, sizeof one);
    (void)written;
}

void EventWake::Drain()
{
    if (fFd < 0)
        return;
    uint64_t value;
    ssize_t got = read(fFd, &value, sizeof value);
    (void)got;
}

}  // namespace platform
