/*
 * Keeps windows as entries in a map instead of on a screen, and lets the caller play the user by
 * injecting events. Window calls look the id up under fLock; for an unknown id, setters do nothing
 * and getters return a default. Injected input goes through Inject, which checks the window and
 * marks composed text, then through Deliver to the sink. Activation events skip Inject and go from
 * SetActive straight to Deliver. Deliver is called with fLock released, so what an event needs
 * from the shared state is gathered beforehand.
 */
#include "platform/display/HeadlessDisplay.h"

#include <algorithm>
#include <cmath>

namespace platform {

HeadlessDisplay::HeadlessDisplay() = default;
HeadlessDisplay::~HeadlessDisplay() = default;

status_t HeadlessDisplay::CreateWindow(int32 id, const WindowParams& params)
{
    std::lock_guard<std::mutex> lock(fLock);
    // Checked before the frame, so a used id is reported as such even with a bad frame, and the
    // existing window stays as it was.
    if (fWindows.count(id))
        return B_NAME_IN_USE;
    if (!params.frame.IsValid())
        return B_BAD_VALUE;
    Window w;
    w.params = params;
    fWindows.emplace(id, std::move(w));
    return B_OK;
}

void HeadlessDisplay::DestroyWindow(int32 id)
{
    std::lock_guard<std::mutex> lock(fLock);
    fWindows.erase(id);
    // The focus is cleared in place, without SetActive: the sink gets no WindowDeactivated for a
    // destroyed window.
    if (fActive == id)
        fActive = -1;
}

// Moves the focus to a window, or to none with -1. The switch is made under the lock and announced
// after it, the old window first. Callers must have released fLock, since it is taken again here
// and is not recursive. Callers also check the window; the id is not looked up here.
void HeadlessDisplay::SetActive(int32 id)
{
    int32 previous;
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fActive == id)
            return;
        previous = fActive;
        fActive = id;
    }
    DisplayEvent e;
    if (previous >= 0) {
        e.type = DisplayEventType::WindowDeactivated;
        e.window = previous;
        Deliver(e);
    }
    if (id >= 0) {
        e.type = DisplayEventType::WindowActivated;
        e.window = id;
        Deliver(e);
    }
}

void HeadlessDisplay::ShowWindow(int32 id)
{
    bool takesFocus;
    {
        std::lock_guard<std::mutex> lock(fLock);
        auto it = fWindows.find(id);
        // Showing a window that is already visible does not give it the focus again;
        // ActivateWindow does that.
        if (it == fWindows.end() || it->second.visible)
            return;
        it->second.visible = true;
        takesFocus = it->second.params.kind != WindowKind::Popup;
    }
    if (takesFocus)
        SetActive(id);
}

void HeadlessDisplay::HideWindow(int32 id)
{
    bool wasActive;
    {
        std::lock_guard<std::mutex> lock(fLock);
        auto it = fWindows.find(id);
        if (it == fWindows.end())
            return;
        it->second.visible = false;
        // Read under the same lock as the change above; SetActive must wait until the lock is
        // released.
        wasActive = fActive == id;
    }
    if (wasActive)
        SetActive(-1);
}

void HeadlessDisplay::ActivateWindow(int32 id)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        auto it = fWindows.find(id);
        // The focus goes only to a visible window that is not a popup, the same rule that
        // ShowWindow follows.
        if (it == fWindows.end() || !it->second.visible || it->second.params.kind == WindowKind::Popup)
            return;
    }
    SetActive(id);
}

void HeadlessDisplay::MoveWindow(int32 id, BPoint leftTop)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    // Positions are kept in whole points, halves rounded away from zero: 10.5 becomes 11 and -10.5
    // becomes -11.
    if (it != fWindows.end())
        it->second.params.frame.OffsetTo(std::round(leftTop.x), std::round(leftTop.y));
}

