/*
 * Divides its area between two child views and a bar, and works out the layout in one place,
 * Update(). The mouse handlers and setters change fields such as pos and align and then call
 * Update(), which limits the bar, places the panes and records the size for the next resize.
 * Draw() paints only the bar, at the position Update() settled on, so code that moves the bar
 * calls Invalidate() afterwards. Setters used before the view is attached do no layout;
 * AttachedToWindow() makes it from the stored values.
 */
#include "widgets/SplitPane.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Window.h"
#include "widgets/BareClassName.h"

namespace rw {

namespace {

constexpr rgb_color kBarShade = {145, 145, 145, 255};
constexpr rgb_color kBarLight = {255, 255, 255, 255};
constexpr rgb_color kBarDark = {96, 96, 96, 255};

// Takes the window's lock for the scope when there is a window; a pane that
// is not attached is laid out without one.
class WindowLock {
public:
    // When Lock() fails, fWindow stays null and the destructor unlocks nothing, so each unlock
    // pairs with a lock that was gained. Window locks nest, so MouseDown() can hold one while
    // Update() takes another.
    explicit WindowLock(BWindow* window) : fWindow(window && window->Lock() ? window : nullptr) {}
    ~WindowLock()
    {
        if (fWindow)
            fWindow->Unlock();
    }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

private:
    BWindow* fWindow;
};

}  // namespace

// The bar starts in the middle on both axes, so either alignment has a position ready: a frame 400
// wide and 300 high gives pos (200, 150). Either pane may be null.
SplitPane::SplitPane(BRect frame, BView* one, BView* two, uint32 Mode)
    : BView(frame, "", Mode, B_WILL_DRAW | B_FRAME_EVENTS),
      align(B_VERTICAL),
      pos(frame.Width() / 2, frame.Height() / 2),
      thickness(10, 10),
      jump(1, 1),
      pad(3, 3)
{
    SetViewColor(216, 216, 216, 255);
    PaneOne = one;
    PaneTwo = two;
    if (PaneOne)
        AddChild(PaneOne);
    if (PaneTwo)
        AddChild(PaneTwo);
}

SplitPane::~SplitPane() {}

void SplitPane::MessageReceived(BMessage* msg)
{
    if (msg && msg->what == kStateMessage) {
        SetState(msg);
        return;
    }
    BView::MessageReceived(msg);
}

void SplitPane::AttachedToWindow()
{
    BView::AttachedToWindow();
    if (Parent())
        SetViewColor(Parent()->ViewColor());
    attached = true;
    Update();
}

void SplitPane::FrameResized(float w, float h)
{
    BView::FrameResized(w, h);
    // Layout comes before the redraw because Draw() takes the bar's place from pos.
    Update();
    Invalidate();
}

// Shifts the bar for a resize, holds it within its limits, then places the panes on either side.
// With a vertical bar, width 400, height 300, pos.x 200, thickness 10 and pad 3, the first pane
// spans x 3 to 200 and the second 210 to 397, both 294 high from y 3.
void SplitPane::Update()
{
    WindowLock lock(Window());
    const BRect B = Bounds();
    const float W = B.Width();
    const float H = B.Height();

    if (align == B_VERTICAL) {
        // When the first pane takes the growth, the bar moves by the change in width: from 400 to
        // 500, pos.x goes from 200 to 300 and the second pane keeps its width. Without an earlier
        // positive width there is nothing to compare with.
        if (resizeOneX && prevSize.x > 0)
            pos.x += W - prevSize.x;
        if (PaneOne)
            PaneOne->SetResizingMode(B_FOLLOW_TOP_BOTTOM | (resizeOneX ? B_FOLLOW_LEFT_RIGHT : B_FOLLOW_LEFT));
        if (PaneTwo)
            PaneTwo->SetResizingMode(B_FOLLOW_TOP_BOTTOM | (resizeOneX ? B_FOLLOW_RIGHT : B_FOLLOW_LEFT_RIGHT));
        // The upper limit first, so that the lower one wins when they cross.
        if (pos.x > W - thickness.x - MinSizeTwo.x && !poslocked)
            pos.x = W - thickness.x - MinSizeTwo.x;
        // With width 150, thickness 10 and minimum sizes 80 and 100, the upper limit gives 40 and
        // this one raises it to 80.
        if (pos.x < MinSizeOne.x && !poslocked)
            pos.x = MinSizeOne.x;
    } else {
        if (resizeOneY && prevSize.y > 0)
            pos.y += H - prevSize.y;
        if (PaneOne)
            PaneOne->SetResizingMode(B_FOLLOW_LEFT_RIGHT | (resizeOneY ? B_FOLLOW_TOP_BOTTOM : B_FOLLOW_TOP));
        if (PaneTwo)
            PaneTwo->SetResizingMode(B_FOLLOW_LEFT_RIGHT | (resizeOneY ? B_FOLLOW_BOTTOM : B_FOLLOW_TOP_BOTTOM));
        if (pos.y > H - thickness.y - MinSizeTwo.y && !poslocked)
            pos.y = H - thickness.y - MinSizeTwo.y;
        if (pos.y < MinSizeOne.y && !poslocked)
            pos.y = MinSizeOne.y;
    }
    // Both axes are recorded, whichever is in use, so that a resize after a switch of alignment is
    // measured from the latest layout.
    prevSize = BPoint(W, H);

    if (PaneOne && !WinOne) {
        if (align == B_VERTICAL) {
            PaneOne->MoveTo(pad.x, B.top + pad.x);
            PaneOne->ResizeTo(pos.x - pad.x, H - 2 * pad.x);
        } else {
            PaneOne->MoveTo(pad.y, B.top + pad.y);
            PaneOne->ResizeTo(W - 2 * pad.y, pos.y - 2 * pad.y);
        }
    }
    if (PaneTwo && !WinTwo) {
        if (align == B_VERTICAL) {
            PaneTwo->MoveTo(pos.x + thickness.x, B.top + pad.x);
            PaneTwo->ResizeTo(W - pos.x - thickness.x - pad.x, H - 2 * pad.x);
        } else {
            PaneTwo->MoveTo(B.left + pad.y, pos.y + thickness.y);
            PaneTwo->ResizeTo(W - 2 * pad.y, H - pos.y - thickness.y - pad.y);
        }
    }
}

void SplitPane::Draw(BRect)
{
    const BRect B = Bounds();
    const rgb_color background = Parent() ? Parent()->ViewColor() : ViewColor();
    const rgb_color saved = HighColor();

    // Five strips across the bar, each drawn over the ones before; `strip`
    // gives the rectangle from the first to the last offset into the bar.
    auto strip = [&](float from, float to) {
        if (align == B_VERTICAL)
            return BRect(pos.x + from, B.top + pad.x + 1, pos.x + to, B.bottom - pad.x - 1);
        return BRect(B.left + pad.y + 1, pos.y + from, B.right - pad.y - 1, pos.y + to);
    };
    const float t = align == B_VERTICAL ? thickness.x : thickness.y;
    // The order matters: the background starts at offset 2 and covers the second line of the light
    // strip. With a thickness of 10, shade lies at 0, light at 1, background from 2 to 7, shade at
    // 8 and dark at 9.
    const struct {
        float from, to;
        rgb_color colour;
    } strips[] = {
        {0, 0, kBarShade},
        {1, 2, kBarLight},
        {2, t - 2, background},
        {t - 2, t - 2, kBarShade},
        {t - 1, t - 1, kBarDark},
    };
    for (const auto& s : strips) {
        SetHighColor(s.colour);
        FillRect(strip(s.from, s.to), B_SOLID_HIGH);
    }
    SetHighColor(saved);
}

void SplitPane::MouseDown(BPoint where)
{
    BWindow* window = Window();
    if (!window)
        return;
    WindowLock lock(window);
    // The buttons are not among the arguments, so they come from the message being handled; a
    // missing field counts as no button pressed.
    BMessage* current = window->CurrentMessage();
    if (!current || current->what != B_MOUSE_DOWN)
        return;
    int32 buttons = 0;
    if (current->FindInt32("buttons", &buttons) != B_OK)
        buttons = 0;

    // pos keeps a coordinate for each alignment, so switching does not overwrite the other one. If
    // both buttons are down, the drag test below already sees the new layout.
    if ((buttons & B_SECONDARY_MOUSE_BUTTON) && !alignlocked) {
        if (align == B_VERTICAL)
            align = B_HORIZONTAL;
        else if (align == B_HORIZONTAL)
            align = B_VERTICAL;
        Update();
        Invalidate();
    }
    if ((buttons & B_PRIMARY_MOUSE_BUTTON) && !Draggin && IsInDraggerBounds(where)) {
        if (!poslocked) {
            Draggin = true;
            here = where;
        }
        // Pointer events keep coming when the pointer leaves the view, so the bar follows a fast
        // drag and MouseUp() hears of a release outside.
        SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
    }
}

void SplitPane::MouseUp(BPoint)
{
    Draggin = false;
}

// Centres the bar on the pointer: with a thickness of 10, a pointer at x 200 asks for pos.x 195.
// The lock is not tested here, since a locked bar does not start a drag.
void SplitPane::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!Draggin)
        return;
    const BRect B = Bounds();
    if (align == B_VERTICAL) {
        pos.x = where.x - thickness.x / 2;
        if (pos.x < MinSizeOne.x)
            pos.x = MinSizeOne.x;
        if (pos.x > B.Width() - thickness.x - MinSizeTwo.x)
            pos.x = B.Width() - thickness.x - MinSizeTwo.x + 1;
    } else {
        pos.y = where.y - thickness.y / 2;
        if (pos.y < MinSizeOne.y)
            pos.y = MinSizeOne.y;
        if (pos.y > B.Height() - thickness.y - MinSizeTwo.y)
            pos.y = B.Height() - thickness.y - MinSizeTwo.y + 1;
    }
    Update();
    Invalidate();
}

