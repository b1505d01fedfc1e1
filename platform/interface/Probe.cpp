/*
 * Answers JSON requests that inspect and drive the program's windows through a ProbeServer.
 * Requests aimed at a window pass through FindWindow first; they then read the window inside
 * WithDisplayWindow, read its framebuffer, or send made-up input through DeliverDisplayEvent. View
 * trees are built recursively by DescribeView while the window is locked, so an answer shows one
 * consistent state. StartProbeFromEnvironment sets this up, and does so only when the server's
 * environment variable is set; ProbeRunning then reports the result without taking the start lock.
 */
#include "platform/interface/Probe.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/app/ProbeServer.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/display/PngWriter.h"
#include "platform/interface/Control.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/View.h"
#include "platform/interface/ViewAccess.h"
#include "platform/interface/Window.h"

namespace platform {
namespace {

// Held for the whole of StartProbeFromEnvironment, so two threads calling it at once cannot both
// create a server.
std::mutex gStartLock;
std::unique_ptr<ProbeServer> gServer;
// Separate from gServer because a server object may exist without having started; atomic so that
// ProbeRunning can read it without gStartLock.
std::atomic<bool> gRunning{false};

// In microseconds, so 0.3 seconds: how long a request waits for a busy window before it gives up
// on the live views.
constexpr bigtime_t kLockTimeout = 300000;

// Gives the edges rather than a size. Both edges are included, so left 0 and right 9 mean a width
// of 10, not 9.
Json Frame(BRect r)
{
    Json out = Json::MakeObject();
    out.set("left", double(r.left));
    out.set("top", double(r.top));
    out.set("right", double(r.right));
    out.set("bottom", double(r.bottom));
    return out;
}

// The failure reply of every operation here. Successful replies from these operations leave "ok"
// out.
Json Error(const std::string& why)
{
    Json out = Json::MakeObject();
    out.set("ok", false);
    out.set("error", why);
    return out;
}

// The window named by the request's "window", or an error in `error`.
bool FindWindow(const Json& request, int32* id, Json* error)
{
    const Json& value = request.get("window");
    if (!value.IsInt()) {
        *error = Error("\"window\" must be a window id");
        return false;
    }
    *id = int32(value.AsInt());
    // The empty callback only tests that the id is in the table. The window may still close after
    // this returns, so later lookups must cope with a missing window themselves.
    bool known = WithDisplayWindow(*id, [](BWindow*) {});
    if (!known) {
        *error = Error("unknown window " + std::to_string(value.AsInt()));
        return false;
    }
    return true;
}

// For events whose outcome the client is not told: whether anything handled the event is dropped,
// and the reply is an empty object.
Json Deliver(const DisplayEvent& event)
{
    DeliverDisplayEvent(event);
    return Json::MakeObject();
}

// Names are matched exactly, so "enter" is not found. The map is built on the first call and
// shared afterwards.
const std::map<std::string, int32>& KeyNames()
{
    static const std::map<std::string, int32> names = {
        {"Enter", kKeyEnter},   {"Tab", kKeyTab},     {"Escape", kKeyEscape},
        {"Backspace", kKeyBackspace}, {"Delete", kKeyDelete}, {"Up", kKeyUp},
        {"Down", kKeyDown},     {"Left", kKeyLeft},   {"Right", kKeyRight},
        {"Home", kKeyHome},     {"End", kKeyEnd},     {"PageUp", kKeyPageUp},
        {"PageDown", kKeyPageDown},
    };
    return names;
}

Json OpWindows(const Json&)
{
    Json list = Json::MakeArray();
    ForEachDisplayWindow([&](int32 id, BWindow* window) {
        Json w = Json::MakeObject();
        w.set("id", id);
        w.set("title", std::string(window->Title()));
        w.set("frame", Frame(window->Frame()));
        w.set("shown", !window->IsHidden());
        w.set("active", window->IsActive());
        w.set("modal", window->platform_is_modal());
        // Frames are in points; the screen shows them this many times larger.
        Display* display = CurrentDisplay();
        // Without a display the scale is reported as 1, making points and pixels the same for the
        // client.
        w.set("scale", double(display ? display->Scale() : 1.0f));
        list.push(std::move(w));
    });
    Json out = Json::MakeObject();
    out.set("windows", std::move(list));
    return out;
}

Json OpViews(const Json& request)
{
    int32 id;
    Json error;
    if (!FindWindow(request, &id, &error))
        return error;
    Json out = Json::MakeObject();
    // Stays false if the window closed between FindWindow and the lookup below, since the callback
    // then never runs.
    bool found = false;
    // Under the table's lock the window cannot go away; a window busy (in
    // an alert) answers from the snapshot of its last redraw.
    WithDisplayWindow(id, [&](BWindow* window) {
        found = true;
        if (window->LockWithTimeout(kLockTimeout) == B_OK) {
            out.set("views", DescribeWindowViews(window));
            window->Unlock();
        } else if (auto snapshot = window->platform_snapshot()) {
            out.set("views", *snapshot);
            // Tells the client that these views may be older than what the window now holds.
            out.set("snapshot", true);
        } else {
            out = Error("window is busy");
        }
    });
    if (!found)
        return Error("unknown window");
    return out;
}

// Plays a whole click: one move to the position, then a press and release per click. With "clicks"
// 2 the window sees move, down (1), up, down (2), up.
Json OpClick(const Json& request)
{
    int32 id;
    Json error;
    if (!FindWindow(request, &id, &error))
        return error;
    if (!request.get("x").IsNumber() || !request.get("y").IsNumber())
        return Error("\"x\" and \"y\" must be numbers");
    int64 button = request.get("button").AsInt(1);
    int64 clicks = request.get("clicks").AsInt(1);
    if (button < 1 || button > 3 || clicks < 1 || clicks > 3)
        return Error("\"button\" is 1 to 3 and \"clicks\" 1 to 3");
    // Buttons are numbered from 1 in the request but are bits in the event: button 1 gives 1, 2
    // gives 2 and 3 gives 4. The range check above keeps the shift from going negative.
    uint32 bit = 1u << (button - 1);
    DisplayEvent e;
    e.window = id;
    e.x = float(request.get("x").AsDouble());
    e.y = float(request.get("y").AsDouble());
    e.type = DisplayEventType::MouseMoved;
    DeliverDisplayEvent(e);
    for (int64 i = 1; i <= clicks; i++) {
        e.type = DisplayEventType::MouseDown;
        e.button = bit;
        e.buttons = bit;
        e.clicks = int32(i);
        DeliverDisplayEvent(e);
        e.type = DisplayEventType::MouseUp;
        // No button is held after the release, while `button` and `clicks` keep their values and
        // so still say which press this release ends.
        e.buttons = 0;
        DeliverDisplayEvent(e);
    }
    return Json::MakeObject();
}

// Sends the whole text as a single input event, with no key down or key up around it; OpKey is the
// one that imitates keystrokes.
Json OpType(const Json& request)
{
    int32 id;
    Json error;
    if (!FindWindow(request, &id, &error))
        return error;
    if (!request.get("text").IsString())
        return Error("\"text\" must be a string");
    DisplayEvent e;
    e.type = DisplayEventType::TextInput;
    e.window = id;
    e.text = request.get("text").StringRef();
    return Deliver(e);
}

Json OpKey(const Json& request)
{
    int32 id;
    Json error;
    if (!FindWindow(request, &id, &error))
        return error;
    const std::string& name = request.get("key").StringRef();
    uint32 modifiers = 0;
    const Json& mods = request.get("modifiers");
    // A missing or non-array "modifiers" means none, and the first null entry ends the list. An
    // unknown name fails the request before any event is sent.
    for (size_t i = 0; mods.IsArray() && !mods.at(i).IsNull(); i++) {
        const std::string& m = mods.at(i).StringRef();
        if (m == "ctrl")
            modifiers |= kModCommand | kModControl;
        else if (m == "shift")
            modifiers |= kModShift;
        else if (m == "alt")
            modifiers |= kModAlt;
        else
            return Error("unknown modifier \"" + m + "\"");
    }
    DisplayEvent e;
    e.window = id;
    e.modifiers = modifiers;
    auto it = KeyNames().find(name);
    // Apart from the named keys, only a single lower-case letter is accepted. A capital is asked
    // for as the small letter with "shift".
    bool character = name.size() == 1 && std::islower(static_cast<unsigned char>(name[0]));
    if (it == KeyNames().end() && !character)
        return Error("unknown key \"" + name + "\"");
    e.type = DisplayEventType::KeyDown;
    // A letter has no key code of its own here: it travels in `text` with kKeyNone, while a named
    // key has a code and empty text.
    e.key = character ? kKeyNone : it->second;
    e.text = character ? name : std::string();
    bool handled = DeliverDisplayEvent(e);
    // A letter turns into typed text only if nothing took the key down and command is not held.
    // Thus "a" with shift types "A", whereas "a" with ctrl types nothing.
    if (character && !handled && !(modifiers & kModCommand)) {
        DisplayEvent text;
        text.type = DisplayEventType::TextInput;
        text.window = id;
        text.text = (modifiers & kModShift) ? std::string(1, char(std::toupper(name[0]))) : name;
        DeliverDisplayEvent(text);
    }
    // Reuses the key-down event, so the release carries the same key, text and modifiers.
    e.type = DisplayEventType::KeyUp;
    DeliverDisplayEvent(e);
    return Json::MakeObject();
}

Json OpScreenshot(const Json& request)
{
    int32 id;
    Json error;
    if (!FindWindow(request, &id, &error))
        return error;
    if (!request.get("path").IsString() || request.get("path").StringRef().empty())
        return Error("\"path\" must name a file");
    Display* display = CurrentDisplay();
    Framebuffer frame;
    // The checks run in order, so the frame is looked at only after a successful read; an empty
    // frame counts as not drawn.
    if (!display || !display->ReadFrame(id, &frame) || frame.IsEmpty())
        return Error("the window has not drawn yet");
    status_t status = WritePng(frame, request.get("path").StringRef());
    if (status != B_OK)
        return Error(std::string("cannot write the file: ") + status_text(status));
    Json out = Json::MakeObject();
    // The size of the captured framebuffer, which on a scaled display is larger than the window's
    // frame in points.
    out.set("width", frame.Width());
    out.set("height", frame.Height());
    return out;
}

Json OpQuit(const Json&)
{
    if (!be_app)
        return Error("no application");
    // Only posts the request: the reply does not wait for the application to act on it.
    be_app_messenger.SendMessage(B_QUIT_REQUESTED);
    return Json::MakeObject();
}

}  // namespace

// The fields of a view's own description, each by its type.
void AddDescription(const BMessage& description, Json& out)
{
    const char* name = nullptr;
    type_code type = 0;
    // Walks the fields by index until GetInfo fails. Fields of types not listed below are skipped,
    // and the lookups by name take the first value of a field.
    for (int32 i = 0; description.GetInfo(B_ANY_TYPE, i, &name, &type) == B_OK; i++) {
        BPoint point;
        const char* text = nullptr;
        int32 small = 0;
        int64 large = 0;
        float single = 0;
        double wide = 0;
        bool flag = false;
        if (type == B_POINT_TYPE && description.FindPoint(name, &point) == B_OK)
            out.set(name, Json::MakeObject({{"x", point.x}, {"y", point.y}}));
        else if (type == B_STRING_TYPE && description.FindString(name, &text) == B_OK)
            out.set(name, std::string(text));
        else if (type == B_INT32_TYPE && description.FindInt32(name, &small) == B_OK)
            out.set(name, small);
        else if (type == B_INT64_TYPE && description.FindInt64(name, &large) == B_OK)
            out.set(name, large);
        else if (type == B_FLOAT_TYPE && description.FindFloat(name, &single) == B_OK)
            out.set(name, single);
        else if (type == B_DOUBLE_TYPE && description.FindDouble(name, &wide) == B_OK)
            out.set(name, wide);
        else if (type == B_BOOL_TYPE && description.FindBool(name, &flag) == B_OK)
            out.set(name, flag);
    }
}

// Describes the view and, by recursion, everything below it. The operations here hold the window's
// lock around this, as the tree must not change during the walk.
Json DescribeView(const BView* view)
{
    Json out = Json::MakeObject();
    out.set("class", std::string(view->platform_class_name()));
    out.set("name", std::string(view->Name()));
    // Relative to the window, not the parent, so a client can take click coordinates from it
    // directly.
    out.set("frame", Frame(view->platform_frame_in_window()));
    out.set("shown", !view->IsHidden());
    const auto* control = dynamic_cast<const BControl*>(view);
    // Views that are not controls have no enabled state and report true.
    out.set("enabled", control ? control->IsEnabled() : true);
    out.set("focused", view->IsFocus());
    if (control) {
        out.set("label", std::string(control->Label()));
        out.set("value", control->Value());
    }
    view->platform_describe(out);
    BMessage description;
    view->GetDescription(&description);
    AddDescription(description, out);
    Json children = Json::MakeArray();
    for (const BView* child : ViewAccess::Children(view))
        children.push(DescribeView(child));
    out.set("children", std::move(children));
    return out;
}

Json DescribeWindowViews(const BWindow* window)
{
    Json list = Json::MakeArray();
    for (int32 i = 0; i < window->CountChildren(); i++)
        list.push(DescribeView(window->ChildAt(i)));
    return list;
}

// One view by its name, for a client that watches one control: describing
// every view (a list's rows among them) holds the window's lock far longer.
Json OpView(const Json& request)
{
    int32 id;
    Json error;
    if (!FindWindow(request, &id, &error))
        return error;
    if (!request.get("name").IsString())
        return Error("\"name\" must be a string");
    const std::string name = request.get("name").AsString();
    // The answer if the window closes after FindWindow, as the callback that replaces it then
    // never runs.
    Json out = Error("unknown window");
    WithDisplayWindow(id, [&](BWindow* window) {
        if (window->LockWithTimeout(kLockTimeout) != B_OK) {
            out = Error("window is busy");
            return;
        }
        if (BView* view = window->FindView(name.c_str())) {
            out = Json::MakeObject();
            out.set("view", DescribeView(view));
        } else {
            out = Error("unknown view");
        }
        // Comes after DescribeView has copied everything into `out`, because the view may change
        // or go once the lock is released.
        window->Unlock();
    });
    return out;
}

void RegisterInterfaceOps(ProbeServer& server)
{
    server.RegisterOp("windows", OpWindows);
    server.RegisterOp("views", OpViews);
    server.RegisterOp("view", OpView);
    server.RegisterOp("click", OpClick);
    server.RegisterOp("type", OpType);
    server.RegisterOp("key", OpKey);
    server.RegisterOp("screenshot", OpScreenshot);
    server.RegisterOp("quit", OpQuit);
}

void StartProbeFromEnvironment()
{
    std::lock_guard<std::mutex> lock(gStartLock);
    // A server that failed to start also stays in gServer, so later calls return here without a
    // new attempt. If the variable was unset, gServer is still null and a later call looks again.
    if (gServer)
        return;
    const char* path = std::getenv(ProbeServer::kEnvironmentVariable);
    if (!path || !*path)
        return;
    gServer = std::make_unique<ProbeServer>();
    // Before the start, so that the first request already finds its operation.
    RegisterInterfaceOps(*gServer);
    if (gServer->StartFromEnvironment() == B_OK && gServer->IsRunning())
        gRunning.store(true);
}

bool ProbeRunning()
{
    return gRunning.load();
}

}  // namespace platform
