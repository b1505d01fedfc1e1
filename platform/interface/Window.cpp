/*
 * Runs a window as a looper: messages come in through DispatchMessage, are routed to a tree of
 * views under one root view, and the damage that results is painted into a framebuffer and
 * presented to the display. The views call back through the Host functions, which keep focus,
 * capture and the lists of dirty rectangles. Those lists gather during a batch of messages and are
 * emptied by one Redraw when the queue drains. Frame, title, size limits, show level and active
 * state sit behind fStateMutex, which is released before display calls and posted messages; the
 * view tree relies on the window's lock instead. Until Show first brings the show level to zero
 * there is no native window, and setters only change the record.
 */
#include "platform/interface/Window.h"

#include "platform/interface/MenuRoster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/support/Json.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/interface/AppIcon.h"
#include "platform/display/DisplayEvent.h"
#include "platform/display/DisplayScale.h"
#include "platform/interface/Button.h"
#include "platform/interface/Control.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Probe.h"
#include "platform/interface/Painter.h"
#include "platform/interface/View.h"
#include "platform/interface/ViewAccess.h"

using platform::ViewAccess;

namespace {

// Ids are handed out from 1 upward; the counter is atomic because windows may be constructed on
// different threads.
std::atomic<int32> gNextDisplayId{1};

// Tree order, for keyboard navigation.
void CollectNavigable(BView* view, std::vector<BView*>& out)
{
    for (BView* child : ViewAccess::Children(view)) {
        // Skipping here leaves out the hidden child's whole subtree, not just the child.
        if (child->IsHidden())
            continue;
        auto* control = dynamic_cast<BControl*>(child);
        // A view that is not a BControl counts as enabled. A disabled control is left out, yet its
        // children are still visited below, and a parent always comes before its children.
        if ((child->Flags() & B_NAVIGABLE) && (!control || control->IsEnabled()))
            out.push_back(child);
        CollectNavigable(child, out);
    }
}

// Searches children from last to first, because DrawView paints later children over earlier ones
// and the topmost must win. Once a child contains the point its siblings underneath are not tried.
// With no child hit the answer is the view itself, so a caller starting at the root must be ready
// to get the root back.
BView* DeepestAt(BView* view, BPoint windowPoint)
{
    const auto& children = ViewAccess::Children(view);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        BView* child = *it;
        if (child->IsHidden())
            continue;
        if (child->platform_visible_in_window().Contains(windowPoint))
            return DeepestAt(child, windowPoint);
    }
    return view;
}

}  // namespace

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title ? title : "window", B_DISPLAY_PRIORITY),
      fFrame(frame),
      fTitle(title ? title : ""),
      fType(type),
      fFlags(flags),
      fWorkspaces(workspace)
{
    fPointer = std::make_shared<platform::PointerState>();
    // fTopView has to be set before AttachRoot, since HostViewAttached and HostViewDetaching
    // recognise the root by comparing against this member.
    fTopView = new BView(Bounds(), "", B_FOLLOW_ALL_SIDES, 0);
    ViewAccess::MarkRoot(fTopView);
    fTopView->SetViewColor(216, 216, 216);
    // The window is passed twice, once as the BWindow the views see and once as the ViewHost they
    // call back.
    ViewAccess::AttachRoot(fTopView, this, this);
    fDisplayId = gNextDisplayId.fetch_add(1);
    platform::RegisterDisplayWindow(fDisplayId, this);
    if (be_app) {
        be_app->AddWindow(this, this);
        SetAwaitedAtExit();
    }
}

BWindow::~BWindow()
{
    platform::UnregisterDisplayWindow(fDisplayId);
    if (be_app)
        be_app->RemoveWindow(this);
    // The views go with the window; their detach hooks still see it.
    std::vector<BView*> children = ViewAccess::Children(fTopView);
    // The loop runs over a copy because RemoveChild changes the root's own child list. Each child
    // is detached before it is deleted, while the window's members are still usable.
    for (BView* child : children) {
        fTopView->RemoveChild(child);
        delete child;
    }
    // The root has no parent to be removed from, so it is detached directly. fTopView is cleared
    // only afterwards, as the detach path still compares against it.
    ViewAccess::DetachRoot(fTopView);
    delete fTopView;
    fTopView = nullptr;
    if (fNativeCreated)
        if (platform::Display* display = platform::CurrentDisplay())
            display->DestroyWindow(fDisplayId);
}

// Takes the window off the application's list before the looper ends. The destructor makes the
// same call for a window deleted without passing through here, so RemoveWindow can come twice for
// one window.
void BWindow::Quit()
{
    if (be_app)
        be_app->RemoveWindow(this);
    BLooper::Quit();
}

bool BWindow::QuitRequested()
{
    return true;
}

