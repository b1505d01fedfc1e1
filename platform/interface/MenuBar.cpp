/*
 * Sizes and draws a menu bar, ties it to its window through MenuRoster and starts menu tracking on
 * a press. FitToItems runs at construction, on attaching and whenever the items change, provided
 * fResizeToFit is set. Leaving the window closes the menus opened from this bar before it is
 * unregistered.
 */
#include "platform/interface/MenuBar.h"

#include <cmath>

#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuRoster.h"
#include "platform/interface/MenuTracker.h"
#include "platform/interface/Window.h"

namespace {
constexpr rgb_color kBarColor = {232, 232, 232, 255};
constexpr rgb_color kBarLineColor = {150, 150, 150, 255};
}  // namespace

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
                   bool resizeToFit)
    : BMenu(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS, layout, resizeToFit)
{
    // There is no parent or window yet, so a row following both sides keeps its given width and
    // only its height is fitted.
    if (fResizeToFit)
        FitToItems();
}

BMenuBar::~BMenuBar()
{
    // The window's tracker may be working for another bar, whose menus must stay open.
    if (platform::MenuTracker* tracker = platform::MenuRoster::Tracker(Window()))
        if (tracker->Bar() == this)
            tracker->CloseAll();
    platform::MenuRoster::BarDetached(this, nullptr);
}

void BMenuBar::AttachedToWindow()
{
    BMenu::AttachedToWindow();
    platform::MenuRoster::BarAttached(this, Window());
    // Fitted again because the parent's width is known only now.
    if (fResizeToFit)
        FitToItems();
}

void BMenuBar::DetachedFromWindow()
{
    // Done before the base class call, while Window() is still needed to find the tracker.
    if (platform::MenuTracker* tracker = platform::MenuRoster::Tracker(Window()))
        if (tracker->Bar() == this)
            tracker->CloseAll();
    platform::MenuRoster::BarDetached(this, Window());
    BMenu::DetachedFromWindow();
}

void BMenuBar::platform_items_changed()
{
    if (fResizeToFit)
        FitToItems();
}

void BMenuBar::FitToItems()
{
    float width = 0;
    float height = 0;
    GetPreferredSize(&width, &height);
    BRect frame = Frame();
    if (Layout() == B_ITEMS_IN_ROW) {
        // A bar that follows both side edges spans its parent; else it is as
        // wide as its items.
        if ((ResizingMode() & 0x0F0F) == (B_FOLLOW_LEFT_RIGHT & 0x0F0F)) {
            // Measured from the bar's left edge: in a parent 399 wide, a bar at 10 becomes 389
            // wide and ends flush with it.
            if (Parent())
                width = Parent()->Bounds().Width() - frame.left;
            else if (Window())
                width = Window()->Bounds().Width() - frame.left;
            else
                width = frame.Width();
        }
    }
    if (width != frame.Width() || height != frame.Height())
        ResizeTo(width, height);
}

void BMenuBar::Draw(BRect updateRect)
{
    platform_layout_items();
    BRect bounds = Bounds();
    SetHighColor(kBarColor);
    FillRect(bounds & updateRect);
    for (int32 i = 0; i < CountItems(); i++) {
        BMenuItem* item = ItemAt(i);
        if (item->Frame().Intersects(updateRect))
            item->Draw();
    }
    // Drawn after the items because the line shares their last pixel row: with items 13 high, both
    // end at y 12.
    if (Layout() == B_ITEMS_IN_ROW) {
        SetHighColor(kBarLineColor);
        StrokeLine(BPoint(bounds.left, bounds.bottom), BPoint(bounds.right, bounds.bottom));
    } else {
        SetHighColor(kBarLineColor);
        StrokeRect(bounds);
    }
}

void BMenuBar::MouseDown(BPoint where)
{
    platform::MenuTracker* tracker = platform::MenuRoster::Tracker(Window());
    // With menus already open the press belongs to the tracker, which decides what it does.
    if (tracker && tracker->IsOpen()) {
        BMenu::MouseDown(where);
        return;
    }
    // The hit test reads item frames, which may be out of date until this call.
    platform_layout_items();
    int32 index = platform_item_at(where);
    if (index < 0 || !Window())
        return;
    BPoint press = platform::MenuTracker::WindowPoint(this, where);
    // The press is passed in window coordinates, as the tracker expects.
    platform::MenuTracker::ForWindow(Window())->OpenBar(this, index, false, &press);
}

const char* BMenuBar::platform_class_name() const
{
    return "BMenuBar";
}