void HeadlessDisplay::ResizeWindow(int32 id, float width, float height)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    Window& w = it->second;
    // The limits apply first, then the rounding. The left-top corner stays where it is: with left
    // at 10, a width of 99 puts right at 109.
    width = std::round(std::clamp(width, w.minWidth, w.maxWidth));
    height = std::round(std::clamp(height, w.minHeight, w.maxHeight));
    w.params.frame.right = w.params.frame.left + std::max(0.0f, width);
    w.params.frame.bottom = w.params.frame.top + std::max(0.0f, height);
}

void HeadlessDisplay::SetWindowTitle(int32 id, const std::string& title)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it != fWindows.end())
        it->second.params.title = title;
}

void HeadlessDisplay::SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight,
                                    float maxHeight)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    Window& w = it->second;
    // Each maximum is raised to its minimum if needed, because std::clamp in ResizeWindow requires
    // low <= high. Limits of 200 to 100 become 200 to 200. The current frame is not touched; new
    // limits take effect at the next resize.
    w.minWidth = std::max(0.0f, minWidth);
    w.maxWidth = std::max(w.minWidth, maxWidth);
    w.minHeight = std::max(0.0f, minHeight);
    w.maxHeight = std::max(w.minHeight, maxHeight);
}

BRect HeadlessDisplay::WindowFrame(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? BRect() : it->second.params.frame;
}

void HeadlessDisplay::Present(int32 id, const Framebuffer& frame, const std::vector<BRect>& dirty)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end())
        return;
    Window& w = it->second;
    // With a new size the old pixels have no matching places, so the list is ignored and the whole
    // framebuffer is copied.
    if (w.frame.Width() != frame.Width() || w.frame.Height() != frame.Height()) {
        w.frame = frame;
    } else {
        // Edges are rounded outwards so that partly covered pixels are copied too: 2.3 to 5.1
        // copies columns 2 to 6. CopyRect clips what sticks out. A pixel changed outside the
        // listed rectangles keeps its old value here.
        for (const BRect& r : dirty)
            w.frame.CopyRect(frame, int32(std::floor(r.left)), int32(std::floor(r.top)),
                             int32(std::ceil(r.right)), int32(std::ceil(r.bottom)));
    }
    // There is no screen to wait for, so a present counts at once, even with an empty list.
    w.presented++;
}

bool HeadlessDisplay::ReadFrame(int32 id, Framebuffer* out) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end() || !out)
        return false;
    *out = it->second.frame;
    return true;
}

uint64 HeadlessDisplay::PresentedCount(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? 0 : it->second.presented;
}

std::string HeadlessDisplay::ClipboardText()
{
    // The clipboard is a string of this object; the desktop's own clipboard is neither read nor
    // changed.
    std::lock_guard<std::mutex> lock(fLock);
    return fClipboard;
}

void HeadlessDisplay::SetClipboardText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(fLock);
    fClipboard = text;
}

void HeadlessDisplay::SetMouseCapture(int32 id, bool capture)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    // Only recorded for MouseCaptured. Injected pointer events go to the window they name,
    // captured or not.
    if (it != fWindows.end())
        it->second.capture = capture;
}

void HeadlessDisplay::SetTextInput(int32 id, bool enabled)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    // InjectKey consults this flag before it sends text; InjectText does not.
    if (it != fWindows.end())
        it->second.textInput = enabled;
}

void HeadlessDisplay::SetTextInputRect(int32 id, BRect caret)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it != fWindows.end())
        it->second.inputRect = caret;
}

void HeadlessDisplay::CancelComposition(int32 id)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    // Counts the request and sends no event; CancelledCompositions reads the count.
    if (it != fWindows.end())
        it->second.cancelled++;
}

void HeadlessDisplay::SetWindowIcon(int32 id, const Framebuffer& icon)
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it != fWindows.end())
        it->second.icon = icon;
}

BRect HeadlessDisplay::TextInputRect(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? BRect() : it->second.inputRect;
}

