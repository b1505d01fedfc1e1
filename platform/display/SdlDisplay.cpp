/*
 * Keeps SDL on a thread of its own and lets other threads drive it. Window calls change a shared
 * record under fLock and queue a closure for SDL's part, while Present stores pixels in the
 * record; both then push a wake event. On that event the display thread runs the queued closures
 * in order and afterwards puts the pending frames on screen. In the other direction SDL's events
 * become DisplayEvents, with pixels turned into points, and go to Deliver on the display thread.
 * The lock guards only the shared records and is not held while an event is delivered.
 */
#include "platform/display/SdlDisplay.h"

#include <X11/Xlib.h>

#include "platform/display/DisplayScale.h"
#include "platform/support/ProcessEnd.h"
#include "platform/support/ThreadSignals.h"
#include "platform/support/Utf8.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>

#include <SDL.h>

namespace platform {

// Held by shared_ptr from the map and from queued closures, so a record outlives DestroyWindow
// until the last closure using it has run. The parameters are filled in before the record is
// shared and only read afterwards, which is why they need no lock.
struct SdlDisplay::Window {
    int32 id = -1;
    WindowParams params;

    // Guarded by the display's lock.
    BRect frame;
    // The newest frame, in pixels, kept after it was shown so that an exposed or resized window
    // can be repainted without asking the program to draw again.
    Framebuffer latest;
    std::vector<BRect> dirty;
    bool pending = false;
    // Counts the accepted Present calls; `presented` later takes over the value that was current
    // when the pixels were copied. Three calls before one wake move `presented` from 0 straight to
    // 3.
    uint64 submitted = 0;
    uint64 presented = 0;

    // Display thread only.
    SDL_Window* native = nullptr;
    uint32 nativeId = 0;
    // Moves and sizes this program asked for and SDL has not reported yet;
    // reports of them are not passed on as changes from outside.
    std::deque<SDL_Point> expectedMoves;
    std::deque<SDL_Point> expectedSizes;
    // A composition was shown since the last text input: the next text is
    // its commit (input methods send the commit and the composition's end
    // in either order).
    bool composedSinceInput = false;
};

namespace {

// A request that SDL answers with no report would stay queued, so beyond this length the oldest
// entries are dropped.
constexpr size_t kMaxExpected = 16;

uint32 Modifiers(SDL_Keymod mod)
{
    uint32 m = 0;
    if (mod & KMOD_SHIFT)
        m |= kModShift;
    // Ctrl sets two bits, so code that tests for either the command or the control modifier sees
    // it.
    if (mod & KMOD_CTRL)
        m |= kModCommand | kModControl;
    if (mod & KMOD_ALT)
        m |= kModAlt;
    if (mod & KMOD_CAPS)
        m |= kModCapsLock;
    return m;
}

// Gives 0 for further buttons, which HandleEvent takes as the sign to drop the event.
uint32 ButtonBit(uint8 button)
{
    switch (button) {
    case SDL_BUTTON_LEFT:
        return kButtonPrimary;
    case SDL_BUTTON_RIGHT:
        return kButtonSecondary;
    case SDL_BUTTON_MIDDLE:
        return kButtonTertiary;
    default:
        return 0;
    }
}

// Motion events carry a mask of the buttons held down, where press and release events carry one
// button number; hence a second translation.
uint32 ButtonState(uint32 sdlState)
{
    uint32 b = 0;
    if (sdlState & SDL_BUTTON_LMASK)
        b |= kButtonPrimary;
    if (sdlState & SDL_BUTTON_RMASK)
        b |= kButtonSecondary;
    if (sdlState & SDL_BUTTON_MMASK)
        b |= kButtonTertiary;
    return b;
}

// kKeyNone tells the caller that the key is to be reported by its character instead, or not at
// all.
int32 SpecialKey(SDL_Keycode code)
{
    switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return kKeyEnter;
    case SDLK_TAB:
        return kKeyTab;
    case SDLK_ESCAPE:
        return kKeyEscape;
    case SDLK_BACKSPACE:
        return kKeyBackspace;
    case SDLK_DELETE:
        return kKeyDelete;
    case SDLK_INSERT:
        return kKeyInsert;
    case SDLK_LEFT:
        return kKeyLeft;
    case SDLK_RIGHT:
        return kKeyRight;
    case SDLK_UP:
        return kKeyUp;
    case SDLK_DOWN:
        return kKeyDown;
    case SDLK_HOME:
        return kKeyHome;
    case SDLK_END:
        return kKeyEnd;
    case SDLK_PAGEUP:
        return kKeyPageUp;
    case SDLK_PAGEDOWN:
        return kKeyPageDown;
    default:
        break;
    }
    // SDL numbers F1 to F12 consecutively, and the result counts up from kKeyF1 in the same way:
    // F5 gives kKeyF1 + 4.
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return kKeyF1 + int32(code - SDLK_F1);
    return kKeyNone;
}

// Clamps before rounding because a huge float, such as a size limit of 1e9, may not fit once
// converted; it becomes 10000000. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32 ToInt(float v)
{
    return int32(std::lround(std::clamp(v, -1e7f, 1e7f)));
}

// Tells whether a report answers a request of our own. A match also drops the older requests
// before it, since several quick ones may be reported as one: with A, B, C queued, a report of B
// leaves C.
bool Take(std::deque<SDL_Point>& expected, int x, int y)
{
    auto it = std::find_if(expected.begin(), expected.end(),
                           [&](const SDL_Point& p) { return p.x == x && p.y == y; });
    if (it == expected.end())
        return false;
    expected.erase(expected.begin(), it + 1);
    return true;
}

void Expect(std::deque<SDL_Point>& expected, int x, int y)
{
    expected.push_back(SDL_Point{x, y});
    while (expected.size() > kMaxExpected)
        expected.pop_front();
}

// SDL counts in pixels, the interface in points.
int DevicePosition(float points, float scale)
{
    return DeviceEdge(ToInt(points), scale);
}

// The pixels of a BRect extent (a width of 99 points is 100 points).
int DeviceSize(float extent, float scale)
{
    return std::max(1, DeviceLength(ToInt(extent) + 1, scale));
}

float PointPosition(int pixels, float scale)
{
    // Rounds to whole points, halves upward: 151 pixels at scale 1.5 are 100.67 points and give
    // 101; -3 pixels at scale 2 are -1.5 and give -1.
    return scale == 1.0f ? float(pixels) : std::floor(float(pixels) / scale + 0.5f);
}

// The X resource database as the server keeps it (RESOURCE_MANAGER on the
// root window); empty when there is none. A connection of its own, closed
// at once, keeps SDL's untouched.
std::string XResources()
{
    ::Display* x = XOpenDisplay(nullptr);
    if (!x)
        return std::string();
    const char* text = XResourceManagerString(x);
    // The string belongs to the connection, so it is copied before the connection is closed.
    std::string resources = text ? text : "";
    XCloseDisplay(x);
    return resources;
}

}  // namespace