// Works in two stages: the first switch takes input and platform messages, the second takes window
// state changes addressed to the window itself. In both, return means the message is consumed,
// while break passes it on and finally to BLooper.
void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    switch (message->what) {
        case B_MOUSE_DOWN:
        case B_MOUSE_UP:
        case B_MOUSE_MOVED:
            // Only a mouse message addressed to the window is matched to a view by position; one
            // sent to a particular handler goes on to BLooper.
            if (handler == this) {
                HandleMouse(message);
                return;
            }
            break;
        case B_KEY_DOWN:
            HandleKeyDown(message, handler);
            return;
        case B_KEY_UP:
            // Key messages may name the window or, through the preferred handler, the focus. Both
            // end at the focused view, and without a focus the key is dropped.
            if (handler == this || handler == fFocus) {
                const char* bytes = nullptr;
                if (fFocus && message->FindString("bytes", &bytes) == B_OK)
                    fFocus->KeyUp(bytes, int32(std::strlen(bytes)));
                return;
            }
            break;
        case B_MOUSE_WHEEL_CHANGED:
            if (handler == this) {
                BPoint where;
                uint32 buttons;
                // The wheel goes to the view under the pointer, not to the focus, using the
                // recorded pointer position. Over bare window background the message is dropped.
                HostGetMouse(&where, &buttons);
                if (BView* view = FindView(where))
                    if (view != fTopView) {
                        view->MessageReceived(message);
                        return;
                    }
                return;
            }
            break;
        case B_SIMPLE_DATA:
            if (handler == this && message->WasDropped()) {
                HandleDrop(message);
                return;
            }
            break;
        default:
            if (message->what == platform::kMsgComposition && handler == this) {
                if (fFocus)
                    fFocus->MessageReceived(message);
                return;
            }
            if (message->what == platform::kMsgRaiseWindow && handler == this) {
                Activate(true);
                return;
            }
            if (message->what == platform::kMsgSync) {
                void* flag = nullptr;
                // The stored value is one more than the number of messages still queued, so it is
                // nonzero even for an empty queue: 1 means nothing is waiting, 4 means three
                // messages are. The atomic must stay alive until this message has been handled.
                if (message->FindPointer("flag", &flag) == B_OK && flag)
                    static_cast<std::atomic<int32>*>(flag)->store(1 + CountMessages());
                return;
            }
            break;
    }
    if (handler == this) {
        switch (message->what) {
            case B_WINDOW_MOVED: {
                BPoint where;
                if (message->FindPoint("where", &where) == B_OK)
                    FrameMoved(where);
                return;
            }
            case B_WINDOW_RESIZED: {
                // LayOut reads the current frame, not the size in the message. With several
                // resizes queued, the first already brings the views to the latest size, while
                // FrameResized still reports each message's own numbers.
                LayOut();
                float width, height;
                if (message->FindFloat("width", &width) == B_OK && message->FindFloat("height", &height) == B_OK)
                    FrameResized(width, height);
                return;
            }
            case B_WINDOW_ACTIVATED: {
                bool active;
                if (message->FindBool("active", &active) == B_OK) {
                    WindowActivated(active);
                    // The views are gathered before any hook runs, so a hook that adds a view does
                    // not disturb the walk. The root is walked through but left out of the list.
                    std::vector<BView*> views;
                    std::vector<BView*> stack{fTopView};
                    while (!stack.empty()) {
                        BView* v = stack.back();
                        stack.pop_back();
                        if (v != fTopView)
                            views.push_back(v);
                        for (BView* c : ViewAccess::Children(v))
                            stack.push_back(c);
                    }
                    for (BView* v : views)
                        v->WindowActivated(active);
                }
                return;
            }
            default:
                break;
        }
    }
    BLooper::DispatchMessage(message, handler);
}

void BWindow::Show()
{
    bool start = false;
    bool appear = false;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        // Show and Hide nest by counting. At level 2 the first Show only reaches 1 and nothing
        // appears; the second reaches 0 and the window does. A Show at 0 goes to -1 without
        // appearing again.
        fShowLevel--;
        appear = fShowLevel == 0;
        // Tested and set under the mutex, so that of several Show calls just one goes on to Run.
        if (!fStarted) {
            fStarted = true;
            start = true;
        }
    }
    // This part runs after the mutex is released, because CreateNativeWindow calls Frame, Title
    // and GetSizeLimits, which lock the same non-recursive mutex.
    if (appear) {
        platform::StartProbeFromEnvironment();
        // The window's lock keeps the view tree still while the native
        // window appears with its first frame.
        bool locked = Lock();
        CreateNativeWindow();
        fNativeShown = true;
        // Has to follow setting fNativeShown, as Redraw throws away dirty areas while that flag is
        // false.
        HostInvalidate(Bounds());
        if (platform::Display* display = platform::OpenDisplay()) {
            display->ShowWindow(fDisplayId);
            if (platform_is_modal())
                platform::PushModalWindow(fDisplayId);
            if (!platform_is_menu() && !(fFlags & B_AVOID_FOCUS))
                display->ActivateWindow(fDisplayId);
        }
        if (locked)
            Unlock();
    }
    // The looper starts on the first Show even if the level is still above zero, so a window can
    // handle messages while hidden. When it does appear, the native window exists before Run.
    if (start)
        Run();
}