// Compares with the panes' actual frames, so the answer reflects the last layout. Without both
// panes there is no gap to hit, and the bar cannot be dragged.
bool SplitPane::IsInDraggerBounds(BPoint pt) const
{
    if (!PaneOne || !PaneTwo)
        return false;
    const BRect one = PaneOne->Frame();
    const BRect two = PaneTwo->Frame();
    if (align == B_VERTICAL)
        return pt.x > one.right && pt.x < two.left;
    return pt.y > one.bottom && pt.y < two.top;
}

void SplitPane::AddChildOne(BView* v)
{
    if (PaneOne)
        RemoveChild(PaneOne);
    PaneOne = v;
    if (PaneOne)
        AddChild(PaneOne);
}

void SplitPane::AddChildTwo(BView* v)
{
    if (PaneTwo)
        RemoveChild(PaneTwo);
    PaneTwo = v;
    if (PaneTwo)
        AddChild(PaneTwo);
}

// Any value other than B_VERTICAL is laid out as horizontal, but MouseDown() switches only between
// the two named values.
void SplitPane::SetAlignment(uint a)
{
    align = a;
    if (attached)
        Update();
    Invalidate();
}

void SplitPane::SetBarPosition(BPoint p)
{
    pos = p;
    if (attached)
        Update();
    Invalidate();
}