SdlDisplay::SdlDisplay() = default;

// Starts the display thread and blocks until Run has opened SDL or given up. The thread borrows
// the locals below by reference, which holds because Start waits for `done` and Run leaves them
// alone once it has released readyLock.
std::unique_ptr<SdlDisplay> SdlDisplay::Start(std::string* error)
{
    std::unique_ptr<SdlDisplay> display(new SdlDisplay());
    std::mutex readyLock;
    std::condition_variable ready;
    bool done = false;
    std::string why;
    display->fThread = platform::StartSignalFreeThread(
        [&, d = display.get()] { d->Run(&why, &readyLock, &ready, &done); });
    {
        std::unique_lock<std::mutex> lock(readyLock);
        ready.wait(lock, [&] { return done; });
    }
    // Run writes a non-empty message for each failed start, so the text doubles as the failure
    // flag. The thread then ends by itself and can be joined without a stop command.
    if (!why.empty()) {
        display->fThread.join();
        if (error)
            *error = why;
        return nullptr;
    }
    return display;
}

SdlDisplay::~SdlDisplay()
{
    // When the X server goes away, Xlib ends the process from this very
    // thread; the exit then destroys the display here, where joining would
    // be joining ourselves.
    if (fThread.joinable() && std::this_thread::get_id() == fThread.get_id()) {
        fThread.detach();
        return;
    }
    if (fThread.joinable()) {
        // Stopping is itself a command: it wakes the loop from its wait and runs after the
        // commands queued earlier, so those are still carried out.
        Post([this] { fRunning = false; });
        fThread.join();
    }
}

