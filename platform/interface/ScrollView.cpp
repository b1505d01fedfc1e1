/*
 * Places a target view and its optional scroll bars inside a border, and draws that border.
 * FrameAround works out the outer frame from the target's frame before the base class is built;
 * the constructor then moves the target in by the border width and lays the bars in the space that
 * was added. Both steps rely on BorderSize and the bar size constants, so they must change
 * together. The bars scroll the target directly; this view only passes wheel messages on to it.
 */
#include "platform/interface/ScrollView.h"

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/support/Json.h"

namespace {

// A target at 10, 10, 109, 109 with a fancy border and a vertical bar gives 8, 8, 125, 111. Moved
// to 2, 2 inside that frame, the target stays where it was in the parent. Without a target the
// frame grows from a single pixel.
BRect FrameAround(BView* target, bool horizontal, bool vertical, border_style border)
{
    BRect frame = target ? target->Frame() : BRect(0, 0, 0, 0);
    float b = BScrollView::BorderSize(border);
    frame.InsetBy(-b, -b);
    if (vertical)
        frame.right += B_V_SCROLL_BAR_WIDTH;
    if (horizontal)
        frame.bottom += B_H_SCROLL_BAR_HEIGHT;
    return frame;
}

const rgb_color kDark = {96, 96, 96, 255};
const rgb_color kShade = {152, 152, 152, 255};
const rgb_color kLight = {255, 255, 255, 255};
const rgb_color kPanel = {216, 216, 216, 255};

}  // namespace

float BScrollView::BorderSize(border_style border)
{
    return border == B_FANCY_BORDER ? 2 : border == B_PLAIN_BORDER ? 1 : 0;
}

BScrollView::BScrollView(const char* name, BView* target, uint32 resizingMode, uint32 flags,
                         bool horizontal, bool vertical, border_style border)
    : BView(FrameAround(target, horizontal, vertical, border), name, resizingMode,
            flags | B_WILL_DRAW | B_FRAME_EVENTS),
      fTarget(target),
      fBorder(border)
{
    SetViewColor(kPanel);
    float b = BorderSize(border);
    BRect bounds = Bounds();
    if (target) {
        target->MoveTo(b, b);
        AddChild(target);
    }
    // The area inside the border. In the example of FrameAround it is 2, 2, 115, 101, so the
    // vertical bar takes 102..115, right beside the target's last column at 101.
    BRect inner(b, b, bounds.right - b, bounds.bottom - b);
    if (vertical) {
        // With both bars, each stops short of the other and leaves the corner free.
        BRect bar(inner.right - B_V_SCROLL_BAR_WIDTH + 1, inner.top, inner.right,
                  inner.bottom - (horizontal ? B_H_SCROLL_BAR_HEIGHT : 0));
        // The range starts empty, so the bar shows no thumb and dimmed arrows until SetRange is
        // called on it.
        fVertical = new BScrollBar(bar, "_VSB_", target, 0, 0, B_VERTICAL);
        AddChild(fVertical);
    }
    if (horizontal) {
        BRect bar(inner.left, inner.bottom - B_H_SCROLL_BAR_HEIGHT + 1,
                  inner.right - (vertical ? B_V_SCROLL_BAR_WIDTH : 0), inner.bottom);
        fHorizontal = new BScrollBar(bar, "_HSB_", target, 0, 0, B_HORIZONTAL);
        AddChild(fHorizontal);
    }
}

// SetTarget can call into a list target, so it has to run here, before the base destructor takes
// the children down.
BScrollView::~BScrollView()
{
    // The children go in order; the bars must not reach a deleted target.
    if (fVertical)
        fVertical->SetTarget(nullptr);
    if (fHorizontal)
        fHorizontal->SetTarget(nullptr);
}

// Null when the view was made without a bar in that direction.
BScrollBar* BScrollView::ScrollBar(orientation direction) const
{
    return direction == B_VERTICAL ? fVertical : fHorizontal;
}

void BScrollView::Draw(BRect)
{
    BRect b = Bounds();
    if (fBorder == B_PLAIN_BORDER) {
        SetHighColor(kDark);
        StrokeRect(b);
    } else if (fBorder == B_FANCY_BORDER) {
        // Sunken: shaded above and left, lit below and right, twice.
        SetHighColor(kShade);
        StrokeLine(b.LeftBottom(), b.LeftTop());
        StrokeLine(b.LeftTop(), b.RightTop());
        SetHighColor(kLight);
        StrokeLine(b.RightTop(), b.RightBottom());
        StrokeLine(b.RightBottom(), b.LeftBottom());
        // The second ring lies one pixel further in and fills the two pixels that BorderSize
        // reserves.
        b.InsetBy(1, 1);
        SetHighColor(kDark);
        StrokeLine(b.LeftBottom(), b.LeftTop());
        StrokeLine(b.LeftTop(), b.RightTop());
        SetHighColor(kPanel);
        StrokeLine(b.RightTop(), b.RightBottom());
        StrokeLine(b.RightBottom(), b.LeftBottom());
    }
}

void BScrollView::MessageReceived(BMessage* message)
{
    // A wheel turned over the border or the free corner scrolls the target as well.
    if (message->what == B_MOUSE_WHEEL_CHANGED && fTarget) {
        fTarget->MessageReceived(message);
        return;
    }
    BView::MessageReceived(message);
}

void BScrollView::platform_describe(platform::Json& out) const
{
    BView::platform_describe(out);
    out.set("border", fBorder == B_FANCY_BORDER ? "fancy" : fBorder == B_PLAIN_BORDER ? "plain" : "none");
    if (fTarget)
        out.set("target", fTarget->Name());
    if (fTarget) {
        // The origin of the target's bounds is its scroll position.
        BRect bounds = fTarget->Bounds();
        out.set("scrollX", double(bounds.left));
        out.set("scrollY", double(bounds.top));
    }
}
