// The process's one display: opened on first use (headless when asked for,
// SDL2 otherwise), with the table that routes its events to the windows.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/display/Display.h"
#include "platform/support/Rect.h"

class BWindow;

namespace platform {

class HeadlessDisplay;

// Asks a window to bring itself to the front.
constexpr uint32 kMsgRaiseWindow = rw_fourcc("rwRs");

// An input method's composition for the window's focused view: string
// "text" (the whole composition so far, empty when it ended) and int32
// "cursor" (a byte offset into it).
constexpr uint32 kMsgComposition = rw_fourcc("rwIm");

// Answered by every window in its thread: sets the std::atomic<int32> at
// pointer "flag" to 1 + the number of messages still queued behind it.
constexpr uint32 kMsgSync = rw_fourcc("rwSy");

// Call before the first window: every window then lives in memory.
void UseHeadlessDisplay();

// The display, opened now if it is not yet. When the screen cannot be
// reached it prints one line on standard error and ends the program with
// status 1.
Display* OpenDisplay();
// The display if it is open, else null.
Display* CurrentDisplay();
// The headless display, or null when the display is the screen or not open.
HeadlessDisplay* CurrentHeadlessDisplay();

// The pointer as a window's events last told it, shared between the
// display's thread and the window's.
struct PointerState {
    std::mutex lock;
    BPoint where;      // window coordinates
    uint32 buttons = 0;
};

// Windows enter the table when they get their display id and leave it in
// their destructor; the event sink looks windows up under the table's lock.
void RegisterDisplayWindow(int32 id, BWindow* window);
void UnregisterDisplayWindow(int32 id);
// Modal windows shown block input to every other (non-menu) window.
void PushModalWindow(int32 id);
void RemoveModalWindow(int32 id);
int32 TopModalWindow();  // -1 when none

// Hands an event to the windows exactly as the display's own would arrive
// (the inspector's injected input). Returns whether it was handled.
bool DeliverDisplayEvent(const DisplayEvent& event);

// Runs `fn` for each registered window under the table's lock (in id order).
void ForEachDisplayWindow(const std::function<void(int32 id, BWindow* window)>& fn);
// Runs `fn` on the window with that id under the table's lock; false when
// there is none.
bool WithDisplayWindow(int32 id, const std::function<void(BWindow* window)>& fn);

}  // namespace platform
