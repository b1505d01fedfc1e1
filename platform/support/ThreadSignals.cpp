/*
 * Blocks signals in the constructor and puts the saved mask back in the destructor, so both must
 * run on the same thread; signals blocked beforehand stay blocked.
 */
#include "platform/support/ThreadSignals.h"

#include <pthread.h>

namespace platform {

ProcessSignalsBlockedHere::ProcessSignalsBlockedHere()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &fOld);
}

ProcessSignalsBlockedHere::~ProcessSignalsBlockedHere()
{
    pthread_sigmask(SIG_SETMASK, &fOld, nullptr);
}

}  // namespace platform
