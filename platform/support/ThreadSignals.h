// Service threads of the platform (the display, the inspector, the launch
// channel) never take process signals: a logout's SIGTERM is for the
// application's signal reader, whichever thread exists first.
#pragma once

namespace platform {

// Blocks every asynchronous signal in the calling thread.
void BlockProcessSignalsInThisThread();

}  // namespace platform
