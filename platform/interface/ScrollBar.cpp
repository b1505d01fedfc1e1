/*
 * Draws a scroll bar and turns clicks, drags and wheel messages into a value that scrolls a target
 * view. Pointer input goes through SetValue, which rounds, clamps and stores the value, then calls
 * ValueChanged to scroll the target along the bar's own axis. SetRange keeps the value inside new
 * limits and scrolls the target when that moves it. Drawing, hit testing and dragging take the
 * thumb from platform_thumb_frame, so what is seen and what is grabbed agree. A BListView target
 * is also told which bar serves it, so target changes have to go through SetTarget.
 */
#include "platform/interface/ScrollBar.h"

#include <algorithm>
#include <cmath>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/ListView.h"
#include "platform/support/Json.h"

namespace {
// Smallest thumb length along the track, in pixels; a track shorter than this limits the thumb to
// its own length.
constexpr float kMinThumb = 12;
const rgb_color kTrack = {200, 200, 200, 255};
const rgb_color kFace = {232, 232, 232, 255};
const rgb_color kLight = {255, 255, 255, 255};
const rgb_color kShadow = {144, 144, 144, 255};
const rgb_color kArrow = {72, 72, 72, 255};
const rgb_color kArrowDisabled = {168, 168, 168, 255};
}  // namespace

// A max below min gives an empty range at min. The value starts at min without a call to
// ValueChanged, so creating a bar does not scroll the target.
BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
                       orientation direction)
    : BView(frame, name,
            direction == B_VERTICAL ? (B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM)
                                    : (B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM),
            B_WILL_DRAW | B_FRAME_EVENTS),
      fMin(min),
      fMax(std::max(min, max)),
      fValue(min),
      fOrientation(direction)
{
    // Draw never fills the track; it shows through as the view colour.
    SetViewColor(kTrack);
    SetTarget(target);
}

BScrollBar::~BScrollBar()
{
    // Lets a list target know that its bar is going, while both objects still exist.
    SetTarget(nullptr);
}

// The old list is released before the new one is told, and the target is not scrolled to the bar's
// value here.
void BScrollBar::SetTarget(BView* target)
{
    if (target == fTarget)
        return;
    if (auto* list = dynamic_cast<BListView*>(fTarget))
        list->platform_set_scroll_bar(nullptr, fOrientation);
    fTarget = target;
    if (auto* list = dynamic_cast<BListView*>(fTarget))
        list->platform_set_scroll_bar(this, fOrientation);
}

// Only clears the pointer. SetTarget would call back into a list that is already being torn down.
void BScrollBar::platform_drop_target(BView* target)
{
    if (fTarget == target)
        fTarget = nullptr;
}

void BScrollBar::SetValue(float value)
{
    // Rounding comes before clamping, so steps and drags land on whole numbers but a fractional
    // limit can still be reached exactly.
    value = std::clamp(std::round(value), fMin, fMax);
    if (value == fValue)
        return;
    // Stored before the hook runs, so a nested SetValue with the same number returns at the test
    // above instead of recursing.
    fValue = value;
    Invalidate();
    ValueChanged(value);
}

void BScrollBar::ValueChanged(float newValue)
{
    if (!fTarget)
        return;
    // The other axis keeps its present origin, so two bars can share one target.
    BRect bounds = fTarget->Bounds();
    if (fOrientation == B_VERTICAL)
        fTarget->ScrollTo(bounds.left, newValue);
    else
        fTarget->ScrollTo(newValue, bounds.top);
}

void BScrollBar::SetRange(float min, float max)
{
    max = std::max(min, max);
    if (min == fMin && max == fMax)
        return;
    fMin = min;
    fMax = max;
    Invalidate();
    // Shrinking 0..100 to 0..50 with the value at 80 moves it to 50 and scrolls the target;
    // widening the range leaves the value alone.
    float clamped = std::clamp(fValue, fMin, fMax);
    if (clamped != fValue) {
        fValue = clamped;
        ValueChanged(clamped);
    }
}

void BScrollBar::GetRange(float* min, float* max) const
{
    if (min)
        *min = fMin;
    if (max)
        *max = fMax;
}