void BWindow::Hide()
{
    bool disappear = false;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        fShowLevel++;
        // Acts only on the step from 0 to 1; deeper Hides just count. A window at -1 after an
        // extra Show therefore needs two Hides to disappear.
        disappear = fShowLevel == 1;
    }
    if (disappear && fNativeCreated) {
        // fNativeCreated stays true, so a later Show brings back the same native window instead of
        // creating another.
        fNativeShown = false;
        platform::RemoveModalWindow(fDisplayId);
        if (platform::Display* display = platform::CurrentDisplay())
            display->HideWindow(fDisplayId);
    }
}

void BWindow::CreateNativeWindow()
{
    if (fNativeCreated)
        return;
    platform::Display* display = platform::OpenDisplay();
    platform::WindowParams params;
    params.frame = Frame();
    params.title = Title();
    // The menu test comes first, so a window that is both menu and modal becomes a popup.
    params.kind = platform_is_menu()    ? platform::WindowKind::Popup
                : platform_is_modal() ? platform::WindowKind::Modal
                                      : platform::WindowKind::Normal;
    params.resizable = !(fFlags & B_NOT_RESIZABLE) && !platform_is_menu();
    params.parent = fParentId;
    display->CreateWindow(fDisplayId, params);
    platform::Framebuffer icon;
    if (!platform_is_menu() && platform::ApplicationIcon(&icon))
        display->SetWindowIcon(fDisplayId, icon);
    float minW, maxW, minH, maxH;
    // Limits set before this point were only recorded, so they are handed to the display now.
    GetSizeLimits(&minW, &maxW, &minH, &maxH);
    display->SetSizeLimits(fDisplayId, minW, maxW, minH, maxH);
    // Set last: the setters test this flag before they address the native window by its id.
    fNativeCreated = true;
}

bool BWindow::IsHidden() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    return fShowLevel > 0;
}

BRect BWindow::Frame() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    return fFrame;
}

BRect BWindow::Bounds() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    // The left-top is always 0,0, and right and bottom are inclusive: a width of 99 covers 100
    // points, hence the + 1 wherever a length is derived from it.
    return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BWindow::SetTitle(const char* title)
{
    std::string text;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        // A null title is treated as the empty string, both in this comparison and in the
        // assignment.
        if (fTitle == (title ? title : ""))
            return;
        fTitle = title ? title : "";
        // The copy lets the display call run outside the mutex without reading fTitle while
        // another thread changes it.
        text = fTitle;
    }
    if (fNativeCreated)
        platform::CurrentDisplay()->SetWindowTitle(fDisplayId, text);
}

const char* BWindow::Title() const
{
    // The string lives as long as the title is not changed, as the caller
    // (holding the window's lock) expects.
    std::lock_guard<std::mutex> g(fStateMutex);
    return fTitle.c_str();
}

void BWindow::MoveTo(BPoint where)
{
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        if (fFrame.LeftTop() == where)
            return;
        // The record changes before the display is told, so if the display reports the same
        // position back, platform_frame_changed sees no difference and posts no second message.
        fFrame.OffsetTo(where);
    }
    if (fNativeCreated)
        platform::CurrentDisplay()->MoveWindow(fDisplayId, where);
    BMessage moved(B_WINDOW_MOVED);
    moved.AddPoint("where", where);
    PostMessage(&moved, this);
}

void BWindow::MoveBy(float dx, float dy)
{
    MoveTo(Frame().LeftTop() + BPoint(dx, dy));
}

void BWindow::ResizeTo(float width, float height)
{
    bool started;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        // std::clamp requires its lower bound not to exceed the upper one. With a minimum of 200
        // and a maximum of 100 the range becomes 200 to 200, so the minimum wins.
        width = std::clamp(width, fMinWidth, std::max(fMinWidth, fMaxWidth));
        height = std::clamp(height, fMinHeight, std::max(fMinHeight, fMaxHeight));
        if (fFrame.Width() == width && fFrame.Height() == height)
            return;
        // The left-top stays put and only the far edges move: left 10 with width 99 gives right
        // 109.
        fFrame.right = fFrame.left + width;
        fFrame.bottom = fFrame.top + height;
        started = fStarted;
    }
    if (fNativeCreated)
        platform::CurrentDisplay()->ResizeWindow(fDisplayId, width, height);
    // The views follow at once, so a caller that places views after resizing
    // (an alert fitting its buttons) sees them at the new size; the posted
    // message then finds nothing left to move. Only where no other thread can
    // be laying them out: before the window runs, or under its lock.
    if (!started || IsLocked())
        LayOut();
    BMessage resized(B_WINDOW_RESIZED);
    resized.AddFloat("width", width);
    resized.AddFloat("height", height);
    PostMessage(&resized, this);
}