void SdlDisplay::Run(std::string* error, std::mutex* readyLock, std::condition_variable* ready, bool* done)
{
    fThreadId = std::this_thread::get_id();
    // Xlib's input methods take their character encoding from the locale, so it is set before SDL
    // opens the display. Limiting it to LC_CTYPE leaves number formatting as it was.
    std::setlocale(LC_CTYPE, "");
    // Software presents through the window surface: about ten times cheaper
    // than through an accelerated renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The click that gives a window the focus also reaches the program as a click, instead of
    // being swallowed.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Ctrl+C and friends keep their usual meaning for the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL would otherwise queue a quit event once the last window closes; here closing is reported
    // per window, and the program decides what follows.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
#if SDL_VERSION_ATLEAST(2, 0, 22)
    // Compositions longer than 32 bytes (a few CJK words) come whole.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
#endif
    bool ok = false;
    std::string driverProblem;
    // A display that is named but does not answer at once (a server still
    // starting, or one too busy to take the connection: seen under heavy
    // load) is asked again for about a second before the program gives up.
    const char* x = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    const bool named = (x && *x) || (wayland && *wayland);
    for (int attempt = 0;; attempt++) {
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        // Cleared for each attempt, so that the final message describes the last failure and not
        // an earlier one.
        driverProblem.clear();
        if (ok && !getenv("SDL_VIDEODRIVER")) {
            // Without a desktop session SDL may fall back to a driver that
            // shows nothing to anyone (offscreen, the console's framebuffer):
            // that is no display for a desktop program, unless the user chose
            // it.
            const char* driver = SDL_GetCurrentVideoDriver();
            if (!driver || (strcmp(driver, "x11") != 0 && strcmp(driver, "wayland") != 0)) {
                driverProblem = std::string("no desktop display found, only the \"") + (driver ? driver : "?") +
                                "\" video driver";
                // Closing the subsystem makes the next attempt choose a driver afresh, so a
                // desktop that has come up meanwhile can still be found.
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
                ok = false;
            }
        }
        // Attempts run from 0 to 4 with a pause between them: five tries and 4 x 250 ms of
        // waiting. With neither variable set there is nothing to wait for, and the first failure
        // is final.
        if (ok || !named || attempt == 4)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (ok) {
        const char* driver = SDL_GetCurrentVideoDriver();
        // Xlib would exit() from under every thread when the X server goes
        // away; the program ends its own way instead, keeping the drafts.
        if (driver && strcmp(driver, "x11") == 0)
            XSetIOErrorHandler([](::Display*) -> int { platform::EndProcessNow(0); });
        // The wake type and the scale are settled before `done` is set, so no caller of Start can
        // post a command or create a window without them.
        fWakeEventType = SDL_RegisterEvents(1);
        // On X the desktop's settings decide; a Wayland compositor scales
        // the windows of SDL itself, so there only our own setting counts.
        bool x11 = driver && strcmp(driver, "x11") == 0;
        float scale = ChooseScale(std::getenv, x11 ? XResources() : std::string(), x11).scale;
        SetDisplayScale(scale);
        SDL_Rect bounds;
        std::lock_guard<std::mutex> lock(fLock);
        // The right and bottom edges of a BRect belong to it, hence the minus 1: a screen 1920
        // points wide that starts at 0 ends at 1919. If SDL cannot tell the bounds, 1024x768 is
        // assumed.
        if (SDL_GetDisplayBounds(0, &bounds) == 0)
            fScreenFrame = BRect(PointPosition(bounds.x, scale), PointPosition(bounds.y, scale),
                                 PointPosition(bounds.x, scale) + float(PointLength(bounds.w, scale) - 1),
                                 PointPosition(bounds.y, scale) + float(PointLength(bounds.h, scale) - 1));
        else
            fScreenFrame = BRect(0, 0, 1023, 767);
    }
    {
        std::lock_guard<std::mutex> lock(*readyLock);
        if (!ok) {
            // When a driver was turned down SDL itself had succeeded, so its error text would say
            // nothing useful; driverProblem takes its place.
            const char* text = SDL_GetError();
            if (!driverProblem.empty())
                text = driverProblem.c_str();
            *error = std::string("cannot open the display (") + (text && *text ? text : "unknown reason") +
                     "); set DISPLAY or WAYLAND_DISPLAY, or RW_HEADLESS=1 to run without a screen";
        }
        *done = true;
        // Notified with the lock still held: once it is released, Start may return and destroy the
        // condition variable.
        ready->notify_all();
    }
    if (!ok) {
        SDL_Quit();
        return;
    }
    while (fRunning) {
        SDL_Event event;
        if (SDL_WaitEvent(&event))
            HandleEvent(&event);
        else
            SDL_Delay(5);  // an error in the event queue: do not spin
    }
    // The pointers are copied first so that SDL destroys the windows without fLock being held.
    std::vector<std::shared_ptr<Window>> windows;
    {
        std::lock_guard<std::mutex> lock(fLock);
        for (auto& [id, w] : fWindows)
            windows.push_back(w);
    }
    for (auto& w : windows)
        if (w->native) {
            SDL_DestroyWindow(w->native);
            w->native = nullptr;
        }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

// Queues work for the display thread and returns at once, also when called on that thread.
// Commands run in the order posted, which lets a later one rely on an earlier one, such as a move
// on the window's creation.
void SdlDisplay::Post(std::function<void()> command)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fCommands.push_back(std::move(command));
    }
    // Woken only after the command is queued: the wake handler clears its flag before it takes the
    // queue, so the command is found either by that round or by the next.
    Wake();
}

void SdlDisplay::Wake()
{
    // One wake event in the queue is enough: it runs every command and
    // presents every pending frame.
    if (fWakePending.exchange(true))
        return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = fWakeEventType;
    // If the event was not queued, none is on its way; a flag left set would keep each later Wake
    // from trying again.
    if (SDL_PushEvent(&event) != 1)
        fWakePending = false;
}

void SdlDisplay::RunCommands()
{
    std::deque<std::function<void()>> commands;
    {
        std::lock_guard<std::mutex> lock(fLock);
        // The queue is swapped out so that commands run without the lock, which some of them take
        // themselves. What they post in turn waits for the next wake.
        commands.swap(fCommands);
    }
    for (auto& c : commands)
        c();
}

// Hands out shared ownership, so the caller can go on using the record after the lock is released,
// even if another thread destroys the window meanwhile.
std::shared_ptr<SdlDisplay::Window> SdlDisplay::Find(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? nullptr : it->second;
}

