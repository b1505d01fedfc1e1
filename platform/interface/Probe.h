// The interface side of the inspector: the operations that list windows,
// describe their views, inject input and take screenshots.
#pragma once

#include "platform/support/Json.h"

class BView;
class BWindow;

namespace platform {

class ProbeServer;

// Registers windows, views, click, type, key, screenshot and quit.
void RegisterInterfaceOps(ProbeServer& server);

// Starts the process's inspector when RW_INSPECTOR names a socket (once;
// later calls do nothing). The first window shown calls it.
void StartProbeFromEnvironment();
bool ProbeRunning();

// The description of one view and its subtree, and of a window's tree.
// Call with the window locked.
Json DescribeView(const BView* view);
Json DescribeWindowViews(const BWindow* window);

}  // namespace platform
