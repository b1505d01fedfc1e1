/*
 * Keeps a menu's items in order, lays them out in a row or column, draws them and hands input to
 * the tracker. Adding or removing an item ends in ItemChanged, which drops the cached layout,
 * calls the platform_items_changed hook and asks for a redraw; the next platform_layout_items
 * computes the item frames again. Drawing and hit testing both read those frames, so layout has to
 * come first. Mouse, wheel and key events reach the tracker only while it is open. Searches and
 * the probe's description go down through submenus, while enabling is decided upwards through the
 * superitem.
 */
#include "platform/interface/Menu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuRoster.h"
#include "platform/interface/MenuTracker.h"
#include "platform/interface/SeparatorItem.h"
#include "platform/interface/Window.h"
#include "platform/support/Json.h"

namespace {

constexpr rgb_color kMenuColor = {232, 232, 232, 255};
constexpr rgb_color kBorderColor = {120, 120, 120, 255};
constexpr rgb_color kArrowColor = {60, 60, 60, 255};
constexpr rgb_color kArrowDimColor = {180, 180, 180, 255};

// The tracker takes points in window coordinates, which stay comparable from one menu to another,
// while view hooks get them in the view's own.
BPoint ToWindowPoint(const BView* view, BPoint where)
{
    return platform::MenuTracker::WindowPoint(view, where);
}

}  // namespace

BMenu::BMenu(const char* name, menu_layout layout)
    : BView(BRect(0, 0, 10, 10), name, B_FOLLOW_NONE, B_WILL_DRAW), fLayout(layout)
{
    // Draw fills the background of the update area itself, so the view needs no colour of its own.
    SetViewColor(B_TRANSPARENT_COLOR);
}

BMenu::BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags, menu_layout layout,
             bool resizeToFit)
    : BView(frame, name, resizingMode, flags), fResizeToFit(resizeToFit), fLayout(layout)
{
    SetViewColor(B_TRANSPARENT_COLOR);
}

BMenu::~BMenu()
{
    // The tracker lets go of this menu while its items still exist; they are deleted further down.
    if (fTracker)
        fTracker->Forget(this);
    // A submenu can be deleted while its superitem lives on, so the item must not keep a dangling
    // pointer.
    if (fSuperitem)
        fSuperitem->fSubmenu = nullptr;
    // The list is emptied and each item's fMenu cleared before the delete, so nothing that runs in
    // an item's destructor can reach this half-destroyed menu through them.
    std::vector<BMenuItem*> items;
    items.swap(fItems);
    for (BMenuItem* item : items) {
        item->fMenu = nullptr;
        delete item;
    }
}

// Items.

bool BMenu::AddItem(BMenuItem* item)
{
    return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
    // An index equal to CountItems() appends. A set fMenu means a menu already owns the item, and
    // two owners would delete it twice.
    if (!item || item->fMenu || index < 0 || index > CountItems())
        return false;
    // A menu holding its own superitem would be its own descendant, and the recursive searches
    // would not end.
    if (item->fSubmenu == this)
        return false;
    fItems.insert(fItems.begin() + index, item);
    item->fMenu = this;
    item->fSelected = false;
    // The mark was set before the item joined this menu. Clearing the flag first lets SetMarked
    // handle it as a new mark, now with fMenu set, so radio mode can take it into account.
    if (item->fMarked) {
        item->fMarked = false;
        item->SetMarked(true);
    }
    // Keeps the selection on the same item: with item 2 selected, inserting at 1 or 2 makes it 3,
    // and inserting at 3 leaves it. The -1 for no selection is below any valid index.
    if (fSelected >= index)
        fSelected++;
    ItemChanged();
    return true;
}

bool BMenu::AddItem(BMenu* submenu)
{
    return AddItem(submenu, CountItems());
}

bool BMenu::AddItem(BMenu* submenu, int32 index)
{
    // Checked before the wrapping item is created, so a refused call does not leave a new item
    // without an owner.
    if (!submenu || submenu == this || submenu->fSuperitem || index < 0 || index > CountItems())
        return false;
    return AddItem(new BMenuItem(submenu), index);
}