void BWindow::ResizeBy(float dx, float dy)
{
    BRect frame = Frame();
    ResizeTo(frame.Width() + dx, frame.Height() + dy);
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    BRect frame;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        fMinWidth = minWidth;
        fMaxWidth = maxWidth;
        fMinHeight = minHeight;
        fMaxHeight = maxHeight;
        // Copied under the lock and used after it, because ResizeTo takes fStateMutex itself and
        // would deadlock inside this block.
        frame = fFrame;
    }
    if (fNativeCreated)
        platform::CurrentDisplay()->SetSizeLimits(fDisplayId, minWidth, maxWidth, minHeight, maxHeight);
    // Bring the current size inside the new limits.
    ResizeTo(frame.Width(), frame.Height());
}

void BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    if (minWidth)
        *minWidth = fMinWidth;
    if (maxWidth)
        *maxWidth = fMaxWidth;
    if (minHeight)
        *minHeight = fMinHeight;
    if (maxHeight)
        *maxHeight = fMaxHeight;
}

void BWindow::Activate(bool active)
{
    // The display is asked even when the window is already recorded as active, which is what lets
    // a raise request bring it forward. Activate(false) changes only the record and posts the
    // message.
    if (active && fNativeShown)
        platform::CurrentDisplay()->ActivateWindow(fDisplayId);
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        if (fActive == active)
            return;
        fActive = active;
    }
    BMessage activated(B_WINDOW_ACTIVATED);
    activated.AddBool("active", active);
    PostMessage(&activated, this);
}

bool BWindow::IsActive() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    return fActive;
}

void BWindow::WindowActivated(bool) {}

void BWindow::FrameMoved(BPoint) {}

void BWindow::FrameResized(float, float) {}

void BWindow::MenusBeginning() {}

void BWindow::MenusEnded() {}

// The path for frame changes that start at the display. The new frame is adopted without clamping,
// and the hooks are reached through posted messages, so they run when the window dispatches them.
void BWindow::platform_frame_changed(BRect frame)
{
    bool moved, resized;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        // Position and size are compared separately, and both may differ. Dragging the left edge
        // of 0,0,99,99 to 10 moves the left-top and also shrinks the width from 99 to 89, so two
        // messages are posted.
        moved = frame.LeftTop() != fFrame.LeftTop();
        resized = frame.Width() != fFrame.Width() || frame.Height() != fFrame.Height();
        fFrame = frame;
    }
    if (moved) {
        BMessage message(B_WINDOW_MOVED);
        message.AddPoint("where", frame.LeftTop());
        PostMessage(&message, this);
    }
    if (resized) {
        BMessage message(B_WINDOW_RESIZED);
        message.AddFloat("width", frame.Width());
        message.AddFloat("height", frame.Height());
        PostMessage(&message, this);
    }
}

void BWindow::platform_activation_changed(bool active)
{
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        // Activate records the state before posting, so a matching report from the display stops
        // here and WindowActivated is not called twice.
        if (fActive == active)
            return;
        fActive = active;
    }
    BMessage message(B_WINDOW_ACTIVATED);
    message.AddBool("active", active);
    PostMessage(&message, this);
}

// The view tree.

void BWindow::AddChild(BView* child, BView* before)
{
    // The window's children are really the root's children; the functions below hand over to the
    // root in the same way.
    fTopView->AddChild(child, before);
}

bool BWindow::RemoveChild(BView* child)
{
    return fTopView->RemoveChild(child);
}

int32 BWindow::CountChildren() const
{
    return fTopView->CountChildren();
}

BView* BWindow::ChildAt(int32 index) const
{
    return fTopView->ChildAt(index);
}

BView* BWindow::FindView(const char* name) const
{
    return fTopView->FindView(name);
}

BView* BWindow::FindView(BPoint point) const
{
    if (!Bounds().Contains(point))
        return nullptr;
    BView* view = DeepestAt(fTopView, point);
    // The root is kept from callers: a point on bare background gives null, the same as a point
    // outside the window.
    return view == fTopView ? nullptr : view;
}

void BWindow::SetDefaultButton(BButton* button)
{
    if (button == fDefaultButton)
        return;
    BButton* old = fDefaultButton;
    // The member changes before either button is invalidated, so the repaint of both finds the new
    // default in place.
    fDefaultButton = button;
    if (old)
        old->Invalidate();
    if (button)
        button->Invalidate();
}