int32 HeadlessDisplay::CancelledCompositions(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? 0 : it->second.cancelled;
}

Framebuffer HeadlessDisplay::WindowIcon(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? Framebuffer() : it->second.icon;
}

bool HeadlessDisplay::HasWindow(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fWindows.count(id) != 0;
}

bool HeadlessDisplay::IsVisible(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it != fWindows.end() && it->second.visible;
}

int32 HeadlessDisplay::ActiveWindow() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fActive;
}

std::string HeadlessDisplay::WindowTitle(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? std::string() : it->second.params.title;
}

WindowParams HeadlessDisplay::WindowSpecOf(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    // Not just the values given at creation: moves, resizes and new titles are written into the
    // same params, so the copy shows the current state.
    return it == fWindows.end() ? WindowParams() : it->second.params;
}

bool HeadlessDisplay::MouseCaptured(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it != fWindows.end() && it->second.capture;
}

bool HeadlessDisplay::TextInputEnabled(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it != fWindows.end() && it->second.textInput;
}

// The common path of injected input. An event for an unknown window is refused with false and
// never reaches the sink; a hidden window still gets its events. Works on a copy, since the
// composed mark may have to be set.
bool HeadlessDisplay::Inject(const DisplayEvent& event)
{
    DisplayEvent e = event;
    {
        std::lock_guard<std::mutex> lock(fLock);
        auto it = fWindows.find(event.window);
        if (it == fWindows.end())
            return false;
        // The empty text that ends a composition does not clear the mark, so a commit that follows
        // it still counts as composed.
        if (e.type == DisplayEventType::TextEditing && !e.text.empty())
            it->second.composedSinceInput = true;
        if (e.type == DisplayEventType::TextInput) {
            // After a composition "ka", the next text input gets composed = true and uses up the
            // mark, so plain typing after it is false again. A true set by the caller is kept.
            e.composed = e.composed || it->second.composedSinceInput;
            it->second.composedSinceInput = false;
        }
    }
    return Deliver(e);
}

// Fills the fields that mouse and drop events share; the rest keep their defaults for the caller
// to set. The position is in points.
DisplayEvent HeadlessDisplay::PointerEvent(DisplayEventType type, int32 id, BPoint where,
                                           uint32 modifiers) const
{
    DisplayEvent e;
    e.type = type;
    e.window = id;
    e.x = where.x;
    e.y = where.y;
    e.modifiers = modifiers;
    return e;
}

bool HeadlessDisplay::InjectMouseDown(int32 id, BPoint where, uint32 button, int32 clicks,
                                      uint32 modifiers)
{
    DisplayEvent e = PointerEvent(DisplayEventType::MouseDown, id, where, modifiers);
    {
        std::lock_guard<std::mutex> lock(fLock);
        // Updated before the event is built, so the event includes the new button: primary and
        // then secondary report 1 and then 3. The mask is shared by all windows, and it changes
        // even when Inject refuses the id.
        fButtons |= button;
        e.buttons = fButtons;
    }
    e.button = button;
    e.clicks = clicks;
    return Inject(e);
}

bool HeadlessDisplay::InjectMouseUp(int32 id, BPoint where, uint32 button, uint32 modifiers)
{
    DisplayEvent e = PointerEvent(DisplayEventType::MouseUp, id, where, modifiers);
    {
        std::lock_guard<std::mutex> lock(fLock);
        // Cleared first, so the event lists only what is still held: releasing primary from 3
        // reports 2.
        fButtons &= ~button;
        e.buttons = fButtons;
    }
    e.button = button;
    return Inject(e);
}

bool HeadlessDisplay::InjectMouseMoved(int32 id, BPoint where, uint32 modifiers)
{
    DisplayEvent e = PointerEvent(DisplayEventType::MouseMoved, id, where, modifiers);
    {
        std::lock_guard<std::mutex> lock(fLock);
        e.buttons = fButtons;
    }
    return Inject(e);
}