// Finds nothing for a window already taken out of the map, so SDL events that arrive late for it
// are dropped by the callers.
std::shared_ptr<SdlDisplay::Window> SdlDisplay::FindNative(uint32 nativeId) const
{
    std::lock_guard<std::mutex> lock(fLock);
    for (auto& [id, w] : fWindows)
        if (w->nativeId == nativeId && w->native)
            return w;
    return nullptr;
}

// Registers the window and returns before SDL has made it; B_OK therefore stands for the record,
// not for a window on screen. Commands that need the SDL window check `native` and do nothing
// while it is null.
status_t SdlDisplay::CreateWindow(int32 id, const WindowParams& params)
{
    if (!params.frame.IsValid())
        return B_BAD_VALUE;
    auto w = std::make_shared<Window>();
    w->id = id;
    w->params = params;
    w->frame = params.frame;
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (fWindows.count(id))
            return B_NAME_IN_USE;
        // Registered before the command is posted, so moves, resizes and frames sent right after
        // this call already have a record to go to.
        fWindows.emplace(id, w);
    }
    Post([this, w] {
        // Created hidden, so nothing appears before ShowWindow and the title, limits and icon can
        // be set first.
        uint32 flags = SDL_WINDOW_HIDDEN;
        if (w->params.kind == WindowKind::Popup)
            flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR |
                     SDL_WINDOW_POPUP_MENU;
        else if (w->params.resizable)
            flags |= SDL_WINDOW_RESIZABLE;
        BRect f = w->params.frame;
        {
            std::lock_guard<std::mutex> lock(fLock);
            f = w->frame;  // moves and resizes made before the window existed
        }
        float scale = Scale();
        w->native = SDL_CreateWindow(w->params.title.c_str(), DevicePosition(f.left, scale),
                                     DevicePosition(f.top, scale), DeviceSize(f.Width(), scale),
                                     DeviceSize(f.Height(), scale), flags);
        if (!w->native)
            return;
        std::lock_guard<std::mutex> lock(fLock);
        w->nativeId = SDL_GetWindowID(w->native);
        // The parent is looked up in the map directly because Find would take fLock a second time
        // and deadlock. It must have its SDL window by now, otherwise the modal link is left out.
        if (w->params.kind == WindowKind::Modal && w->params.parent >= 0) {
            auto parent = fWindows.find(w->params.parent);
            if (parent != fWindows.end() && parent->second->native)
                SDL_SetWindowModalFor(w->native, parent->second->native);
        }
    });
    return B_OK;
}

// The record leaves the map at once, so the id can be used again and further calls for it do
// nothing. A creation still waiting in the queue runs before the destruction posted here, so the
// SDL window is destroyed in that case too.
void SdlDisplay::DestroyWindow(int32 id)
{
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> lock(fLock);
        auto it = fWindows.find(id);
        if (it == fWindows.end())
            return;
        w = it->second;
        fWindows.erase(it);
    }
    Post([w] {
        if (w->native)
            SDL_DestroyWindow(w->native);
        // Commands posted by callers that had found the record earlier may still follow; the null
        // makes them skip the window.
        w->native = nullptr;
    });
}

void SdlDisplay::ShowWindow(int32 id)
{
    auto w = Find(id);
    if (!w)
        return;
    Post([w] {
        if (!w->native)
            return;
        bool popup = w->params.kind == WindowKind::Popup;
        // A menu never takes the focus from the window it belongs to.
        if (popup)
            SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
        SDL_ShowWindow(w->native);
        // The hint holds for the whole process, so it is reset before some other window is shown.
        if (popup)
            SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "0");
        else
            SDL_RaiseWindow(w->native);
    });
}

void SdlDisplay::HideWindow(int32 id)
{
    auto w = Find(id);
    if (!w)
        return;
    Post([w] {
        if (w->native)
            SDL_HideWindow(w->native);
    });
}

void SdlDisplay::ActivateWindow(int32 id)
{
    auto w = Find(id);
    if (!w)
        return;
    Post([w] {
        if (!w->native || w->params.kind == WindowKind::Popup)
            return;
        // X refuses the keyboard focus to a window that is not viewable, so activating a hidden
        // window does nothing.
        if (!(SDL_GetWindowFlags(w->native) & SDL_WINDOW_SHOWN))
            return;
        SDL_RaiseWindow(w->native);
        SDL_SetWindowInputFocus(w->native);
    });
}

// The record changes at once, so WindowFrame gives the new place before SDL has moved anything.
// The position is rounded to whole points first and converted to pixels afterwards.
void SdlDisplay::MoveWindow(int32 id, BPoint leftTop)
{
    auto w = Find(id);
    if (!w)
        return;
    int x = ToInt(leftTop.x), y = ToInt(leftTop.y);
    {
        std::lock_guard<std::mutex> lock(fLock);
        w->frame.OffsetTo(float(x), float(y));
    }
    x = DeviceEdge(x, Scale());
    y = DeviceEdge(y, Scale());
    Post([w, x, y] {
        if (!w->native)
            return;
        // Noted in pixels, the unit in which SDL will report the move.
        Expect(w->expectedMoves, x, y);
        SDL_SetWindowPosition(w->native, x, y);
    });
}

