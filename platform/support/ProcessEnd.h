// How the process ends when it cannot go on (its display went away for
// good): the application kit installs a hook that keeps what must be kept
// and ends the process; lower kits call EndProcessNow without knowing it.
#pragma once

namespace platform {

using ProcessEndHook = void (*)(int status);
void SetProcessEndHook(ProcessEndHook hook);
// Runs the hook (which does not return), or ends the process at once.
[[noreturn]] void EndProcessNow(int status);

}  // namespace platform
