/*
 * Runs the open menus of one window from a transparent view laid over the whole window, with the
 * menus as its children. OpenBar() and OpenPopUp() start a session through Begin(), ShowMenu()
 * places each menu, and CloseAll() ends the session and gives the focus back. fOpen is the chain
 * of open menus, outermost first, so an index in it is a nesting level. The Track functions take
 * window coordinates, whether the event came from this view or was passed on by the view that got
 * the opening press.
 */
#include "platform/interface/MenuTracker.h"

#include <algorithm>
#include <cmath>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuBar.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuRoster.h"
#include "platform/interface/ViewHost.h"
#include "platform/interface/Window.h"
#include "platform/support/Json.h"

namespace platform {
namespace {

bool Contains(const BView* root, const BView* view)
{
    if (root == view)
        return true;
    for (int32 i = 0; i < root->CountChildren(); i++)
        if (Contains(root->ChildAt(i), view))
            return true;
    return false;
}

// Compares addresses without reading through `view`, so RestoreFocus() can ask about a view that
// may have been deleted while the menus were open.
bool InWindow(const BWindow* window, const BView* view)
{
    for (int32 i = 0; i < window->CountChildren(); i++)
        if (Contains(window->ChildAt(i), view))
            return true;
    return false;
}

// Taking off the bounds origin accounts for scrolling: an item at 60 in a menu scrolled to 40 and
// placed at window y 20 comes out at 40.
BRect ItemFrameInWindow(const BMenu* menu, const BMenuItem* item)
{
    BRect frame = item->Frame();
    BRect inWindow = menu->platform_frame_in_window();
    BRect bounds = menu->Bounds();
    frame.OffsetBy(inWindow.left - bounds.left, inWindow.top - bounds.top);
    return frame;
}

bool Choosable(const BMenuItem* item)
{
    return item && !item->IsSeparator() && item->IsEnabled();
}

}  // namespace

MenuTracker* MenuTracker::ForWindow(BWindow* window)
{
    MenuTracker* tracker = MenuRoster::Tracker(window);
    if (tracker)
        return tracker;
    tracker = new MenuTracker(window);
    MenuRoster::SetTracker(window, tracker);
    // Hidden before it is added, so the layer does not cover the window until Begin() shows it.
    tracker->Hide();
    window->AddChild(tracker);
    return tracker;
}

MenuTracker::MenuTracker(BWindow* window)
    : BView(window->Bounds(), "_menu_layer_", B_FOLLOW_ALL_SIDES, 0), fOwner(window)
{
    // Transparent, so the views under the layer stay visible around the menus.
    SetViewColor(B_TRANSPARENT_COLOR);
}

MenuTracker::~MenuTracker()
{
    // The entry is cleared just when it is this tracker's own, in case another has been registered
    // for the window.
    if (MenuRoster::Tracker(fOwner) == this)
        MenuRoster::SetTracker(fOwner, nullptr);
    if (fBar)
        fBar->fTracker = nullptr;
    // The menus belong to their items, not to this view.
    for (BMenu* menu : fShownOnce) {
        // Detached here because the base class destructor deletes the children that are left.
        if (menu->Parent() == this)
            RemoveChild(menu);
        menu->fTracker = nullptr;
    }
}

BPoint MenuTracker::WindowPoint(const BView* view, BPoint where)
{
    BRect frame = view->platform_frame_in_window();
    BRect bounds = view->Bounds();
    return BPoint(where.x - bounds.left + frame.left, where.y - bounds.top + frame.top);
}

// Takes a menu out of the open chain and the list of shown ones. If it was open, the menus opened
// from it close as well.
void MenuTracker::Forget(BMenu* menu)
{
    auto open = std::find(fOpen.begin(), fOpen.end(), menu);
    if (open != fOpen.end())
        CloseFrom(size_t(open - fOpen.begin()));
    std::erase(fShownOnce, menu);
    if (menu->Parent() == this)
        RemoveChild(menu);
    menu->fTracker = nullptr;
    // A pop-up session with no menu left is over. With a bar the session goes on, as a bar title
    // can be selected with nothing open.
    if (fActive && fOpen.empty() && !fBar)
        CloseAll();
}

// Opening and closing.

void MenuTracker::Begin()
{
    // OpenBar() calls this again for each title it moves to; the saved focus and the stacking must
    // not be redone then.
    if (fActive)
        return;
    fActive = true;
    // Stay above every other view of the window.
    int32 count = fOwner->CountChildren();
    // The last child is the topmost one, so the layer is taken out and added again at the end.
    if (count == 0 || fOwner->ChildAt(count - 1) != this) {
        fOwner->RemoveChild(this);
        fOwner->AddChild(this);
    }
    BRect bounds = fOwner->Bounds();
    MoveTo(0, 0);
    ResizeTo(bounds.Width(), bounds.Height());
    Show();
    // The keys go to the menus while they are open, but the focused view is
    // not told: a text view would change its selection on getting the focus
    // back, and the items act on that selection.
    fPreviousFocus = fOwner->CurrentFocus();
    if (fPreviousFocus == this)
        fPreviousFocus = nullptr;
    if (ViewHost* host = platform_host())
        host->HostSetFocus(this);
}

// Used for the first opening as well as for moving from title to title in an open session.
void MenuTracker::OpenBar(BMenuBar* bar, int32 index, bool byKeyboard, const BPoint* press)
{
    BMenuItem* item = bar ? bar->ItemAt(index) : nullptr;
    if (!item || item->IsSeparator())
        return;
    // Read before Begin(), which sets fActive. The press is recorded just for a new session, so
    // dragging along the bar still counts as the press that began it.
    bool starting = !fActive;
    Begin();
    if (starting) {
        fPressOpened = press != nullptr;
        fMovedSincePress = false;
        fPressPoint = press ? *press : BPoint();
    }
    CloseFrom(0);
    // The old bar is deselected while fBar still points to it, since SelectInBar() works on fBar.
    if (fBar && fBar != bar) {
        SelectInBar(-1);
        fBar->fTracker = nullptr;
    }
    fBar = bar;
    bar->fTracker = this;
    // The item's frame is read below to place its menu, so the bar must be laid out first.
    bar->platform_layout_items();
    SelectInBar(index);
    // A disabled title with a submenu is selected but opens nothing.
    if (item->Submenu() && item->IsEnabled()) {
        bool below = bar->Layout() == B_ITEMS_IN_ROW;
        ShowMenu(item->Submenu(), 0, ItemFrameInWindow(bar, item), below, byKeyboard);
    } else if (!item->Submenu()) {
        // An item of the bar itself: it is about to be chosen.
        fOwner->MenusBeginning();
    }
}

void MenuTracker::OpenPopUp(BMenu* menu, BRect anchor, bool byKeyboard, const BPoint* press)
{
    if (!menu)
        return;
    // Ends the earlier session properly, with its focus restored and MenusEnded() called, before a
    // new one begins.
    if (fActive)
        CloseAll();
    Begin();
    fPressOpened = press != nullptr;
    fMovedSincePress = false;
    fPressPoint = press ? *press : BPoint();
    ShowMenu(menu, 0, anchor, true, byKeyboard);
    // ShowMenu() can return without opening anything, for instance when the menu is already shown
    // elsewhere; the layer must not stay up and hold the keys then.
    if (fOpen.empty())
        CloseAll();
}

// Opens `menu` at `level` in the chain, replacing what was there and deeper. `anchor` is the
// window rectangle it opens from: under it when `below` is set, otherwise beside it.
void MenuTracker::ShowMenu(BMenu* menu, size_t level, BRect anchor, bool below, bool byKeyboard)
{
    CloseFrom(level);
    // The window brings its items up to date (and may rebuild this menu).
    fOwner->MenusBeginning();
    // The hook may itself have closed the menus.
    if (!fActive)
        return;

    menu->fTracker = this;
    menu->fSelected = -1;
    for (int32 i = 0; i < menu->CountItems(); i++)
        menu->ItemAt(i)->fSelected = false;
    float w = 0;
    float h = 0;
    // The sizes come as coordinate spans and are used as pixel counts from here on: 119 becomes
    // 120, and ResizeTo() gets 119 back.
    menu->GetPreferredSize(&w, &h);
    w += 1;  // pixel counts
    h += 1;
    float full = h;

    BRect room = Bounds();
    float roomWidth = room.Width() + 1;
    float roomHeight = room.Height() + 1;
    float left = below ? anchor.left : anchor.right + 1;
    float top = below ? anchor.bottom + 1 : anchor.top - 1;
    // A menu too far right is pushed back to the edge when it opens below, but a submenu flips to
    // the other side. In a room 400 wide with a menu 150 wide, a drop-down at 300 moves to 250,
    // while a submenu of an item spanning 200 to 299 goes from 300 to 50.
    if (left + w > roomWidth)
        left = below ? roomWidth - w : anchor.left - w;
    left = std::max(0.0f, left);

    if (below) {
        float spaceBelow = roomHeight - top;
        float spaceAbove = anchor.top;
        // The menu goes above the anchor just when it does not fit below and there is more room
        // above. In a room 300 high with an anchor from 200 to 219, a menu 150 high has 80 below
        // and 200 above, so its top lands at 50. With more room below it is cut to that room and
        // scrolls.
        if (h > spaceBelow) {
            if (spaceAbove > spaceBelow) {
                h = std::min(h, spaceAbove);
                top = anchor.top - h;
            } else {
                h = spaceBelow;
            }
        }
    } else {
        // A submenu slides up until it fits; one taller than the window starts at 0 and is cut to
        // the window's height.
        if (top + h > roomHeight)
            top = roomHeight - h;
        if (top < 0) {
            top = 0;
            h = std::min(h, roomHeight);
        }
    }
    // However tight the room, a cut menu keeps three strips of height: two for the arrows and one
    // for items. A menu shorter than that keeps its full height.
    h = std::max(h, std::min(full, 3 * BMenu::kArrowStrip));
    menu->fScrolls = h < full;

    if (menu->Parent() != this) {
        if (menu->Parent() || menu->Window())
            return;  // shown elsewhere: not ours to move
        // Hidden first to pair with the Show() below, as CloseFrom() pairs with it on later
        // openings. A closed menu stays a child of the layer, and this block is then skipped.
        menu->Hide();
        AddChild(menu);
        if (std::find(fShownOnce.begin(), fShownOnce.end(), menu) == fShownOnce.end())
            fShownOnce.push_back(menu);
    }
    menu->MoveTo(left, top);
    menu->ResizeTo(w - 1, h - 1);
    // The negative origin leaves the upper arrow strip free above the first item.
    menu->ScrollTo(0, menu->fScrolls ? -BMenu::kArrowStrip : 0);
    menu->Show();
    menu->Invalidate();
    fOpen.push_back(menu);
    // From the keyboard the first choosable item is selected at once, so Enter has something to
    // act on.
    if (byKeyboard)
        MoveSelection(menu, 1);
}

// Closes the deepest menus first until `level` of them are left: 0 closes them all, 1 keeps the
// outermost. The menus are hidden, not removed from the layer.
void MenuTracker::CloseFrom(size_t level)
{
    while (fOpen.size() > level) {
        BMenu* menu = fOpen.back();
        fOpen.pop_back();
        if (BMenuItem* item = menu->ItemAt(menu->fSelected))
            item->fSelected = false;
        menu->fSelected = -1;
        menu->Hide();
    }
}

void MenuTracker::CloseAll()
{
    if (!fActive)
        return;
    CloseFrom(0);
    if (fBar) {
        // Must come before fBar is cleared, as SelectInBar() returns at once without a bar.
        SelectInBar(-1);
        fBar->fTracker = nullptr;
        fBar = nullptr;
    }
    fBarIndex = -1;
    // Cleared before the focus change and the window's hook, so a CloseAll() made from within
    // those returns at once.
    fActive = false;
    fPressOpened = false;
    Hide();
    RestoreFocus();
    fOwner->MenusEnded();
}

void MenuTracker::RestoreFocus()
{
    // Taken and cleared first, so the pointer does not outlive the session.
    BView* previous = fPreviousFocus;
    fPreviousFocus = nullptr;
    ViewHost* host = platform_host();
    // If the focus has moved elsewhere in the meantime, it is left there.
    if (!host || fOwner->CurrentFocus() != this)
        return;
    // The earlier view may have left the window since then; the focus is then set to none.
    host->HostSetFocus(previous && InWindow(fOwner, previous) ? previous : nullptr);
}

void MenuTracker::Choose(BMenu* menu, BMenuItem* item)
{
    if (!Choosable(item) || item->Submenu())
        return;
    // Read before CloseAll(), which runs the window's MenusEnded(); `menu` is not touched after
    // that.
    bool radio = menu->IsRadioMode();
    // Close first, so the focus is back where the user left it and a message
    // aimed at the focused view reaches it.
    CloseAll();
    // Marked before the message goes out, so the new choice is already in place when it is
    // handled.
    if (radio)
        item->SetMarked(true);
    item->Invoke();
}

// Where things are.

BMenu* MenuTracker::MenuAt(BPoint where, size_t* level) const
{
    // Deepest first, because a submenu may overlap the menu it came from. The frames can be
    // compared with a window point because Begin() puts the layer at (0, 0).
    for (size_t i = fOpen.size(); i-- > 0;) {
        if (fOpen[i]->Frame().Contains(where)) {
            if (level)
                *level = i;
            return fOpen[i];
        }
    }
    return nullptr;
}

// Gives -1 for a pop-up, which has no bar, and for a point outside the bar.
int32 MenuTracker::BarItemAt(BPoint where) const
{
    if (!fBar)
        return -1;
    BRect frame = fBar->platform_frame_in_window();
    if (!frame.Contains(where))
        return -1;
    BRect bounds = fBar->Bounds();
    return fBar->platform_item_at(
        BPoint(where.x - frame.left + bounds.left, where.y - frame.top + bounds.top));
}

// True when a point in the menu's coordinates lies in one of the two strips that scroll it. The
// strips follow the bounds, so they stay at the visible ends while the items move. `direction` is
// set just when the result is true.
bool MenuTracker::InArrowStrip(BMenu* menu, BPoint local, float* direction) const
{
    if (!menu->fScrolls)
        return false;
    BRect bounds = menu->Bounds();
    if (local.y < bounds.top + BMenu::kArrowStrip) {
        *direction = -1;
        return true;
    }
    if (local.y > bounds.bottom - BMenu::kArrowStrip) {
        *direction = 1;
        return true;
    }
    return false;
}

void MenuTracker::SelectInMenu(BMenu* menu, int32 index)
{
    BMenuItem* item = menu->ItemAt(index);
    // Pointing at a separator clears the selection.
    if (item && item->IsSeparator())
        index = -1;
    // Mouse moves within one item end here without a redraw.
    if (menu->fSelected == index)
        return;
    if (BMenuItem* old = menu->ItemAt(menu->fSelected))
        old->fSelected = false;
    menu->fSelected = index;
    if (BMenuItem* now = menu->ItemAt(index))
        now->fSelected = true;
    menu->Invalidate();
}

void MenuTracker::SelectInBar(int32 index)
{
    if (!fBar)
        return;
    if (BMenuItem* old = fBar->ItemAt(fBar->fSelected))
        old->fSelected = false;
    fBar->fSelected = index;
    if (BMenuItem* now = fBar->ItemAt(index))
        now->fSelected = true;
    // fBarIndex mirrors the bar's own selection; the key and mouse code compares and steps from
    // it.
    fBarIndex = index;
    fBar->Invalidate();
}

void MenuTracker::MoveSelection(BMenu* menu, int32 step)
{
    int32 count = menu->CountItems();
    if (count == 0)
        return;
    int32 i = menu->fSelected;
    // The start is set so that the first step lands on an end. With 5 items, step 1 gives (-1 + 1
    // + 5) % 5 = 0 and step -1 gives (0 - 1 + 5) % 5 = 4; adding count keeps the remainder from
    // going negative.
    if (i < 0)
        i = step > 0 ? -1 : 0;
    // At most one round, so a menu with nothing choosable keeps its selection and the loop ends.
    for (int32 tries = 0; tries < count; tries++) {
        i = (i + step + count) % count;
        if (Choosable(menu->ItemAt(i))) {
            SelectInMenu(menu, i);
            KeepSelectionVisible(menu);
            return;
        }
    }
}

void MenuTracker::ScrollMenu(BMenu* menu, float dy)
{
    if (!menu->fScrolls || dy == 0)
        return;
    BRect bounds = menu->Bounds();
    // The range lets both ends clear the arrow strips. With content 300 high, 200 rows shown and a
    // strip of 10, the top runs from -10 to 110, where the last item ends just above the lower
    // strip. The max() below keeps the upper limit from dropping under the lower one, which
    // std::clamp() does not allow.
    float maxTop = menu->fContentHeight + BMenu::kArrowStrip - (bounds.Height() + 1);
    float top = std::clamp(bounds.top + dy, -BMenu::kArrowStrip, std::max(-BMenu::kArrowStrip, maxTop));
    if (top != bounds.top) {
        menu->ScrollTo(0, top);
        menu->Invalidate();
    }
}

void MenuTracker::KeepSelectionVisible(BMenu* menu)
{
    BMenuItem* item = menu->ItemAt(menu->fSelected);
    if (!item || !menu->fScrolls)
        return;
    BRect bounds = menu->Bounds();
    BRect frame = item->Frame();
    // An item under an arrow strip counts as hidden. With bounds from 0 to 199 and a strip of 10,
    // an item from 195 to 214 ends past 189 and the menu scrolls by 25.
    float visibleTop = bounds.top + BMenu::kArrowStrip;
    float visibleBottom = bounds.bottom - BMenu::kArrowStrip;
    if (frame.top < visibleTop)
        ScrollMenu(menu, frame.top - visibleTop);
    else if (frame.bottom > visibleBottom)
        ScrollMenu(menu, frame.bottom - visibleBottom);
}

// Input.

void MenuTracker::TrackMouseMoved(BPoint where)
{
    if (!fActive)
        return;
    // Up to 2 pixels of movement either way still count as a plain click, so a slightly shaky
    // press does not close the menus on release.
    if (fPressOpened && (std::fabs(where.x - fPressPoint.x) > 2 || std::fabs(where.y - fPressPoint.y) > 2))
        fMovedSincePress = true;
    size_t level = 0;
    if (BMenu* menu = MenuAt(where, &level)) {
        BPoint local = menu->ConvertFromParent(where);
        float direction = 0;
        if (InArrowStrip(menu, local, &direction)) {
            // Each move inside a strip scrolls by one item height; the selection stays as it is.
            ScrollMenu(menu, direction * menu->platform_item_height());
            return;
        }
        int32 index = menu->platform_item_at(local);
        SelectInMenu(menu, index);
        // Read back from fSelected, not from `index`, since SelectInMenu() turns a separator into
        // no selection.
        BMenuItem* item = menu->ItemAt(menu->fSelected);
        if (item && item->Submenu() && item->IsEnabled()) {
            // A submenu that is already open is left alone. Showing it again on each move would
            // rerun MenusBeginning() and reset its selection.
            if (fOpen.size() <= level + 1 || fOpen[level + 1] != item->Submenu())
                ShowMenu(item->Submenu(), level + 1, ItemFrameInWindow(menu, item), false, false);
        } else {
            CloseFrom(level + 1);
        }
        return;
    }
    // Over the bar, another title takes over. A point outside both the menus and the bar changes
    // nothing, so the pointer may cross a gap.
    int32 barIndex = BarItemAt(where);
    if (barIndex >= 0 && barIndex != fBarIndex)
        OpenBar(fBar, barIndex, false);
}

void MenuTracker::TrackMouseDown(BPoint where)
{
    if (!fActive)
        return;
    size_t level = 0;
    if (BMenu* menu = MenuAt(where, &level)) {
        BPoint local = menu->ConvertFromParent(where);
        float direction = 0;
        if (InArrowStrip(menu, local, &direction)) {
            ScrollMenu(menu, direction * menu->platform_item_height());
            return;
        }
        // A press inside a menu is a new one, no longer the press that opened it. The item is
        // chosen on its release.
        fPressOpened = false;
        TrackMouseMoved(where);
        return;
    }
    int32 barIndex = BarItemAt(where);
    if (barIndex >= 0) {
        // Pressing the title that is already selected closes the menus again.
        if (barIndex == fBarIndex) {
            CloseAll();
            return;
        }
        OpenBar(fBar, barIndex, false);
        // Recorded here because OpenBar() stores a press just when it starts a session, and this
        // one is running.
        fPressOpened = true;
        fMovedSincePress = false;
        fPressPoint = where;
        return;
    }
    CloseAll();
}

void MenuTracker::TrackMouseUp(BPoint where)
{
    if (!fActive)
        return;
    bool afterOpeningPress = fPressOpened;
    // Cleared on the first release, so a later one is not taken for the end of the opening press.
    fPressOpened = false;
    size_t level = 0;
    if (BMenu* menu = MenuAt(where, &level)) {
        BPoint local = menu->ConvertFromParent(where);
        float direction = 0;
        if (InArrowStrip(menu, local, &direction))
            return;
        BMenuItem* item = menu->ItemAt(menu->platform_item_at(local));
        // Releasing over a separator, a disabled item or one with a submenu leaves the menus open.
        if (Choosable(item) && !item->Submenu()) {
            Choose(menu, item);
            return;
        }
        return;
    }
    int32 barIndex = BarItemAt(where);
    if (barIndex >= 0) {
        BMenuItem* item = fBar->ItemAt(barIndex);
        // An item of the bar without a menu acts on release.
        if (item && !item->Submenu() && Choosable(item)) {
            Choose(fBar, item);
            return;
        }
        return;
    }
    // A press that opened the menus and was dragged away before its release
    // closes them; a plain click leaves them open.
    if (afterOpeningPress && fMovedSincePress)
        CloseAll();
}

void MenuTracker::TrackWheel(BPoint, float dy)
{
    // The pointer's position does not count: the wheel goes to the deepest menu that scrolls, one
    // item height per unit of `dy`. A closed tracker has an empty chain and does nothing.
    for (size_t i = fOpen.size(); i-- > 0;) {
        if (fOpen[i]->fScrolls) {
            ScrollMenu(fOpen[i], dy * fOpen[i]->platform_item_height());
            return;
        }
    }
}

void MenuTracker::TrackKey(char key)
{
    if (!fActive)
        return;
    BMenu* deepest = fOpen.empty() ? nullptr : fOpen.back();
    size_t level = fOpen.empty() ? 0 : fOpen.size() - 1;
    // May be null: nothing is selected, or a bar item without an open menu is current.
    BMenuItem* selected = deepest ? deepest->ItemAt(deepest->fSelected) : nullptr;
    int32 barCount = fBar ? fBar->CountItems() : 0;
    switch (key) {
        case B_DOWN_ARROW:
            if (deepest)
                MoveSelection(deepest, 1);
            else if (fBar)
                OpenBar(fBar, fBarIndex, true);
            break;
        case B_UP_ARROW:
            if (deepest)
                MoveSelection(deepest, -1);
            break;
        case B_RIGHT_ARROW:
            // Right goes into the selected submenu if there is one, otherwise to the next bar
            // title, wrapping round: from 3 of 4 titles (3 + 1) % 4 = 0. A pop-up has no bar, so
            // nothing happens there.
            if (selected && selected->Submenu() && selected->IsEnabled())
                ShowMenu(selected->Submenu(), level + 1, ItemFrameInWindow(deepest, selected), false, true);
            else if (fBar && barCount > 0)
                OpenBar(fBar, (fBarIndex + 1) % barCount, true);
            break;
        case B_LEFT_ARROW:
            // Left undoes one submenu level; at the outermost menu it goes to the previous title,
            // from 0 of 4 to (0 - 1 + 4) % 4 = 3.
            if (fOpen.size() > 1)
                CloseFrom(fOpen.size() - 1);
            else if (fBar && barCount > 0)
                OpenBar(fBar, (fBarIndex - 1 + barCount) % barCount, true);
            break;
        case B_ENTER:
        case B_SPACE:
            // A submenu item opens instead of being chosen. Choose() itself turns away disabled
            // items, so Enter on one leaves the menus open.
            if (selected && selected->Submenu() && selected->IsEnabled())
                ShowMenu(selected->Submenu(), level + 1, ItemFrameInWindow(deepest, selected), false, true);
            else if (selected)
                Choose(deepest, selected);
            else if (!deepest && fBar)
                Choose(fBar, fBar->ItemAt(fBarIndex));
            break;
        case B_ESCAPE:
            // Escape steps back one submenu at a time and ends the session at the outermost menu.
            if (fOpen.size() > 1)
                CloseFrom(fOpen.size() - 1);
            else
                CloseAll();
            break;
        default:
            break;
    }
}

// View hooks: the layer itself is everything outside the open menus.

void MenuTracker::MouseDown(BPoint where)
{
    TrackMouseDown(WindowPoint(this, where));
}

void MenuTracker::MouseUp(BPoint where)
{
    TrackMouseUp(WindowPoint(this, where));
}

void MenuTracker::MouseMoved(BPoint where, uint32, const BMessage*)
{
    TrackMouseMoved(WindowPoint(this, where));
}

// The keys stop here and are not handed to BView, so none reaches the window's other views through
// it. Just the first byte counts; one TrackKey() does not know is ignored.
void MenuTracker::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes > 0)
        TrackKey(bytes[0]);
}

void MenuTracker::MessageReceived(BMessage* message)
{
    if (message->what == B_MOUSE_WHEEL_CHANGED) {
        // Starts at 0, which ScrollMenu() ignores, for a message without the field.
        float dy = 0;
        message->FindFloat("be:wheel_delta_y", &dy);
        TrackWheel(BPoint(), dy);
        return;
    }
    BView::MessageReceived(message);
}

// Nothing to paint: the menus are child views and draw themselves.
void MenuTracker::Draw(BRect) {}

const char* MenuTracker::platform_class_name() const
{
    return "MenuLayer";
}

void MenuTracker::platform_describe(Json& out) const
{
    BView::platform_describe(out);
    out.set("open", fActive);
    Json menus = Json::MakeArray();
    // Listed from the outermost menu to the deepest.
    for (const BMenu* menu : fOpen)
        menus.push(Json(menu->Name()));
    out.set("menus", std::move(menus));
}

}  // namespace platform
