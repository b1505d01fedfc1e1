// The display backend: real windows on the screen (SDL2) or windows kept in
// memory (headless). Window threads create windows under their own ids,
// present their composed framebuffers and receive input through one event
// sink.
//
// Threads: every call may come from any thread and never waits for the
// screen. The sink is called on the backend's own thread (SDL) or on the
// thread that injects the event (headless); it must only queue or post work
// and return quickly, and must not call back into the display synchronously.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/display/DisplayEvent.h"
#include "platform/display/Framebuffer.h"
#include "platform/support/Rect.h"

namespace platform {

enum class WindowKind : int32 {
    Normal,  // titled, takes the focus when shown
    Modal,   // titled, marked transient for its parent
    Popup,   // menus and pop-ups: borderless, always on top, never takes the focus
};

struct WindowParams {
    BRect frame;            // content area in screen coordinates, both edges included
    std::string title;
    WindowKind kind = WindowKind::Normal;
    bool resizable = true;
    int32 parent = -1;      // for Modal: the window it belongs to, or -1
};

// Returns true when the event was handled. A KeyDown that is handled (a
// shortcut) makes the backend drop the text input that the same key press
// produces.
using DisplayEventSink = std::function<bool(const DisplayEvent&)>;

class Display {
public:
    enum class Mode {
        Automatic,  // headless when RW_HEADLESS=1, the screen otherwise
        Headless,
        Screen,     // SDL2
    };

    // Opens a backend. On failure returns null and sets `error` to one line
    // that says why (to be printed on standard error).
    static std::unique_ptr<Display> Open(Mode mode, std::string* error);

    virtual ~Display();
    virtual const char* BackendName() const = 0;

    // Pixels per point (DisplayScale.h says where it comes from): windows,
    // their framebuffers and their fonts are this many times larger on the
    // screen. Geometry through this interface (frames, moves, sizes,
    // limits, the screen frame, pointer positions of events) is in points;
    // framebuffers and the rectangles handed to Present are in pixels.
    float Scale() const { return fScale.load(); }

    void SetEventSink(DisplayEventSink sink);

    // Windows. Ids are the caller's; an id in use is refused with B_NAME_IN_USE.
    // New windows are hidden.
    virtual status_t CreateWindow(int32 id, const WindowParams& params) = 0;
    virtual void DestroyWindow(int32 id) = 0;
    virtual void ShowWindow(int32 id) = 0;
    virtual void HideWindow(int32 id) = 0;
    virtual void ActivateWindow(int32 id) = 0;  // raise and give the focus
    // Moves the content area's left-top corner to a screen point.
    virtual void MoveWindow(int32 id, BPoint leftTop) = 0;
    // Sizes as BRect::Width()/Height(): a width of 99 is 100 pixels.
    virtual void ResizeWindow(int32 id, float width, float height) = 0;
    virtual void SetWindowTitle(int32 id, const std::string& title) = 0;
    virtual void SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight,
                               float maxHeight) = 0;
    // The content frame as the backend last knew it (invalid for an unknown
    // id); moves and resizes made through this interface show at once.
    virtual BRect WindowFrame(int32 id) const = 0;

    // Hands over the window's newest pixels: the rectangles listed (both
    // edges included, window coordinates) are copied now, so the caller may
    // draw on at once. A framebuffer of another size than the last one is
    // taken whole. The screen shows it soon after; never waits.
    virtual void Present(int32 id, const Framebuffer& frame, const std::vector<BRect>& dirty) = 0;
    // The newest pixels handed over for a window (false for an unknown id).
    virtual bool ReadFrame(int32 id, Framebuffer* out) const = 0;
    // How many presents of a window have reached the screen.
    virtual uint64 PresentedCount(int32 id) const = 0;

    virtual BRect ScreenFrame() const = 0;
    virtual std::string ClipboardText() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    // While on, pointer events keep coming to the window with a button held
    // even outside it.
    virtual void SetMouseCapture(int32 id, bool capture) = 0;
    virtual void SetTextInput(int32 id, bool enabled) = 0;
    // Input methods: where the caret of the focused field is (window
    // coordinates), for the candidate window; and ending a composition that
    // the program dropped (Escape, the focus moving on).
    virtual void SetTextInputRect(int32 id, BRect caret) = 0;
    virtual void CancelComposition(int32 id) = 0;
    // The picture the desktop shows for the window (taskbar, switcher).
    virtual void SetWindowIcon(int32 id, const Framebuffer& icon) = 0;

protected:
    Display() = default;
    // Passes an event to the sink, applying the rule that text after a
    // handled key press is dropped. Returns the sink's answer.
    bool Deliver(const DisplayEvent& event);
    void SetDisplayScale(float scale);
    // A pointer event whose position is in pixels, as a screen reports it,
    // with the position brought to points.
    static DisplayEvent PointerToPoints(DisplayEvent event, float scale);

private:
    std::atomic<float> fScale{1.0f};
    std::mutex fSinkLock;
    DisplayEventSink fSink;
    std::mutex fDropLock;
    std::set<int32> fDropTextOf;  // windows whose next text input is dropped
};

}  // namespace platform
