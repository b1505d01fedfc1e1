#include "platform/support/ThreadSignals.h"

#include <pthread.h>
#include <signal.h>

namespace platform {

void BlockProcessSignalsInThisThread()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

}  // namespace platform
