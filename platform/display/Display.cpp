/*
 * Chooses and opens a backend, and holds what backends share: the scale and the way an event
 * reaches the sink. Deliver remembers, per window, that a key press was handled, so that the text
 * from the same press is swallowed. The sink and that memory have separate locks, which are never
 * held together, and neither is held while the sink runs.
 */
#include "platform/display/Display.h"

#include <cstdlib>
#include <cstring>

#include "platform/display/DisplayScale.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/display/SdlDisplay.h"

namespace platform {

std::unique_ptr<Display> Display::Open(Mode mode, std::string* error)
{
    if (mode == Mode::Automatic) {
        const char* env = std::getenv("RW_HEADLESS");
        // Only the exact value "1" selects headless; "0", "true" or an unset variable opens the
        // screen.
        mode = env && std::strcmp(env, "1") == 0 ? Mode::Headless : Mode::Screen;
    }
    if (mode == Mode::Headless) {
        auto headless = std::make_unique<HeadlessDisplay>();
        headless->SetScale(ChooseScale(std::getenv, std::string_view(), false).scale);
        return headless;
    }
    std::string why;
    std::unique_ptr<Display> display = SdlDisplay::Start(&why);
    if (!display && error)
        *error = why;
    return display;
}

Display::~Display() = default;

void Display::SetDisplayScale(float scale)
{
    // A value out of range, NaN included, becomes 1 and is not clamped: 5 gives 1, not 4.
    fScale.store(scale >= kMinScale && scale <= kMaxScale ? scale : 1.0f);
}

DisplayEvent Display::PointerToPoints(DisplayEvent event, float scale)
{
    if (scale != 1.0f && scale > 0) {
        event.x /= scale;
        event.y /= scale;
    }
    return event;
}

void Display::SetEventSink(DisplayEventSink sink)
{
    std::lock_guard<std::mutex> lock(fSinkLock);
    fSink = std::move(sink);
}

bool Display::Deliver(const DisplayEvent& event)
{
    if (event.type == DisplayEventType::TextInput) {
        std::lock_guard<std::mutex> lock(fDropLock);
        // The erase uses up the mark, so one handled press drops one text input.
        if (fDropTextOf.erase(event.window) > 0)
            return true;
    } else if (event.type == DisplayEventType::KeyDown || event.type == DisplayEventType::KeyUp) {
        std::lock_guard<std::mutex> lock(fDropLock);
        // A press that made no text leaves its mark behind; the next key event clears it, or later
        // typing would be lost.
        fDropTextOf.erase(event.window);
    }
    DisplayEventSink sink;
    {
        std::lock_guard<std::mutex> lock(fSinkLock);
        // Copied so that the call below runs unlocked; a sink replaced meanwhile may still get
        // this event.
        sink = fSink;
    }
    bool handled = sink ? sink(event) : false;
    if (handled && event.type == DisplayEventType::KeyDown) {
        std::lock_guard<std::mutex> lock(fDropLock);
        fDropTextOf.insert(event.window);
    }
    return handled;
}

}  // namespace platform