bool BMenu::AddSeparatorItem()
{
    return AddItem(new BSeparatorItem());
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    BMenuItem* item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    item->fMenu = nullptr;
    item->fSelected = false;
    // Removing the selected item clears the selection; removing one before it shifts the index, so
    // 3 becomes 2 when item 1 goes.
    if (fSelected == index)
        fSelected = -1;
    else if (fSelected > index)
        fSelected--;
    ItemChanged();
    return item;
}

bool BMenu::RemoveItem(BMenuItem* item)
{
    int32 index = IndexOf(item);
    return index >= 0 && RemoveItem(index) != nullptr;
}

bool BMenu::RemoveItem(BMenu* submenu)
{
    int32 index = IndexOf(submenu);
    return index >= 0 && RemoveItem(index) != nullptr;
}

bool BMenu::RemoveItems(int32 index, int32 count, bool deleteItems)
{
    // The whole range is checked first, so a bad one removes nothing.
    if (index < 0 || count < 0 || index + count > CountItems())
        return false;
    for (int32 i = 0; i < count; i++) {
        // Later items move down after each removal, so the index stays the same: removing 2 items
        // at 1 takes the old items 1 and 2.
        BMenuItem* item = RemoveItem(index);
        // Without deleteItems nobody owns the removed items, so the caller needs its own pointers
        // to them beforehand.
        if (deleteItems)
            delete item;
    }
    return true;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[size_t(index)];
}

BMenu* BMenu::SubmenuAt(int32 index) const
{
    BMenuItem* item = ItemAt(index);
    return item ? item->Submenu() : nullptr;
}

int32 BMenu::CountItems() const
{
    return int32(fItems.size());
}

int32 BMenu::IndexOf(const BMenuItem* item) const
{
    auto at = std::find(fItems.begin(), fItems.end(), item);
    return at == fItems.end() ? -1 : int32(at - fItems.begin());
}

int32 BMenu::IndexOf(const BMenu* submenu) const
{
    // Plain items return a null submenu, so the test on the argument keeps null from matching the
    // first of them.
    for (size_t i = 0; i < fItems.size(); i++)
        if (submenu && fItems[i]->Submenu() == submenu)
            return int32(i);
    return -1;
}