void SplitPane::SetBarThickness(BPoint t)
{
    thickness = t;
    if (attached)
        Update();
    Invalidate();
}

void SplitPane::SetJump(BPoint j)
{
    jump = j;
    if (attached)
        Update();
}

void SplitPane::SetViewInsetBy(BPoint p)
{
    pad = p;
    if (attached)
        Update();
    Invalidate();
}

void SplitPane::SetResizeViewOne(bool x, bool y)
{
    resizeOneX = x;
    resizeOneY = y;
    if (attached)
        Update();
    Invalidate();
}

// The minimum sizes and locks are only stored; a bar already outside a new limit moves at the next
// Update().
void SplitPane::SetMinSizeOne(const BPoint& p) { MinSizeOne = p; }
void SplitPane::SetMinSizeTwo(const BPoint& p) { MinSizeTwo = p; }
void SplitPane::SetBarLocked(bool b) { poslocked = b; }
void SplitPane::SetBarAlignmentLocked(bool b) { alignlocked = b; }
void SplitPane::SetViewOneDetachable(bool b) { VOneDetachable = b; }
void SplitPane::SetViewTwoDetachable(bool b) { VTwoDetachable = b; }
void SplitPane::SetEditable(bool) {}

// The keys and types must match those SetState() looks for.
void SplitPane::GetState(BMessage& state) const
{
    state.AddBool("onedetachable", VOneDetachable);
    state.AddBool("twodetachable", VTwoDetachable);
    state.AddInt32("align", static_cast<int32>(align));
    state.AddPoint("pos", pos);
    state.AddPoint("thick", thickness);
    state.AddPoint("jump", jump);
    state.AddPoint("pad", pad);
    state.AddPoint("minsizeone", MinSizeOne);
    state.AddPoint("minsizetwo", MinSizeTwo);
    state.AddBool("poslock", poslocked);
    state.AddBool("alignlock", alignlocked);
    state.AddBool("resizeonex", resizeOneX);
    state.AddBool("resizeoney", resizeOneY);
}

void SplitPane::SetState(BMessage* state)
{
    if (!state)
        return;
    // A flag that is missing (or of another type) reads as false; a missing
    // value leaves the field as it is.
    auto flag = [state](const char* name) {
        bool value = false;
        return state->FindBool(name, &value) == B_OK && value;
    };
    auto point = [state](const char* name, BPoint& field) {
        BPoint value;
        if (state->FindPoint(name, &value) == B_OK)
            field = value;
    };

    VOneDetachable = flag("onedetachable");
    VTwoDetachable = flag("twodetachable");
    int32 a;
    if (state->FindInt32("align", &a) == B_OK)
        align = static_cast<uint>(a);
    point("pos", pos);
    point("thick", thickness);
    point("jump", jump);
    point("pad", pad);
    point("minsizeone", MinSizeOne);
    point("minsizetwo", MinSizeTwo);
    // The locks are read before the layout below, so a bar restored as locked is not pushed back
    // within the limits.
    poslocked = flag("poslock");
    alignlocked = flag("alignlock");
    resizeOneX = flag("resizeonex");
    resizeOneY = flag("resizeoney");

    if (Window()) {
        Update();
        Invalidate();
    }
}

void SplitPane::GetDescription(BMessage* into) const
{
    BView::GetDescription(into);
    into->AddString("align", align == B_VERTICAL ? "vertical" : "horizontal");
    into->AddInt64("alignValue", static_cast<int64>(align));
    into->AddPoint("barPosition", pos);
    into->AddPoint("barThickness", thickness);
    into->AddBool("barLocked", poslocked);
    into->AddBool("alignmentLocked", alignlocked);
}

const char* SplitPane::platform_class_name() const
{
    return BareClassName(BView::platform_class_name());
}

}  // namespace rw