void BWindow::ConvertToScreen(BPoint* point) const
{
    if (point)
        *point = ConvertToScreen(*point);
}

BPoint BWindow::ConvertToScreen(BPoint point) const
{
    return point + Frame().LeftTop();
}

void BWindow::ConvertFromScreen(BPoint* point) const
{
    if (point)
        *point = ConvertFromScreen(*point);
}

BPoint BWindow::ConvertFromScreen(BPoint point) const
{
    return point - Frame().LeftTop();
}

BRect BWindow::ConvertToScreen(BRect rect) const
{
    return rect.OffsetByCopy(Frame().left, Frame().top);
}

BRect BWindow::ConvertFromScreen(BRect rect) const
{
    return rect.OffsetByCopy(-Frame().left, -Frame().top);
}

// The host side of the views.

void BWindow::HostViewAttached(BView* view)
{
    // The root is not a handler of its own; messages for the window as a whole are addressed to
    // the window.
    if (view != fTopView)
        AddHandler(view);
}

// Clears the window's raw pointers to a view that is leaving, which would otherwise dangle once it
// is deleted. A new member that remembers a view needs the same treatment here. The view must
// still be alive, since ReleaseCapture writes to its event mask.
void BWindow::HostViewDetaching(BView* view)
{
    if (fFocus == view) {
        fFocus = nullptr;
        SetPreferredHandler(nullptr);
    }
    if (fCapture == view)
        ReleaseCapture();
    if (fLastMouseView == view)
        fLastMouseView = nullptr;
    if (fDefaultButton && static_cast<BView*>(fDefaultButton) == view)
        fDefaultButton = nullptr;
    if (view != fTopView)
        RemoveHandler(view);
}

void BWindow::HostInvalidate(BRect windowRect)
{
    BRect r = windowRect & Bounds();
    if (!r.IsValid())
        return;
    // An area that lies wholly inside one already waiting adds nothing.
    for (const BRect& d : fDirty)
        if (d.Contains(r))
            return;
    // Only the step from nothing pending to something pending wakes the looper; later additions
    // are served by the same redraw. Both lists count, as either one makes UpdateIfNeeded act.
    bool wasEmpty = fDirty.empty() && fDrawnDirectly.empty();
    fDirty.push_back(r);
    // Many small pieces: one rectangle around them redraws faster.
    if (fDirty.size() > 16) {
        // Reached when the seventeenth piece arrives. The enclosing rectangle may take in areas
        // that were not dirty, and these are then redrawn too.
        BRect all = fDirty[0];
        for (const BRect& d : fDirty)
            all = all | d;
        fDirty.assign(1, all);
    }
    if (wasEmpty)
        WakeUp();
}

void BWindow::HostDrawnDirectly(BRect windowRect)
{
    bool wasEmpty = fDirty.empty() && fDrawnDirectly.empty();
    // These pixels are already in the framebuffer, so Redraw presents the rectangle without
    // calling Draw for it.
    fDrawnDirectly.push_back(windowRect);
    if (wasEmpty)
        WakeUp();
}

platform::Framebuffer* BWindow::HostFramebuffer()
{
    BRect b = Bounds();
    float scale = fFramebuffer.Scale();
    if (fFramebuffer.Width() != platform::DeviceLength(b.IntegerWidth() + 1, scale) ||
        fFramebuffer.Height() != platform::DeviceLength(b.IntegerHeight() + 1, scale))
        return nullptr;  // a redraw of everything is due anyway
    return &fFramebuffer;
}

void BWindow::HostSetFocus(BView* view)
{
    fFocus = view;
    // Messages sent to the preferred handler now reach this view, which is why the key code
    // accepts the focus as well as the window as handler.
    SetPreferredHandler(view);
}

status_t BWindow::HostSetMouseEventMask(BView* view, uint32 mask, uint32 options)
{
    ViewAccess::SetEventMask(view, mask, options);
    // Asking for pointer events makes the view the capture: HandleMouse sends it the mouse
    // wherever the pointer is, until the last button is released.
    if (mask & B_POINTER_EVENTS) {
        fCapture = view;
        if (fNativeCreated)
            platform::CurrentDisplay()->SetMouseCapture(fDisplayId, true);
    } else if (fCapture == view) {
        ReleaseCapture();
    }
    return B_OK;
}

void BWindow::ReleaseCapture()
{
    // A capture lasts for one press, so the view's event mask is reset with it and the view has to
    // ask again next time.
    if (fCapture)
        ViewAccess::SetEventMask(fCapture, 0, 0);
    fCapture = nullptr;
    if (fNativeCreated)
        if (platform::Display* display = platform::CurrentDisplay())
            display->SetMouseCapture(fDisplayId, false);
}