// A proportion of 0 gives a thumb a quarter of the track long, see platform_thumb_frame.
void BScrollBar::SetProportion(float proportion)
{
    proportion = std::clamp(proportion, 0.0f, 1.0f);
    if (proportion != fProportion) {
        fProportion = proportion;
        Invalidate();
    }
}

void BScrollBar::SetSteps(float smallStep, float bigStep)
{
    fSmallStep = smallStep;
    fBigStep = bigStep;
}

void BScrollBar::GetSteps(float* smallStep, float* bigStep) const
{
    if (smallStep)
        *smallStep = fSmallStep;
    if (bigStep)
        *bigStep = fBigStep;
}

// Geometry: an arrow square at each end, the track between them.

BRect BScrollBar::platform_arrow_frame(bool decrement) const
{
    BRect b = Bounds();
    if (fOrientation == B_VERTICAL) {
        // Rectangles include their last pixel, so a bar 14 pixels wide has Width() 13 and the
        // square from top to top + 13 is 14 pixels high.
        float side = b.Width();
        return decrement ? BRect(b.left, b.top, b.right, b.top + side)
                         : BRect(b.left, b.bottom - side, b.right, b.bottom);
    }
    float side = b.Height();
    return decrement ? BRect(b.left, b.top, b.left + side, b.bottom)
                     : BRect(b.right - side, b.top, b.right, b.bottom);
}

// Gives the first pixel of the track and its length in pixels. A vertical bar 14 wide and 100 high
// (0..99) has start 14 and length 99 - 14 - 14 + 1 = 72. A bar too short for both arrows gets
// length 0.
void BScrollBar::TrackGeometry(float* start, float* length) const
{
    BRect b = Bounds();
    float side = (fOrientation == B_VERTICAL ? b.Width() : b.Height()) + 1;
    float first = fOrientation == B_VERTICAL ? b.top : b.left;
    float last = fOrientation == B_VERTICAL ? b.bottom : b.right;
    *start = first + side;
    *length = std::max(0.0f, last - side - *start + 1);
}

BRect BScrollBar::platform_thumb_frame() const
{
    // Nothing to scroll means no thumb, and this also keeps the division below from dividing by
    // zero.
    if (fMax <= fMin)
        return BRect();
    float start, length;
    TrackGeometry(&start, &length);
    float size = fProportion > 0 ? length * fProportion : length / 4;
    // The inner min keeps the lower limit at or below the upper one on a track shorter than
    // kMinThumb, as std::clamp requires.
    size = std::floor(std::clamp(size, std::min(kMinThumb, length), length));
    // With a track of 72 from 14, proportion 0.25, range 0..100 and value 50, the size is 18 and
    // the offset 54 * 0.5 = 27, so the thumb covers 41..58.
    float offset = std::floor((length - size) * (fValue - fMin) / (fMax - fMin));
    BRect b = Bounds();
    if (fOrientation == B_VERTICAL)
        return BRect(b.left, start + offset, b.right, start + offset + size - 1);
    return BRect(start + offset, b.top, start + offset + size - 1, b.bottom);
}