void SdlDisplay::ResizeWindow(int32 id, float width, float height)
{
    auto w = Find(id);
    if (!w)
        return;
    // From here on sizes are lengths, one more than the BRect extent: a width of 99 gives 100 and
    // sets right to left + 99. A width of -5 gives 1, so right equals left.
    int pw = std::max(1, ToInt(width) + 1), ph = std::max(1, ToInt(height) + 1);
    {
        std::lock_guard<std::mutex> lock(fLock);
        w->frame.right = w->frame.left + float(pw - 1);
        w->frame.bottom = w->frame.top + float(ph - 1);
    }
    pw = DeviceLength(pw, Scale());
    ph = DeviceLength(ph, Scale());
    Post([w, pw, ph] {
        if (!w->native)
            return;
        Expect(w->expectedSizes, pw, ph);
        SDL_SetWindowSize(w->native, pw, ph);
    });
}

void SdlDisplay::SetWindowTitle(int32 id, const std::string& title)
{
    auto w = Find(id);
    if (!w)
        return;
    Post([w, title] {
        if (w->native)
            SDL_SetWindowTitle(w->native, title.c_str());
    });
}

void SdlDisplay::SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    auto w = Find(id);
    if (!w)
        return;
    float scale = Scale();
    int minW = DeviceSize(std::max(0.0f, minWidth), scale), minH = DeviceSize(std::max(0.0f, minHeight), scale);
    // The upper limit is cut down before conversion, then held between the minimum and 32767. At
    // scale 2 a limit of 1e9 is first reduced to 16383; a maximum below the minimum is raised to
    // it.
    int maxW = std::clamp(DeviceSize(std::min(maxWidth, 32766.0f / scale), scale), minW, 32767);
    int maxH = std::clamp(DeviceSize(std::min(maxHeight, 32766.0f / scale), scale), minH, 32767);
    Post([w, minW, minH, maxW, maxH] {
        if (!w->native)
            return;
        SDL_SetWindowMinimumSize(w->native, minW, minH);
        SDL_SetWindowMaximumSize(w->native, maxW, maxH);
    });
}

BRect SdlDisplay::WindowFrame(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? BRect() : it->second->frame;
}

// Merges the changed parts into the stored frame; the screen is updated later by the display
// thread. Frames that arrive faster than they are shown collapse into one, with their dirty
// rectangles collected until then.
void SdlDisplay::Present(int32 id, const Framebuffer& frame, const std::vector<BRect>& dirty)
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        auto it = fWindows.find(id);
        if (it == fWindows.end())
            return;
        Window& w = *it->second;
        // A first frame or a new size replaces the whole picture, and with it the rectangles
        // collected for the old size.
        if (w.latest.Width() != frame.Width() || w.latest.Height() != frame.Height()) {
            w.latest = frame;
            w.dirty.assign(1, BRect(0, 0, float(frame.Width() - 1), float(frame.Height() - 1)));
        } else {
            for (const BRect& r : dirty) {
                // Rounds outward so that partly covered pixels are included: an edge pair of 10.2
                // and 20.6 becomes 10 and 21.
                w.latest.CopyRect(frame, int32(std::floor(r.left)), int32(std::floor(r.top)),
                                  int32(std::ceil(r.right)), int32(std::ceil(r.bottom)));
                w.dirty.push_back(r);
            }
        }
        w.pending = true;
        w.submitted++;
    }
    Wake();
}

// Copies the pending frames to their window surfaces; display thread only. A frame sent before its
// SDL window exists stays pending, and since a wake runs the commands first, it is shown in the
// round that creates the window.
void SdlDisplay::PresentPending()
{
    std::vector<std::shared_ptr<Window>> windows;
    {
        std::lock_guard<std::mutex> lock(fLock);
        for (auto& [id, w] : fWindows)
            if (w->pending && w->native)
                windows.push_back(w);
    }
    for (auto& w : windows) {
        // Asked for each time because SDL invalidates the surface when the window changes size.
        // Without one, the frame stays pending with its rectangles for a later round.
        SDL_Surface* surface = SDL_GetWindowSurface(w->native);
        if (!surface)
            continue;
        std::vector<SDL_Rect> rects;
        uint64 submitted;
        {
            std::lock_guard<std::mutex> lock(fLock);
            const Framebuffer& src = w->latest;
            // During a resize frame and surface can differ in size, so only their common part is
            // copied: a frame 100 wide on a surface 80 wide stops at column 79.
            int32 maxX = std::min(src.Width(), surface->w) - 1;
            int32 maxY = std::min(src.Height(), surface->h) - 1;
            for (const BRect& r : w->dirty) {
                int32 l = std::max(0, int32(std::floor(r.left))), t = std::max(0, int32(std::floor(r.top)));
                int32 rr = std::min(maxX, int32(std::ceil(r.right)));
                int32 b = std::min(maxY, int32(std::ceil(r.bottom)));
                if (l > rr || t > b)
                    continue;
                rects.push_back(SDL_Rect{l, t, rr - l + 1, b - t + 1});
            }
            w->dirty.clear();
            w->pending = false;
            // Read under the same lock as the pixels, so a Present that comes in after the copy is
            // not counted as shown.
            submitted = w->submitted;
            uint32 format = surface->format->format;
            // Both formats keep red, green and blue in the same bits of a 32-bit pixel, and RGB888
            // ignores the top byte, so rows can be copied unchanged.
            if (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) {
                if (SDL_MUSTLOCK(surface))
                    SDL_LockSurface(surface);
                for (const SDL_Rect& r : rects)
                    for (int32 y = r.y; y < r.y + r.h; y++)
                        std::memcpy(static_cast<uint8*>(surface->pixels) + ptrdiff_t(y) * surface->pitch +
                                        ptrdiff_t(r.x) * 4,
                                    src.Row(y) + r.x, size_t(r.w) * 4);
                if (SDL_MUSTLOCK(surface))
                    SDL_UnlockSurface(surface);
            } else if (!src.IsEmpty()) {
                // Another pixel format: let SDL convert.
                SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
                    const_cast<uint32*>(src.Pixels()), src.Width(), src.Height(), 32, src.Stride() * 4,
                    SDL_PIXELFORMAT_ARGB8888);
                if (from) {
                    // Copies the pixels as they are; blending would mix those with a low alpha
                    // with the old picture.
                    SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
                    for (SDL_Rect r : rects) {
                        SDL_Rect d = r;
                        SDL_BlitSurface(from, &r, surface, &d);
                    }
                    SDL_FreeSurface(from);
                }
            }
        }
        // Done without the lock, so threads calling Present do not wait for the window system.
        if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(w->native, rects.data(), int(rects.size()));
        std::lock_guard<std::mutex> lock(fLock);
        w->presented = submitted;
    }
}