void BWindow::HostGetMouse(BPoint* where, uint32* buttons) const
{
    // The pointer record has its own lock, and both fields are read under it so that position and
    // buttons belong together.
    std::lock_guard<std::mutex> g(fPointer->lock);
    if (where)
        *where = fPointer->where;
    if (buttons)
        *buttons = fPointer->buttons;
}

BPoint BWindow::HostScreenOrigin() const
{
    return Frame().LeftTop();
}

// Input.

void BWindow::HandleMouse(BMessage* message)
{
    BPoint where;
    if (message->FindPoint("where", &where) != B_OK)
        return;
    int32 buttons = message->GetInt32("buttons", 0);
    // A capture takes precedence over the hit test. Without one, target is null over bare
    // background, and presses and releases there are dropped.
    BView* target = fCapture ? fCapture : FindView(where);

    auto toLocal = [&](BView* view) {
        // Subtracts the view's place in the window and adds its scroll origin. Window point 50,40
        // in a view whose frame starts at 30,20 and whose bounds start at 0,100 becomes 20,120.
        BRect frame = view->platform_frame_in_window();
        BRect bounds = view->Bounds();
        return BPoint(where.x - frame.left + bounds.left, where.y - frame.top + bounds.top);
    };

    switch (message->what) {
        case B_MOUSE_DOWN: {
            if (!target)
                return;
            // The message is rewritten too, so code that reads the point from it rather than from
            // the argument gets view coordinates.
            message->ReplacePoint("where", toLocal(target));
            target->MouseDown(toLocal(target));
            return;
        }
        case B_MOUSE_UP: {
            // Released before the hook runs, so MouseUp may set a fresh capture. The target was
            // chosen earlier, so the captured view still receives this release. While another
            // button is held the capture stays.
            if (buttons == 0 && fCapture)
                ReleaseCapture();
            if (!target)
                return;
            message->ReplacePoint("where", toLocal(target));
            target->MouseUp(toLocal(target));
            return;
        }
        case B_MOUSE_MOVED: {
            BView* under = FindView(where);
            if (fCapture) {
                BPoint local = toLocal(fCapture);
                bool inside = fCapture->Bounds().Contains(local);
                // During a capture fLastMouseView also serves as the memory of whether the pointer
                // was inside. Dragging out gives B_EXITED_VIEW once, then B_OUTSIDE_VIEW on
                // further moves, and B_ENTERED_VIEW on the way back.
                bool wasInside = fLastMouseView == fCapture;
                uint32 transit = inside ? (wasInside ? B_INSIDE_VIEW : B_ENTERED_VIEW)
                                        : (wasInside ? B_EXITED_VIEW : B_OUTSIDE_VIEW);
                fLastMouseView = inside ? fCapture : under;
                message->ReplacePoint("where", local);
                fCapture->MouseMoved(local, transit, nullptr);
                return;
            }
            if (under != fLastMouseView) {
                BView* old = fLastMouseView;
                // Updated before the hooks run, so that HostViewDetaching can clear it if a hook
                // removes the view.
                fLastMouseView = under;
                if (old) {
                    BPoint local = toLocal(old);
                    old->MouseMoved(local, B_EXITED_VIEW, nullptr);
                }
                if (under) {
                    BPoint local = toLocal(under);
                    message->ReplacePoint("where", local);
                    under->MouseMoved(local, B_ENTERED_VIEW, nullptr);
                }
                return;
            }
            if (under) {
                BPoint local = toLocal(under);
                message->ReplacePoint("where", local);
                under->MouseMoved(local, B_INSIDE_VIEW, nullptr);
            }
            return;
        }
    }
}