// The pointer position and the held buttons keep their default of 0 in a wheel event.
bool HeadlessDisplay::InjectWheel(int32 id, float dx, float dy, uint32 modifiers)
{
    DisplayEvent e;
    e.type = DisplayEventType::MouseWheel;
    e.window = id;
    e.dx = dx;
    e.dy = dy;
    e.modifiers = modifiers;
    return Inject(e);
}

bool HeadlessDisplay::InjectKey(int32 id, int32 key, const std::string& character, uint32 modifiers,
                                const std::string& text)
{
    DisplayEvent e;
    e.type = DisplayEventType::KeyDown;
    e.window = id;
    e.key = key;
    e.text = character;
    e.modifiers = modifiers;
    // The order matters: press, text, release. A handled press makes Deliver drop the text that
    // follows, and the release clears that mark, so a release sent first would let the text
    // through. The answer returned is that of the press alone.
    bool handled = Inject(e);
    if (!text.empty() && TextInputEnabled(id))
        InjectText(id, text);
    // The same event is reused, so the release carries the key, character and modifiers of the
    // press.
    e.type = DisplayEventType::KeyUp;
    Inject(e);
    return handled;
}

bool HeadlessDisplay::InjectText(int32 id, const std::string& text)
{
    DisplayEvent e;
    e.type = DisplayEventType::TextInput;
    e.window = id;
    e.text = text;
    return Inject(e);
}

// Empty text reports that the composition ended. Committing it is a separate step, through
// InjectText.
bool HeadlessDisplay::InjectComposition(int32 id, const std::string& text, int32 cursor)
{
    DisplayEvent e;
    e.type = DisplayEventType::TextEditing;
    e.window = id;
    e.text = text;
    e.editCursor = cursor;
    return Inject(e);
}

bool HeadlessDisplay::InjectFromDevice(const DisplayEvent& event)
{
    // Takes a position in pixels, unlike the other inject calls: at scale 2, (30, 40) reaches the
    // sink as (15, 20). Wheel distances are not scaled.
    return Inject(PointerToPoints(event, Scale()));
}

bool HeadlessDisplay::InjectWindowMoved(int32 id, BPoint leftTop)
{
    // Moved before the event is built, so the sink gets the stored, rounded frame. For an unknown
    // id the move does nothing and Inject returns false.
    MoveWindow(id, leftTop);
    DisplayEvent e;
    e.type = DisplayEventType::WindowMoved;
    e.window = id;
    e.frame = WindowFrame(id);
    return Inject(e);
}

bool HeadlessDisplay::InjectWindowResized(int32 id, float width, float height)
{
    // The size limits apply here too, so the event may report another size than asked: width 50
    // with a minimum of 80 reports 80.
    ResizeWindow(id, width, height);
    DisplayEvent e;
    e.type = DisplayEventType::WindowResized;
    e.window = id;
    e.frame = WindowFrame(id);
    return Inject(e);
}

// Only asks: the window stays in the map until DestroyWindow is called.
bool HeadlessDisplay::InjectCloseRequested(int32 id)
{
    DisplayEvent e;
    e.type = DisplayEventType::CloseRequested;
    e.window = id;
    return Inject(e);
}

bool HeadlessDisplay::InjectDropFiles(int32 id, BPoint where, const std::vector<std::string>& paths)
{
    DisplayEvent e = PointerEvent(DisplayEventType::DropFiles, id, where, 0);
    // Passed on as given, with no check that the paths are absolute or that the files exist.
    e.paths = paths;
    return Inject(e);
}

bool HeadlessDisplay::InjectDropText(int32 id, BPoint where, const std::string& text)
{
    DisplayEvent e = PointerEvent(DisplayEventType::DropText, id, where, 0);
    e.text = text;
    return Inject(e);
}

}  // namespace platform