// Gives the newest frame submitted, whether or not it has reached the screen; PresentedCount tells
// how far the screen has come.
bool SdlDisplay::ReadFrame(int32 id, Framebuffer* out) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    if (it == fWindows.end() || !out)
        return false;
    *out = it->second->latest;
    return true;
}

uint64 SdlDisplay::PresentedCount(int32 id) const
{
    std::lock_guard<std::mutex> lock(fLock);
    auto it = fWindows.find(id);
    return it == fWindows.end() ? 0 : it->second->presented;
}

BRect SdlDisplay::ScreenFrame() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fScreenFrame;
}

std::string SdlDisplay::ClipboardText()
{
    auto read = [] {
        char* text = SDL_GetClipboardText();
        std::string s = text ? text : "";
        SDL_free(text);
        return s;
    };
    // On the display thread a posted read could not run while this call waits for it, so the
    // clipboard is read directly.
    if (OnDisplayThread())
        return read();
    // Shared with the command because the wait below may give up first; the command then still has
    // a promise to fill.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = promise->get_future();
    Post([promise, read] { promise->set_value(read()); });
    // The display thread never blocks, so this wait is short; the bound only
    // guards against a display that is shutting down.
    if (result.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
        return std::string();
    // If the command is destroyed without having run, the promise is broken and get throws; the
    // caller sees an empty clipboard.
    try {
        return result.get();
    } catch (const std::future_error&) {
        return std::string();
    }
}

void SdlDisplay::SetClipboardText(const std::string& text)
{
    if (OnDisplayThread()) {
        SDL_SetClipboardText(text.c_str());
        return;
    }
    Post([text] { SDL_SetClipboardText(text.c_str()); });
}

void SdlDisplay::SetMouseCapture(int32 id, bool capture)
{
    if (!Find(id))
        return;
    // SDL keeps one capture state for the program, so the id only serves to ignore calls for
    // unknown windows.
    Post([capture] { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); });
}

void SdlDisplay::SetTextInput(int32 id, bool enabled)
{
    if (!Find(id))
        return;
    Post([enabled] {
        if (enabled)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    });
}

void SdlDisplay::SetTextInputRect(int32 id, BRect caret)
{
    if (!Find(id) || !caret.IsValid())
        return;
    // The caret is in points, SDL's window in pixels.
    float scale = Scale();
    // The edges are converted, not the size, and the width is their difference. The plus 1 is
    // there because a BRect includes its last point; a difference of 0 still gives 1 pixel.
    int32 left = DeviceEdge(ToInt(caret.left), scale), top = DeviceEdge(ToInt(caret.top), scale);
    SDL_Rect r{left, top, std::max(1, DeviceEdge(ToInt(caret.right) + 1, scale) - left),
               std::max(1, DeviceEdge(ToInt(caret.bottom) + 1, scale) - top)};
    // SDL keeps one rectangle, for the window with the keyboard focus: the
    // window that sets it is the one being typed in.
    Post([r] {
        SDL_Rect copy = r;
        SDL_SetTextInputRect(&copy);
    });
}

void SdlDisplay::CancelComposition(int32 id)
{
    if (!Find(id))
        return;
    Post([] {
#if SDL_VERSION_ATLEAST(2, 0, 22)
        SDL_ClearComposition();
#else
        // Stopping and restarting text input ends the composition where SDL has no call for it.
        // The check keeps text input from being switched on where it was off.
        if (SDL_IsTextInputActive()) {
            SDL_StopTextInput();
            SDL_StartTextInput();
        }
#endif
    });
}