// Offers a key to its takers in a fixed order: a view addressed directly, the menu key, shortcuts,
// Tab navigation, the default button and last the focused view. A step that declines lets the key
// fall through to the next.
void BWindow::HandleKeyDown(BMessage* message, BHandler* handler)
{
    const char* bytes = nullptr;
    if (message->FindString("bytes", &bytes) != B_OK || !bytes || !bytes[0])
        return;
    int32 length = int32(std::strlen(bytes));
    uint32 modifiers = uint32(message->GetInt32("modifiers", 0));

    // A message aimed at one view goes to that view alone.
    if (handler != this && handler != fFocus) {
        if (BView* view = dynamic_cast<BView*>(handler))
            view->KeyDown(bytes, length);
        return;
    }

    // F10 opens the menu bar (and closes an open menu), as Linux desktops
    // do; with Shift it is left to the focus, which may show a context menu.
    if (bytes[0] == B_FUNCTION_KEY && message->GetInt32("key", 0) == platform::kKeyF1 + 9 &&
        !(modifiers & (B_SHIFT_KEY | B_COMMAND_KEY | B_OPTION_KEY)) &&
        platform::MenuRoster::ToggleKeyMenuBar(this))
        return;
    // Command with Delete is a shortcut too (as "Move to Trash" uses it).
    if ((modifiers & B_COMMAND_KEY) && (message->GetInt32("key", 0) == 0 || bytes[0] == B_DELETE)) {
        // The cast through uint8 keeps a byte above 127 from turning into a huge value by sign
        // extension.
        uint32 key = uint32(uint8(bytes[0]));
        // Letters are folded to lower case, so 'C' (67) becomes 'c' (99) and one table serves
        // both; Shift can still be told from the modifiers.
        if (key >= 'A' && key <= 'Z')
            key = key - 'A' + 'a';
        if (HandleShortcut(key, modifiers))
            return;
    }
    if (bytes[0] == B_TAB && length == 1 && !(modifiers & (B_COMMAND_KEY | B_OPTION_KEY)) &&
        !(fFocus && fFocus->platform_takes_tab())) {
        // With no view to move to this returns false, and the Tab goes on to the focus as an
        // ordinary key.
        if (NavigateFocus((modifiers & B_SHIFT_KEY) != 0))
            return;
    }
    // The default button gets Enter ahead of the focused view. If it is disabled or hidden, the
    // focus receives the key instead.
    if (bytes[0] == B_ENTER && length == 1 && fDefaultButton && fDefaultButton->IsEnabled() &&
        !fDefaultButton->IsHidden()) {
        fDefaultButton->Invoke();
        return;
    }
    if (fFocus)
        fFocus->KeyDown(bytes, length);
}

bool BWindow::NavigateFocus(bool backwards)
{
    std::vector<BView*> views;
    CollectNavigable(fTopView, views);
    if (views.empty())
        return false;
    auto it = std::find(views.begin(), views.end(), fFocus);
    BView* next;
    // No focus, or a focus that is not navigable, starts from the end that suits the direction.
    // Otherwise the step wraps: among A, B and C, going forward from C gives A. A single navigable
    // view is chosen again, and the key still counts as used.
    if (it == views.end())
        next = backwards ? views.back() : views.front();
    else if (backwards)
        next = it == views.begin() ? views.back() : *(it - 1);
    else
        next = it + 1 == views.end() ? views.front() : *(it + 1);
    next->MakeFocus(true);
    return true;
}

bool BWindow::HandleShortcut(uint32 key, uint32 modifiers)
{
    // The window's first menu bar carries the shortcuts of its items.
    if (platform::MenuRoster::DispatchShortcut(this, key, modifiers))
        return true;
    // The built-in commands are tried only after the menu bar, so a menu item with the same key
    // takes precedence.
    uint32 command = 0;
    switch (key) {
        case 'x': command = B_CUT; break;
        case 'c': command = B_COPY; break;
        case 'v': command = B_PASTE; break;
        case 'a': command = B_SELECT_ALL; break;
        case 'w':
            if (!(fFlags & B_NOT_CLOSABLE)) {
                // Closing is requested by message rather than done here. When the window is not
                // closable, false lets the key travel on to the focus.
                PostMessage(B_QUIT_REQUESTED);
                return true;
            }
            return false;
        default:
            return false;
    }
    if (!fFocus)
        return false;
    // Posted rather than called, so the focus handles the command as a message of its own after
    // the current one.
    PostMessage(command, fFocus);
    return true;
}

void BWindow::HandleDrop(BMessage* message)
{
    // The drop point is used as window coordinates, and the message is passed on without
    // converting it. Where no view is hit the window itself receives the drop.
    BPoint where = message->DropPoint();
    BView* view = FindView(where);
    if (view)
        view->MessageReceived(message);
    else
        MessageReceived(message);
}

// Drawing.

void BWindow::LayOut()
{
    BRect bounds = Bounds();
    ViewAccess::SetRootSize(fTopView, bounds.Width(), bounds.Height());
}

void BWindow::UpdateIfNeeded()
{
    if (!fDirty.empty() || !fDrawnDirectly.empty())
        Redraw();
}

void BWindow::QueueDrained()
{
    BLooper::QueueDrained();
    // Runs once the queue is empty, so many invalidations in one batch cost a single redraw.
    UpdateIfNeeded();
}

