/*
 * Opens the process's one display on first use and turns its events into messages for the windows.
 * The display calls Route(), which finds the window by id in a shared table, holds back input that
 * a modal window blocks, and posts a message or tells the window directly. One lock guards the
 * opening of the display and another the table with the stack of modal windows. Windows must
 * register before events can reach them and unregister before they are gone.
 */
#include "platform/interface/DisplayLink.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Screen.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"
#include "platform/support/Utf8.h"

namespace platform {
namespace {

// Guards gHeadlessAsked and gDisplay. gCurrent repeats the pointer as an atomic, so that asking
// for the current display needs no lock.
std::mutex gOpenLock;
bool gHeadlessAsked = false;
std::unique_ptr<Display> gDisplay;
std::atomic<Display*> gCurrent{nullptr};

// Guards gWindows and gModals. It is not recursive, so code that runs while it is held must not
// call back into the table functions below.
std::mutex gTableLock;
std::map<int32, BWindow*> gWindows;
// Ids of the modal windows, the newest last; the last one is the one that takes input.
std::vector<int32> gModals;

// Tells which events a modal window keeps from the others. Moves, resizes and activation are left
// out because they report what has already happened to a window. A close request counts as input,
// so a blocked window cannot be closed from its frame.
bool IsInput(DisplayEventType type)
{
    switch (type) {
        case DisplayEventType::MouseDown:
        case DisplayEventType::MouseUp:
        case DisplayEventType::MouseMoved:
        case DisplayEventType::MouseWheel:
        case DisplayEventType::KeyDown:
        case DisplayEventType::KeyUp:
        case DisplayEventType::TextInput:
        case DisplayEventType::TextEditing:
        case DisplayEventType::DropFiles:
        case DisplayEventType::DropText:
        case DisplayEventType::CloseRequested:
            return true;
        default:
            return false;
    }
}

void Post(BWindow* window, BMessage* message)
{
    window->PostMessage(message, window);
}

void AddPointerFields(BMessage& message, const DisplayEvent& event)
{
    message.AddInt64("when", system_time());
    message.AddPoint("where", BPoint(event.x, event.y));
    message.AddInt32("buttons", int32(event.buttons));
    message.AddInt32("modifiers", int32(event.modifiers));
}

// Splits UTF-8 text into characters (a byte that stands alone is one).
std::vector<std::string> Characters(const std::string& text)
{
    std::vector<std::string> out;
    // For "aé" this gives pieces of one and two bytes. The loop ends only because LengthAt() is
    // taken to give at least 1.
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8::LengthAt(text, i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Runs with the table locked from start to end, so the window found cannot be unregistered while
// it is in use. The result says whether the event was handled; an event for an unknown id is not.
bool Route(const DisplayEvent& event)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    auto it = gWindows.find(event.window);
    if (it == gWindows.end())
        return false;
    BWindow* window = it->second;

    // A modal window up blocks input to the others (menus excepted): the
    // input is dropped and the modal window comes to the front.
    if (!gModals.empty() && IsInput(event.type) && event.window != gModals.back() &&
        !window->platform_is_menu()) {
        // Only a press or a key brings the modal window forward; blocked moves and wheel turns are
        // dropped without a word.
        if (event.type == DisplayEventType::MouseDown || event.type == DisplayEventType::KeyDown) {
            // Raised from its own thread: the sink must not call the display.
            auto modal = gWindows.find(gModals.back());
            if (modal != gWindows.end())
                modal->second->PostMessage(kMsgRaiseWindow, modal->second);
        }
        return event.type == DisplayEventType::KeyDown;
    }

    switch (event.type) {
        case DisplayEventType::MouseDown:
        case DisplayEventType::MouseUp:
        case DisplayEventType::MouseMoved: {
            // The shared pointer state changes at once, ahead of the queued message, so a reader
            // sees the newest position even while older moves wait. The pointer's lock is taken
            // inside the table's lock; the opposite order elsewhere could deadlock.
            if (auto pointer = window->platform_pointer()) {
                std::lock_guard<std::mutex> g(pointer->lock);
                pointer->where = BPoint(event.x, event.y);
                pointer->buttons = event.buttons;
            }
            uint32 what = event.type == DisplayEventType::MouseDown ? B_MOUSE_DOWN
                          : event.type == DisplayEventType::MouseUp ? B_MOUSE_UP
                                                                     : B_MOUSE_MOVED;
            BMessage message(what);
            AddPointerFields(message, event);
            // A press carries a click count of at least 1, also when the event reports 0.
            if (what == B_MOUSE_DOWN)
                message.AddInt32("clicks", event.clicks > 0 ? event.clicks : 1);
            Post(window, &message);
            return false;
        }
        case DisplayEventType::MouseWheel: {
            BMessage message(B_MOUSE_WHEEL_CHANGED);
            message.AddInt64("when", system_time());
            message.AddFloat("be:wheel_delta_x", event.dx);
            message.AddFloat("be:wheel_delta_y", event.dy);
            message.AddInt32("modifiers", int32(event.modifiers));
            Post(window, &message);
            return false;
        }
        case DisplayEventType::KeyDown:
        case DisplayEventType::KeyUp: {
            bool down = event.type == DisplayEventType::KeyDown;
            std::string bytes;
            // All function keys share the one byte B_FUNCTION_KEY; "key" tells them apart. A plain
            // character such as "a" leaves `bytes` empty on the way down, since its text comes as
            // TextInput, but its release does carry "a".
            if (event.key >= kKeyF1 && event.key <= kKeyF12)
                bytes = std::string(1, char(B_FUNCTION_KEY));
            else if (event.key != kKeyNone)
                bytes = std::string(1, char(event.key));
            else if (event.modifiers & kModCommand)
                bytes = event.text;  // a shortcut: its text input never comes
            else if (!down)
                bytes = event.text;
            if (bytes.empty())
                return false;  // a character key: its character comes as text
            BMessage message(down ? B_KEY_DOWN : B_KEY_UP);
            message.AddInt64("when", system_time());
            message.AddString("bytes", bytes.c_str());
            message.AddInt8("byte", int8(bytes[0]));
            message.AddInt32("key", event.key);
            message.AddInt32("modifiers", int32(event.modifiers));
            // The cast through uint8 keeps bytes above 0x7F positive: 0xC3 gives 195 here, while
            // "byte" holds the same bits as -61.
            message.AddInt32("raw_char", event.key != kKeyNone ? event.key
                                                               : int32(uint8(bytes[0])));
            Post(window, &message);
            // Command with a character is kept for shortcuts.
            return down && event.key == kKeyNone && (event.modifiers & kModCommand) != 0;
        }
        case DisplayEventType::TextInput: {
            // Typed text comes a character a key press; an input method's
            // commit is one edit, however many characters it holds.
            std::vector<std::string> pieces = event.composed ? std::vector<std::string>{event.text}
                                                             : Characters(event.text);
            for (const std::string& character : pieces) {
                if (character.empty())
                    continue;
                BMessage message(B_KEY_DOWN);
                message.AddInt64("when", system_time());
                message.AddString("bytes", character.c_str());
                message.AddInt8("byte", int8(character[0]));
                // A "key" of 0 marks typed text; the file panel relies on it to tell letters from
                // named keys.
                message.AddInt32("key", 0);
                message.AddInt32("modifiers", int32(event.modifiers));
                message.AddInt32("raw_char", int32(uint8(character[0])));
                Post(window, &message);
            }
            return false;
        }
        case DisplayEventType::TextEditing: {
            // The backend counts the cursor in characters; views want bytes.
            size_t cursor = 0;
            // Walks over whole characters: in "éa" a cursor of 1 becomes byte 2. The min() below
            // keeps the offset inside the text should the last character be cut short.
            for (int32 i = 0; i < event.editCursor && cursor < event.text.size(); i++)
                cursor += utf8::LengthAt(event.text, cursor);
            BMessage message(kMsgComposition);
            message.AddString("text", event.text.c_str());
            message.AddInt32("cursor", int32(std::min(cursor, event.text.size())));
            Post(window, &message);
            return false;
        }
        // Told by a direct call, in the thread that delivers the event and with the table locked,
        // rather than through the message queue.
        case DisplayEventType::WindowMoved:
        case DisplayEventType::WindowResized:
            window->platform_frame_changed(event.frame);
            return false;
        // The window is only asked to quit; its own QuitRequested() decides. The event counts as
        // handled either way.
        case DisplayEventType::CloseRequested:
            window->PostMessage(B_QUIT_REQUESTED);
            return true;
        case DisplayEventType::WindowActivated:
        case DisplayEventType::WindowDeactivated:
            window->platform_activation_changed(event.type == DisplayEventType::WindowActivated);
            return false;
        case DisplayEventType::DropFiles:
        case DisplayEventType::DropText: {
            BMessage message(B_SIMPLE_DATA);
            if (event.type == DisplayEventType::DropFiles) {
                for (const std::string& path : event.paths) {
                    // A path that gives no ref is left out, and a drop with no refs at all is not
                    // posted.
                    entry_ref ref;
                    if (get_ref_for_path(path.c_str(), &ref) == B_OK)
                        message.AddRef("refs", &ref);
                }
                if (!message.HasRef("refs"))
                    return false;
            } else {
                message.AddString("text", event.text.c_str());
            }
            message.AddPoint("_rw:drop_where", BPoint(event.x, event.y));
            MessagePrivate::SetDropped(message, BPoint(event.x, event.y));
            Post(window, &message);
            return true;
        }
    }
    return false;
}

}  // namespace

// Injected events go through the headless display when there is one, and straight to Route()
// otherwise.
bool DeliverDisplayEvent(const DisplayEvent& event)
{
    if (HeadlessDisplay* headless = CurrentHeadlessDisplay())
        return headless->Inject(event);  // keeps the display's own rules (text after shortcuts)
    return Route(event);
}

// Only counts before the first OpenDisplay(); a display already open stays as it is.
void UseHeadlessDisplay()
{
    std::lock_guard<std::mutex> lock(gOpenLock);
    gHeadlessAsked = true;
}

// The lock is held for the whole opening, so two threads that ask at the same moment get the same
// display.
Display* OpenDisplay()
{
    std::lock_guard<std::mutex> lock(gOpenLock);
    if (gDisplay)
        return gDisplay.get();
    std::setlocale(LC_CTYPE, "");
    std::string error;
    gDisplay = Display::Open(gHeadlessAsked ? Display::Mode::Headless : Display::Mode::Automatic,
                             &error);
    if (!gDisplay) {
        std::fprintf(stderr, "rosterweaver: %s\n",
                     error.empty() ? "cannot open a display; set DISPLAY or run under Xvfb"
                                   : error.c_str());
        // _Exit() runs no exit handlers or destructors, so the message is flushed by hand first.
        std::fflush(stderr);
        std::_Exit(1);
    }
    // gCurrent is set last, so a thread that gets a pointer from CurrentDisplay() finds the event
    // sink and the screen frame already in place.
    gDisplay->SetEventSink(Route);
    Display* display = gDisplay.get();
    SetScreenFrameProvider([display] { return display->ScreenFrame(); });
    gCurrent.store(display);
    return display;
}

Display* CurrentDisplay()
{
    return gCurrent.load();
}

HeadlessDisplay* CurrentHeadlessDisplay()
{
    // A dynamic_cast of null is null, so a display that is not open and one on the screen give the
    // same answer.
    return dynamic_cast<HeadlessDisplay*>(gCurrent.load());
}

void RegisterDisplayWindow(int32 id, BWindow* window)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    // Registering an id again replaces the window it stood for.
    gWindows[id] = window;
}

void UnregisterDisplayWindow(int32 id)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    gWindows.erase(id);
    // The id leaves the modal stack too; otherwise a window that is gone would go on blocking
    // input.
    std::erase(gModals, id);
}

void PushModalWindow(int32 id)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    // Keeps each id in the stack once: pushing 3 onto 3, 5 gives 5, 3, so a window shown again
    // moves to the top.
    std::erase(gModals, id);
    gModals.push_back(id);
}

void RemoveModalWindow(int32 id)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    // The id may sit anywhere in the stack. When it was the last, the modal window before it takes
    // the input again.
    std::erase(gModals, id);
}

int32 TopModalWindow()
{
    std::lock_guard<std::mutex> lock(gTableLock);
    return gModals.empty() ? -1 : gModals.back();
}

// `fn` must not register, unregister or look up windows: these take the same lock, and the thread
// would wait for itself.
void ForEachDisplayWindow(const std::function<void(int32, BWindow*)>& fn)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    for (auto& [id, window] : gWindows)
        fn(id, window);
}

bool WithDisplayWindow(int32 id, const std::function<void(BWindow*)>& fn)
{
    std::lock_guard<std::mutex> lock(gTableLock);
    auto it = gWindows.find(id);
    if (it == gWindows.end())
        return false;
    // The window cannot leave the table while `fn` runs, because UnregisterDisplayWindow() waits
    // for this lock. A long `fn` also holds up event delivery.
    fn(it->second);
    return true;
}

}  // namespace platform