void SdlDisplay::SetWindowIcon(int32 id, const Framebuffer& icon)
{
    auto w = Find(id);
    if (!w || icon.IsEmpty())
        return;
    // The icon is captured by value because the command runs later. The surface made below borrows
    // those pixels, so it is freed before the closure lets go of them.
    Post([w, icon] {
        if (!w->native)
            return;
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32*>(icon.Pixels()), icon.Width(), icon.Height(), 32, icon.Stride() * 4,
            SDL_PIXELFORMAT_ARGB8888);
        if (!surface)
            return;
        SDL_SetWindowIcon(w->native, surface);  // SDL copies the pixels
        SDL_FreeSurface(surface);
    });
}

// Runs on the display thread for each event. A case returns when the event is dealt with here or
// concerns nobody; otherwise it fills `out` and breaks, and the end of the function converts
// pointer positions and delivers it.
void SdlDisplay::HandleEvent(const void* raw)
{
    const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
    if (e.type == fWakeEventType) {
        // Cleared before the work starts, so anything posted meanwhile pushes a new wake; cleared
        // afterwards, it could be left waiting. Commands come before frames because they create
        // and resize the windows that the frames are drawn on.
        fWakePending = false;
        RunCommands();
        PresentPending();
        return;
    }
    DisplayEvent out;
    std::shared_ptr<Window> w;
    switch (e.type) {
    case SDL_WINDOWEVENT: {
        w = FindNative(e.window.windowID);
        if (!w)
            return;
        out.window = w->id;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_MOVED: {
            if (Take(w->expectedMoves, e.window.data1, e.window.data2))
                return;
            float scale = Scale();
            std::lock_guard<std::mutex> lock(fLock);
            // Compared in pixels, as the way through points and back can round to a different
            // value.
            if (DevicePosition(w->frame.left, scale) == e.window.data1 &&
                DevicePosition(w->frame.top, scale) == e.window.data2)
                return;  // where we think it is already (a report after creation)
            w->frame.OffsetTo(PointPosition(e.window.data1, scale), PointPosition(e.window.data2, scale));
            out.frame = w->frame;
            out.type = DisplayEventType::WindowMoved;
            break;
        }
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // The queue catches answers to older requests: after resizes to 100 and then 200 the
            // record says 200, and a report of 100 would otherwise pass for the user's doing. The
            // comparison with the record below covers sizes that were not queued, such as the one
            // at creation.
            bool ours = Take(w->expectedSizes, e.window.data1, e.window.data2);
            {
                float scale = Scale();
                std::lock_guard<std::mutex> lock(fLock);
                ours = ours || (DeviceSize(w->frame.Width(), scale) == e.window.data1 &&
                                DeviceSize(w->frame.Height(), scale) == e.window.data2);
                if (!ours) {
                    w->frame.right = w->frame.left + float(PointLength(e.window.data1, scale) - 1);
                    w->frame.bottom = w->frame.top + float(PointLength(e.window.data2, scale) - 1);
                }
                out.frame = w->frame;
                // The surface is new: show the newest frame on it again.
                if (!w->latest.IsEmpty()) {
                    w->dirty.assign(1, BRect(0, 0, float(w->latest.Width() - 1), float(w->latest.Height() - 1)));
                    w->pending = true;
                }
            }
            // Repainted for our own resizes too, and outside the block above because
            // PresentPending takes the lock itself.
            PresentPending();
            if (ours)
                return;
            out.type = DisplayEventType::WindowResized;
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED: {
            {
                std::lock_guard<std::mutex> lock(fLock);
                if (w->latest.IsEmpty())
                    return;
                // The window system lost the picture, so all of it is drawn again from the stored
                // frame and the program is not asked.
                w->dirty.assign(1, BRect(0, 0, float(w->latest.Width() - 1), float(w->latest.Height() - 1)));
                w->pending = true;
            }
            PresentPending();
            return;
        }
        case SDL_WINDOWEVENT_CLOSE:
            out.type = DisplayEventType::CloseRequested;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.type = DisplayEventType::WindowActivated;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.type = DisplayEventType::WindowDeactivated;
            break;
        default:
            return;
        }
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        w = FindNative(e.button.windowID);
        uint32 bit = ButtonBit(e.button.button);
        // Updated even when the window is unknown, so a button released after its window has gone
        // does not stay marked as held.
        if (e.type == SDL_MOUSEBUTTONDOWN)
            fButtons |= bit;
        else
            fButtons &= ~bit;
        if (!w || bit == 0)
            return;
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? DisplayEventType::MouseDown : DisplayEventType::MouseUp;
        out.window = w->id;
        out.x = float(e.button.x);
        out.y = float(e.button.y);
        out.button = bit;
        out.buttons = fButtons;
        out.clicks = e.button.clicks;
        out.modifiers = Modifiers(SDL_GetModState());
        break;
    }
    case SDL_MOUSEMOTION:
        w = FindNative(e.motion.windowID);
        if (!w)
            return;
        out.type = DisplayEventType::MouseMoved;
        out.window = w->id;
        out.x = float(e.motion.x);
        out.y = float(e.motion.y);
        out.buttons = ButtonState(e.motion.state);
        out.modifiers = Modifiers(SDL_GetModState());
        break;
    case SDL_MOUSEWHEEL: {
        w = FindNative(e.wheel.windowID);
        if (!w)
            return;
        // SDL marks reversed scrolling by direction instead of changing the numbers. A y of 1
        // gives dy -1 normally and 1 when flipped.
        float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        out.type = DisplayEventType::MouseWheel;
        out.window = w->id;
        out.dx = sign * float(e.wheel.x);
        out.dy = -sign * float(e.wheel.y);  // SDL counts away from the user as positive
        int mx = 0, my = 0;
        // The position is asked for separately and is in the window's pixels, like that of the
        // other pointer events.
        SDL_GetMouseState(&mx, &my);
        out.x = float(mx);
        out.y = float(my);
        out.modifiers = Modifiers(SDL_GetModState());
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        w = FindNative(e.key.windowID);
        if (!w)
            return;
        SDL_Keycode code = e.key.keysym.sym;
        out.key = SpecialKey(code);
        if (out.key == kKeyNone) {
            // Modifier keys alone and keys without a character are not reported.
            if ((code & SDLK_SCANCODE_MASK) || code < 0x20 || code == 0x7f)
                return;
            // The remaining key codes are Unicode values of the key without Shift: Shift and A
            // give "a" together with kModShift. The typed "A" comes as its own text event.
            utf8::Append(out.text, uint32(code));
        }
        out.type = e.type == SDL_KEYDOWN ? DisplayEventType::KeyDown : DisplayEventType::KeyUp;
        out.window = w->id;
        out.modifiers = Modifiers(SDL_Keymod(e.key.keysym.mod));
        break;
    }
    case SDL_TEXTINPUT:
        w = FindNative(e.text.windowID);
        if (!w)
            return;
        out.type = DisplayEventType::TextInput;
        out.window = w->id;
        out.text = e.text.text;
        // After an editing event with "ni" the next text counts as a commit and resets the mark,
        // so a plain letter typed after it does not.
        out.composed = w->composedSinceInput;
        w->composedSinceInput = false;
        break;
    case SDL_TEXTEDITING:
        w = FindNative(e.edit.windowID);
        if (!w)
            return;
        out.type = DisplayEventType::TextEditing;
        out.window = w->id;
        out.text = e.edit.text;
        out.editCursor = e.edit.start;
        // An empty text ends the composition but leaves the mark set, because the commit may still
        // follow.
        w->composedSinceInput = w->composedSinceInput || !out.text.empty();
        break;
#if SDL_VERSION_ATLEAST(2, 0, 22)
    case SDL_TEXTEDITING_EXT:
        w = FindNative(e.editExt.windowID);
        // The receiver owns this text, so it is taken and freed before the check for an unknown
        // window can return.
        if (e.editExt.text) {
            out.text = e.editExt.text;
            SDL_free(e.editExt.text);
        }
        if (!w)
            return;
        out.type = DisplayEventType::TextEditing;
        out.window = w->id;
        out.editCursor = e.editExt.start;
        w->composedSinceInput = w->composedSinceInput || !out.text.empty();
        break;
#endif
    case SDL_DROPBEGIN:
        fDropPaths.clear();
        return;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE: {
        std::string item;
        if (e.drop.file) {
            item = e.drop.file;
            SDL_free(e.drop.file);
        }
        // SDL sends one event per file; the paths are gathered here until the drop is complete and
        // then go out as one DropFiles event.
        if (e.type == SDL_DROPFILE) {
            fDropPaths.push_back(item);
            return;
        }
        w = FindNative(e.drop.windowID);
        if (!w)
            return;
        out.window = w->id;
        int gx = 0, gy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        {
            std::lock_guard<std::mutex> lock(fLock);
            // The global position is in pixels and the window's frame in points: 300 pixels at
            // scale 2 are 150 points, and with the window's left edge at 100 that gives x = 50.
            out.x = float(gx) / Scale() - w->frame.left;
            out.y = float(gy) / Scale() - w->frame.top;
        }
        if (e.type == SDL_DROPTEXT) {
            out.type = DisplayEventType::DropText;
            out.text = item;
        } else {
            // Completion also follows a drop of text, which leaves no paths and has already been
            // reported.
            if (fDropPaths.empty())
                return;
            out.type = DisplayEventType::DropFiles;
            out.paths.swap(fDropPaths);
        }
        break;
    }
    default:
        return;
    }
    // Drop events also carry a position but were brought to points above, so converting them here
    // would scale them twice.
    switch (out.type) {
    case DisplayEventType::MouseDown:
    case DisplayEventType::MouseUp:
    case DisplayEventType::MouseMoved:
    case DisplayEventType::MouseWheel:
        out = PointerToPoints(out, Scale());  // SDL reports pixels
        break;
    default:
        break;
    }
    Deliver(out);
}

}  // namespace platform
