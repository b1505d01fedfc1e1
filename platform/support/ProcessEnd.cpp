/*
 * Runs the one replaceable hook, if set, then ends the process through _exit, skipping atexit
 * handlers and static destructors.
 */
#include "platform/support/ProcessEnd.h"

#include <unistd.h>

#include <atomic>

namespace platform {

namespace {
std::atomic<ProcessEndHook> gHook{nullptr};
}

void SetProcessEndHook(ProcessEndHook hook)
{
    gHook = hook;
}

void EndProcessNow(int status)
{
    if (ProcessEndHook hook = gHook.load())
        hook(status);
    _exit(status);
}

}  // namespace platform