void BWindow::Redraw()
{
    if (!fNativeShown) {
        // Nothing is lost by dropping these areas, as Show invalidates the whole bounds when the
        // window appears.
        fDirty.clear();
        fDrawnDirectly.clear();
        return;
    }
    BRect bounds = Bounds();
    // The framebuffer is in the screen's pixels; the views draw in points.
    platform::Display* display = platform::CurrentDisplay();
    float scale = display ? display->Scale() : 1.0f;
    int32 width = platform::DeviceLength(bounds.IntegerWidth() + 1, scale);
    int32 height = platform::DeviceLength(bounds.IntegerHeight() + 1, scale);
    // Holds on the first redraw and after a change of size or scale. The resized buffer no longer
    // matches what was drawn, so the whole bounds replaces the list of pieces. The fill's 0xd8
    // bytes are 216, the same grey the constructor gives the root.
    if (fFramebuffer.Width() != width || fFramebuffer.Height() != height || fFramebuffer.Scale() != scale) {
        fFramebuffer.Resize(width, height, 0xffd8d8d8);
        fFramebuffer.SetScale(scale);
        fDirty.assign(1, bounds);
    }
    // The frame may have changed while its resize message is still queued. Laying out before the
    // swap below means that areas invalidated by the layout are drawn in this same pass.
    if (fTopView->Frame().Width() != bounds.Width() || fTopView->Frame().Height() != bounds.Height())
        LayOut();
    std::vector<BRect> dirty;
    // Swapped out before drawing, so a Draw hook that invalidates adds to a fresh list and wakes
    // the looper for another pass, instead of changing the list being walked.
    dirty.swap(fDirty);
    std::vector<BRect> presented;
    presented.swap(fDrawnDirectly);
    platform::Painter painter(&fFramebuffer);
    for (const BRect& area : dirty) {
        // Clipped again because the window may have shrunk since the area was recorded.
        BRect r = area & bounds;
        if (!r.IsValid())
            continue;
        DrawView(fTopView, painter, r);
        presented.push_back(r);
    }
    if (display) {
        for (BRect& r : presented) {
            // The display takes device pixels, so both the redrawn and the directly drawn
            // rectangles are converted from points in place.
            platform::PixelRect pixels = painter.DeviceRect(r);
            r = BRect(float(pixels.left), float(pixels.top), float(pixels.right), float(pixels.bottom));
        }
        display->Present(fDisplayId, fFramebuffer, presented);
    }
    if (platform::ProbeRunning()) {
        // Built before the mutex is taken, so readers wait only for the pointer swap. One that
        // already holds the older snapshot keeps it intact through its shared pointer.
        auto snapshot = std::make_shared<const platform::Json>(platform::DescribeWindowViews(this));
        std::lock_guard<std::mutex> g(fSnapshotMutex);
        fSnapshot = snapshot;
    }
}

std::shared_ptr<const platform::Json> BWindow::platform_snapshot() const
{
    // The result is null until a redraw has happened with the probe running.
    std::lock_guard<std::mutex> g(fSnapshotMutex);
    return fSnapshot;
}

// Paints back to front: background, Draw, the children in order, then DrawAfterChildren. A hidden
// view, or one with nothing visible in the area, ends the recursion for its whole subtree.
void BWindow::DrawView(BView* view, platform::Painter& painter, BRect area)
{
    if (view->IsHidden())
        return;
    BRect visible = view->platform_visible_in_window() & area;
    if (!visible.IsValid())
        return;
    platform::PixelRect pixels = painter.DeviceRect(visible);
    painter.ResetClipping();
    painter.ClipToRect(pixels);
    if (painter.IsClippedOut())
        return;
    ViewAccess::LoadState(view, &painter);
    BRect frame = view->platform_frame_in_window();
    BRect bounds = view->Bounds();
    // Moves the visible part from window to view coordinates. With the frame at 30,20 and the
    // bounds at 0,100 the offset is -30,80, so window point 30,20 becomes 0,100.
    BRect update = visible.OffsetByCopy(bounds.left - frame.left, bounds.top - frame.top);
    rgb_color viewColor = view->ViewColor();
    // The background is filled even for a view without B_WILL_DRAW. The second LoadState undoes
    // the colour and mode used for the fill, so Draw starts from the view's own state.
    if (viewColor != B_TRANSPARENT_COLOR) {
        painter.SetHighColor(viewColor);
        painter.SetDrawingMode(B_OP_COPY);
        painter.FillRect(bounds);
        ViewAccess::LoadState(view, &painter);
    }
    bool draws = (view->Flags() & B_WILL_DRAW) != 0;
    if (draws) {
        // The view holds the painter only while its hook runs; the pointer is cleared afterwards
        // because the painter is a local of Redraw.
        ViewAccess::SetPainter(view, &painter);
        view->Draw(update);
        ViewAccess::SetPainter(view, nullptr);
    }
    // Copied so that a hook which changes the child list does not upset the loop; a child that now
    // has another parent is skipped.
    std::vector<BView*> children = ViewAccess::Children(view);
    for (BView* child : children)
        if (ViewAccess::RawParent(child) == view)
            DrawView(child, painter, area);
    if (draws) {
        // Drawing the children left the shared painter with their clipping and state, so both are
        // set back to this view's before its last hook.
        painter.ResetClipping();
        painter.ClipToRect(pixels);
        ViewAccess::LoadState(view, &painter);
        ViewAccess::SetPainter(view, &painter);
        view->DrawAfterChildren(update);
        ViewAccess::SetPainter(view, nullptr);
    }
}