void BScrollBar::Draw(BRect)
{
    BRect b = Bounds();
    bool enabled = fMax > fMin;
    for (bool decrement : {true, false}) {
        BRect r = platform_arrow_frame(decrement);
        SetHighColor(kFace);
        FillRect(r);
        SetHighColor(kLight);
        StrokeLine(r.LeftBottom(), r.LeftTop());
        StrokeLine(r.LeftTop(), r.RightTop());
        SetHighColor(kShadow);
        StrokeLine(r.RightTop(), r.RightBottom());
        StrokeLine(r.RightBottom(), r.LeftBottom());
        SetHighColor(enabled ? kArrow : kArrowDisabled);
        float cx = std::floor((r.left + r.right) / 2), cy = std::floor((r.top + r.bottom) / 2);
        // For a 14-pixel square this is floor(13 / 4) = 3, half the base of the arrow; dir turns
        // its tip towards the near or the far end.
        float d = std::floor(std::min(r.Width(), r.Height()) / 4);
        if (fOrientation == B_VERTICAL) {
            float dir = decrement ? -1 : 1;
            FillTriangle(BPoint(cx - d, cy - dir * d / 2), BPoint(cx + d, cy - dir * d / 2),
                         BPoint(cx, cy + dir * d / 2 + dir));
        } else {
            float dir = decrement ? -1 : 1;
            FillTriangle(BPoint(cx - dir * d / 2, cy - d), BPoint(cx - dir * d / 2, cy + d),
                         BPoint(cx + dir * d / 2 + dir, cy));
        }
    }
    // Drawn after the arrows and before the thumb, so the line crosses the arrow faces while the
    // thumb covers it.
    SetHighColor(kShadow);
    if (fOrientation == B_VERTICAL) {
        StrokeLine(BPoint(b.left, b.top), BPoint(b.left, b.bottom));
    } else {
        StrokeLine(BPoint(b.left, b.top), BPoint(b.right, b.top));
    }
    BRect thumb = platform_thumb_frame();
    if (thumb.IsValid()) {
        SetHighColor(kFace);
        FillRect(thumb);
        SetHighColor(kLight);
        StrokeLine(thumb.LeftBottom(), thumb.LeftTop());
        StrokeLine(thumb.LeftTop(), thumb.RightTop());
        SetHighColor(kShadow);
        StrokeLine(thumb.RightTop(), thumb.RightBottom());
        StrokeLine(thumb.RightBottom(), thumb.LeftBottom());
    }
}

void BScrollBar::MouseDown(BPoint where)
{
    if (fMax <= fMin)
        return;
    if (platform_arrow_frame(true).Contains(where)) {
        SetValue(fValue - fSmallStep);
        return;
    }
    if (platform_arrow_frame(false).Contains(where)) {
        SetValue(fValue + fSmallStep);
        return;
    }
    // Past the arrows only the position along the bar counts: before the thumb pages back, after
    // it pages forward, on it starts a drag.
    BRect thumb = platform_thumb_frame();
    float thumbStart = fOrientation == B_VERTICAL ? thumb.top : thumb.left;
    float thumbEnd = fOrientation == B_VERTICAL ? thumb.bottom : thumb.right;
    float at = Along(where);
    if (at < thumbStart) {
        SetValue(fValue - fBigStep);
    } else if (at > thumbEnd) {
        SetValue(fValue + fBigStep);
    } else {
        fDragging = true;
        fDragOffset = at - thumbStart;
        // Keeps pointer events coming while the button is down, even when the pointer leaves the
        // narrow bar.
        SetMouseEventMask(B_POINTER_EVENTS, B_LOCK_WINDOW_FOCUS);
    }
}

void BScrollBar::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!fDragging)
        return;
    float start, length;
    TrackGeometry(&start, &length);
    BRect thumb = platform_thumb_frame();
    float size = fOrientation == B_VERTICAL ? thumb.Height() + 1 : thumb.Width() + 1;
    // The pixels the thumb can travel. A thumb that fills the track has none, and the division
    // below would fail.
    float room = length - size;
    if (room <= 0)
        return;
    float position = Along(where) - fDragOffset - start;
    // Inverse of the offset in platform_thumb_frame: 27 of 54 pixels in a range of 0..100 gives
    // 50. SetValue clamps a pointer dragged past either end.
    SetValue(fMin + position / room * (fMax - fMin));
}

void BScrollBar::MouseUp(BPoint)
{
    fDragging = false;
}

void BScrollBar::MessageReceived(BMessage* message)
{
    if (message->what == B_MOUSE_WHEEL_CHANGED) {
        // The target decides how far a wheel turn scrolls; only a bar without one moves itself, by
        // three small steps for each unit of the delta.
        if (fTarget) {
            fTarget->MessageReceived(message);
            return;
        }
        float dy = 0;
        if (message->FindFloat(fOrientation == B_VERTICAL ? "be:wheel_delta_y" : "be:wheel_delta_x",
                               &dy) == B_OK)
            SetValue(fValue + dy * 3 * fSmallStep);
        return;
    }
    BView::MessageReceived(message);
}

void BScrollBar::platform_describe(platform::Json& out) const
{
    BView::platform_describe(out);
    out.set("orientation", fOrientation == B_VERTICAL ? "vertical" : "horizontal");
    out.set("value", double(fValue));
    out.set("min", double(fMin));
    out.set("max", double(fMax));
    out.set("proportion", double(fProportion));
}
