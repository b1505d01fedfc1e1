// The sync schedule: debouncing and the one-pass-at-a-time rule (see the header).
#include "app/SyncSchedule.h"

#include <algorithm>

namespace rw {

void SyncSchedule::Changed(bigtime_t now)
{
    if (!fPending)
        fFirst = now;
    fPending = true;
    fLast = now;
}

bigtime_t SyncSchedule::NextStart() const
{
    if (!fPending || fRunning)
        return B_INFINITE_TIMEOUT;
    return std::min(fFirst + kLatest, fLast + kQuiet);
}

bool SyncSchedule::Start(bigtime_t now)
{
    if (fRunning || !fPending || now < NextStart())
        return false;
    fPending = false;
    fRunning = true;
    return true;
}

void SyncSchedule::Finished()
{
    fRunning = false;
}

}  // namespace rw