BMenuItem* BMenu::FindItem(const char* label) const
{
    if (!label)
        return nullptr;
    for (BMenuItem* item : fItems)
        if (!item->IsSeparator() && item->fLabel == label)
            return item;
    // Submenus are searched only after this whole menu, so a match on item 3 here wins over one in
    // the submenu of item 0.
    for (BMenuItem* item : fItems)
        if (item->Submenu())
            if (BMenuItem* found = item->Submenu()->FindItem(label))
                return found;
    return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const
{
    // Items without a message are passed over, so a command of 0 does not match them.
    for (BMenuItem* item : fItems)
        if (item->Message() && item->Message()->what == command)
            return item;
    for (BMenuItem* item : fItems)
        if (item->Submenu())
            if (BMenuItem* found = item->Submenu()->FindItem(command))
                return found;
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const
{
    for (BMenuItem* item : fItems)
        if (item->IsMarked())
            return item;
    return nullptr;
}

int32 BMenu::FindMarkedIndex() const
{
    // With nothing marked this looks up null, which AddItem never lets into the list, so the
    // result is -1.
    return IndexOf(FindMarked());
}

status_t BMenu::SetTargetForItems(BHandler* target)
{
    status_t result = B_OK;
    for (BMenuItem* item : fItems) {
        status_t r = item->SetTarget(target);
        // A failure does not stop the loop; the other items still get the target, and the last
        // error is returned.
        if (r != B_OK)
            result = r;
    }
    return result;
}

status_t BMenu::SetTargetForItems(BMessenger messenger)
{
    for (BMenuItem* item : fItems)
        item->SetTarget(messenger);
    return B_OK;
}

void BMenu::SetEnabled(bool enabled)
{
    if (fEnabled == enabled)
        return;
    fEnabled = enabled;
    Invalidate();
    // The supermenu draws the item this menu hangs from, so it needs a redraw as well.
    if (BMenu* super = Supermenu())
        super->Invalidate();
    if (fOwnerView)
        fOwnerView->Invalidate();
}

bool BMenu::IsEnabled() const
{
    if (!fEnabled)
        return false;
    return fSuperitem ? fSuperitem->IsEnabled() : true;
}

void BMenu::SetRadioMode(bool on)
{
    fRadioMode = on;
    if (!on)
        fLabelFromMarked = false;
    if (fOwnerView)
        fOwnerView->Invalidate();
}

// Turning this on also turns on radio mode and copies the marked item's label at once. Turning it
// off leaves radio mode and the superitem's current label as they are.
void BMenu::SetLabelFromMarked(bool on)
{
    fLabelFromMarked = on;
    if (on) {
        fRadioMode = true;
        if (BMenuItem* marked = FindMarked(); marked && fSuperitem)
            fSuperitem->SetLabel(marked->Label());
    }
    if (fOwnerView)
        fOwnerView->Invalidate();
}

BMenu* BMenu::Supermenu() const
{
    return fSuperitem ? fSuperitem->Menu() : nullptr;
}

// Layout.

float BMenu::platform_item_height() const
{
    // With an ascent of 9.3 and a descent of 2.4 the text takes 12, giving 13 in a row and 17 in a
    // column.
    font_height fh;
    GetFontHeight(&fh);
    float text = std::ceil(fh.ascent + fh.descent);
    return fLayout == B_ITEMS_IN_ROW ? text + 1 : text + 5;
}

void BMenu::platform_layout_items()
{
    if (fLayoutValid)
        return;
    fLayoutValid = true;
    if (fLayout == B_ITEMS_IN_ROW) {
        // Frames include their right and bottom edges, hence the -1: items 30 and 42 wide span 0
        // to 29 and 30 to 71, with no gap or overlap.
        float x = 0;
        float height = platform_item_height();
        for (BMenuItem* item : fItems) {
            float w = 0;
            item->GetContentSize(&w, nullptr);
            w = std::ceil(w);
            item->fFrame = BRect(x, 0, x + w - 1, height - 1);
            x += w;
        }
        fContentHeight = height;
        return;
    }
    // The widest item is found in a pass of its own, because every frame in a column gets the full
    // width.
    float width = 0;
    for (BMenuItem* item : fItems) {
        float w = 0;
        item->GetContentSize(&w, nullptr);
        width = std::max(width, std::ceil(w));
    }
    // A column is at least as wide as the item it hangs from.
    if (fSuperitem && fSuperitem->Menu() && fSuperitem->Menu()->Layout() == B_ITEMS_IN_ROW)
        width = std::max(width, fSuperitem->Frame().Width() + 1 - 2);
    if (fOwnerView)
        width = std::max(width, fOwnerView->Bounds().Width() - 2);
    width = std::max(width, 40.0f);
    // Items start at 1 to leave the border line free. Two items 17 high in a column 40 wide get y
    // 1 to 17 and 18 to 34; y ends at 35 and the content height is 36.
    float y = 1;
    for (BMenuItem* item : fItems) {
        float h = 0;
        item->GetContentSize(nullptr, &h);
        h = std::ceil(h);
        item->fFrame = BRect(1, y, width, y + h - 1);
        y += h;
    }
    fContentHeight = y + 1;  // with the border below
}

void BMenu::GetPreferredSize(float* width, float* height)
{
    // The cached layout is not trusted here: a column's width also depends on the superitem's
    // frame and the owner view's bounds, which can change without ItemChanged.
    fLayoutValid = false;
    platform_layout_items();
    float w = 0;
    float h = 0;
    if (fLayout == B_ITEMS_IN_ROW) {
        w = fItems.empty() ? 20 : fItems.back()->fFrame.right + 1;
        h = fContentHeight;
    } else {
        // The extra 2 is the right border plus one to turn an edge into a count: a right edge of
        // 40 gives 42, the same as an empty column at minimum width.
        w = fItems.empty() ? 42 : fItems.front()->fFrame.right + 2;
        h = fItems.empty() ? 2 : fContentHeight;
    }
    // View sizes are one less than the pixels covered, so 42 pixels are reported as 41.
    if (width)
        *width = w - 1;
    if (height)
        *height = h - 1;
}

void BMenu::ResizeToPreferred()
{
    float w = 0;
    float h = 0;
    GetPreferredSize(&w, &h);
    ResizeTo(w, h);
}

int32 BMenu::platform_item_at(BPoint where) const
{
    // Reads the frames of the last layout and cannot refresh them, so callers lay the items out
    // first.
    for (size_t i = 0; i < fItems.size(); i++)
        if (fItems[i]->fFrame.Contains(where))
            return int32(i);
    return -1;
}

void BMenu::ItemChanged()
{
    // Cleared before the hook runs, so an override that measures the menu sees the new items.
    fLayoutValid = false;
    platform_items_changed();
    Invalidate();
    if (fOwnerView)
        fOwnerView->Invalidate();
}

void BMenu::platform_items_changed() {}

BWindow* BMenu::platform_owner_window() const
{
    for (const BMenu* menu = this; menu; menu = menu->Supermenu()) {
        if (menu->Window())
            return menu->Window();
        if (menu->fOwnerView && menu->fOwnerView->Window())
            return menu->fOwnerView->Window();
    }
    return nullptr;
}

// View hooks.

void BMenu::AttachedToWindow()
{
    BView::AttachedToWindow();
    fLayoutValid = false;
}

void BMenu::DetachedFromWindow()
{
    BView::DetachedFromWindow();
}

void BMenu::SetFont(const BFont* font, uint32 mask)
{
    BView::SetFont(font, mask);
    ItemChanged();
}

void BMenu::Draw(BRect updateRect)
{
    platform_layout_items();
    BRect bounds = Bounds();
    SetHighColor(kMenuColor);
    FillRect(bounds & updateRect);
    for (BMenuItem* item : fItems)
        if (item->fFrame.Intersects(updateRect))
            item->Draw();
    // The arrows and border come last because scrolled items may have been drawn underneath them.
    // A row has neither here.
    if (fLayout != B_ITEMS_IN_ROW) {
        if (fScrolls)
            DrawScrollArrows();
        SetHighColor(kBorderColor);
        StrokeRect(bounds);
    }
}

void BMenu::DrawScrollArrows()
{
    BRect bounds = Bounds();
    // Scrolling runs from -kArrowStrip, where the first item sits just below the top strip, to
    // maxScroll. With 300 of content in 200 visible pixels that is 112: the bounds then end at
    // 311, and the bottom strip starts at 300, right after the content.
    float maxScroll = fContentHeight + kArrowStrip - (bounds.Height() + 1);
    BRect top(bounds.left, bounds.top, bounds.right, bounds.top + kArrowStrip - 1);
    BRect bottom(bounds.left, bounds.bottom - kArrowStrip + 1, bounds.right, bounds.bottom);
    SetHighColor(kMenuColor);
    FillRect(top);
    FillRect(bottom);
    float mid = std::floor((bounds.left + bounds.right) / 2);
    // An arrow is dimmed once the view has reached that end of the range.
    SetHighColor(bounds.top > -kArrowStrip ? kArrowColor : kArrowDimColor);
    FillTriangle(BPoint(mid - 4, top.bottom - 3), BPoint(mid + 4, top.bottom - 3),
                 BPoint(mid, top.top + 3));
    SetHighColor(bounds.top < maxScroll ? kArrowColor : kArrowDimColor);
    FillTriangle(BPoint(mid - 4, bottom.top + 3), BPoint(mid + 4, bottom.top + 3),
                 BPoint(mid, bottom.bottom - 3));
}

void BMenu::MouseDown(BPoint where)
{
    if (fTracker && fTracker->IsOpen())
        fTracker->TrackMouseDown(ToWindowPoint(this, where));
}

void BMenu::MouseUp(BPoint where)
{
    if (fTracker && fTracker->IsOpen())
        fTracker->TrackMouseUp(ToWindowPoint(this, where));
}

void BMenu::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (fTracker && fTracker->IsOpen())
        fTracker->TrackMouseMoved(ToWindowPoint(this, where));
}

void BMenu::KeyDown(const char* bytes, int32 numBytes)
{
    if (fTracker && fTracker->IsOpen() && numBytes > 0) {
        // Keys go to the tracker as their first byte; without an open tracker they take the usual
        // view path.
        fTracker->TrackKey(bytes[0]);
        return;
    }
    BView::KeyDown(bytes, numBytes);
}

void BMenu::MessageReceived(BMessage* message)
{
    if (message->what == B_MOUSE_WHEEL_CHANGED && fTracker && fTracker->IsOpen()) {
        float dy = 0;
        message->FindFloat("be:wheel_delta_y", &dy);
        BPoint where;
        if (message->FindPoint("where", &where) != B_OK)
            where = BPoint(0, 0);
        fTracker->TrackWheel(where, dy);
        return;
    }
    BView::MessageReceived(message);
}

// Probe.

const char* BMenu::platform_class_name() const
{
    return "BMenu";
}

namespace {

platform::Json FrameJson(BRect r)
{
    platform::Json out = platform::Json::MakeObject();
    out.set("left", double(r.left));
    out.set("top", double(r.top));
    out.set("right", double(r.right));
    out.set("bottom", double(r.bottom));
    return out;
}

// Item frames are given in window coordinates, and only while the menu is
// on screen (a bar, or an open menu), so a tool can click them.
platform::Json DescribeItems(const BMenu* menu)
{
    // Worked out anew for each submenu in the recursion, so a closed submenu is listed without
    // frames even when its parent is on screen.
    bool onScreen = menu->Window() && !menu->IsHidden();
    BRect inWindow = onScreen ? menu->platform_frame_in_window() : BRect();
    BRect bounds = menu->Bounds();
    platform::Json items = platform::Json::MakeArray();
    for (int32 i = 0; i < menu->CountItems(); i++) {
        const BMenuItem* item = menu->ItemAt(i);
        platform::Json entry = platform::Json::MakeObject();
        if (item->IsSeparator()) {
            entry.set("separator", true);
            items.push(std::move(entry));
            continue;
        }
        entry.set("label", item->Label());
        entry.set("enabled", item->IsEnabled());
        entry.set("marked", item->IsMarked());
        entry.set("selected", item->IsSelected());
        entry.set("shortcut", item->platform_shortcut_text());
        entry.set("command", int64(item->Command()));
        // Subtracting the bounds' origin accounts for scrolling: an item at y 18 in a menu
        // scrolled to -12, whose top is at 100 in the window, is reported at 130.
        if (onScreen)
            entry.set("frame", FrameJson(item->Frame().OffsetByCopy(inWindow.left - bounds.left,
                                                                      inWindow.top - bounds.top)));
        if (const BMenu* sub = item->Submenu()) {
            platform::Json submenu = platform::Json::MakeObject();
            submenu.set("title", sub->Name());
            submenu.set("enabled", sub->IsEnabled());
            submenu.set("items", DescribeItems(sub));
            entry.set("submenu", std::move(submenu));
        }
        items.push(std::move(entry));
    }
    return items;
}

}  // namespace

void BMenu::platform_describe(platform::Json& out) const
{
    BView::platform_describe(out);
    out.set("title", Name());
    out.set("enabled", IsEnabled());
    out.set("radio_mode", fRadioMode);
    // An open tracker alone is not enough, as it may be showing other menus; this one must also be
    // visible in a window.
    out.set("open", fTracker != nullptr && fTracker->IsOpen() && !IsHidden() && Window() != nullptr);
    out.set("items", DescribeItems(this));
}
