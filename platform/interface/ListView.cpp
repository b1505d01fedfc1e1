/*
 * Shows a scrolling column of items, tracks which are selected and sends messages on selection and
 * invocation. The order, heights and visibility of rows live in fIndex, while each item carries
 * its own selected flag and a link back to its list and node. Insertions, removals and height
 * changes update fIndex first and then go through RowsChanged, which repaints and adjusts the
 * scroll bar. Selection changes go through SetSelected row by row and are announced once by
 * SelectionDidChange. Public row numbers count visible rows, whereas loops over fIndex.Count also
 * reach rows hidden in collapsed parts.
 */
#include "platform/interface/ListView.h"

#include <algorithm>
#include <cmath>

#include "platform/app/AppDefs.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/interface/ScrollBar.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/support/Json.h"

namespace {
// Rows beyond this many are left out of the inspector's description.
constexpr int32 kMaxDescribedRows = 2000;
// Rows scrolled for a wheel delta of 1.
constexpr float kWheelRows = 3;
}  // namespace

// B_FRAME_EVENTS is added to the caller's flags so that FrameResized runs and the scroll bar
// follows the view's size.
BListView::BListView(BRect frame, const char* name, list_view_type type, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags | B_FRAME_EVENTS), fType(type)
{
}

BListView::~BListView()
{
    if (fVerticalBar)
        fVerticalBar->platform_drop_target(this);
    if (fHorizontalBar)
        fHorizontalBar->platform_drop_target(this);
    delete fSelectionMessage;
    std::vector<void*> items;
    // The items still in the list are deleted with it. Each is unlinked first, so nothing its
    // destructor does can reach back into this half-destroyed list.
    fIndex.Clear(&items);
    for (void* p : items) {
        BListItem* item = static_cast<BListItem*>(p);
        item->fList = nullptr;
        item->fNode = nullptr;
        delete item;
    }
}

bool BListView::InsertItem(BListItem* item, int32 index, int32 level, BListItem* superitem)
{
    // An item can be in one list at a time; a non-null fList means it is taken.
    if (!item || item->fList)
        return false;
    // With a superitem, index and level are ignored. Without one, index is a position among all
    // items, hidden ones included, and Count itself means the end.
    if (superitem ? superitem->fList != this : (index < 0 || index > fIndex.Count()))
        return false;
    BFont font;
    GetFont(&font);
    // Runs while fList is still null, so SetHeight does not call back into the list; the height
    // reaches fIndex with the insertion below.
    item->Update(this, &font);
    // Height is bottom minus top, so a row of height 15 covers 16 pixels. The index stores the 16,
    // and the same + 1 appears wherever rows are stacked.
    double height = double(item->Height()) + 1;
    item->fNode = superitem ? fIndex.InsertFirstUnder(superitem->fNode, item, item->IsExpanded(), height)
                            : fIndex.Insert(index, item, level, item->IsExpanded(), height);
    item->fList = this;
    if (item->IsSelected()) {
        item->Deselect();  // selection belongs to the list that shows it
    }
    RowsChanged(fIndex.VisibleIndexOf(item->fNode));
    return true;
}

bool BListView::CanInsertUnder(const std::vector<BListItem*>& items, const BListItem* superitem) const
{
    if (!superitem || superitem->fList != this)
        return false;
    for (const BListItem* item : items) {
        if (!item || item->fList)
            return false;
    }
    return true;
}

bool BListView::InsertItemsUnder(const std::vector<BListItem*>& items, BListItem* superitem)
{
    // The whole batch is checked before anything is touched, so a refusal leaves both the list and
    // the items as they were.
    if (!CanInsertUnder(items, superitem))
        return false;
    BFont font;
    GetFont(&font);
    std::vector<platform::OutlineIndex::NewItem> added;
    added.reserve(items.size());
    for (BListItem* item : items) {
        item->Update(this, &font);
        added.push_back({item, item->IsExpanded(), double(item->Height()) + 1});
    }
    std::vector<Node*> nodes;
    fIndex.InsertFirstUnder(superitem->fNode, added, nodes);
    // The nodes are matched to the items by position: nodes[i] belongs to items[i].
    for (size_t i = 0; i < items.size(); i++) {
        items[i]->fNode = nodes[i];
        items[i]->fList = this;
        if (items[i]->IsSelected())
            items[i]->Deselect();  // selection belongs to the list that shows it
    }
    // One repaint from the first new row covers the batch, since everything below it has moved as
    // well.
    if (!nodes.empty())
        RowsChanged(fIndex.VisibleIndexOf(nodes.front()));
    return true;
}

bool BListView::AddItem(BListItem* item)
{
    return InsertItem(item, fIndex.Count(), 0);
}

bool BListView::AddItem(BListItem* item, int32 index)
{
    return InsertItem(item, index, 0);
}

std::vector<BListItem*> BListView::TakeOut(BListItem* item)
{
    std::vector<BListItem*> out;
    if (!item || item->fList != this)
        return out;
    // Read before the removal, because the node cannot be asked afterwards.
    int32 row = fIndex.VisibleIndexOf(item->fNode);
    std::vector<void*> removed;
    // Removing a node may take its subitems along, so the loop below unlinks every item that comes
    // back. None is deleted: the caller gets them all in the result.
    fIndex.Remove(item->fNode, &removed);
    bool selectionChanged = false;
    for (void* p : removed) {
        BListItem* gone = static_cast<BListItem*>(p);
        if (gone->IsSelected()) {
            gone->Deselect();
            fSelectedCount--;
            selectionChanged = true;
        }
        // Both pointers are compared and cleared here so that they never refer to an item outside
        // the list.
        if (gone == fSingleSelection)
            fSingleSelection = nullptr;
        if (gone == fLastClicked)
            fLastClicked = nullptr;
        gone->fList = nullptr;
        gone->fNode = nullptr;
        out.push_back(gone);
    }
    RowsChanged(row);
    // Announced only after the index, the links and the count agree again, because the hook may
    // query the list.
    if (selectionChanged)
        SelectionDidChange();
    return out;
}

bool BListView::RemoveItem(BListItem* item)
{
    return !TakeOut(item).empty();
}

BListItem* BListView::RemoveItem(int32 index)
{
    // A bad index gives null, which TakeOut ignores and this method returns.
    BListItem* item = ItemAt(index);
    TakeOut(item);
    return item;
}

bool BListView::RemoveItems(int32 index, int32 count)
{
    if (index < 0 || count < 0 || index + count > CountItems())
        return false;
    // The index stays the same because the rows below move up: in a flat list, taking 3 rows from
    // 2 removes the former rows 2, 3 and 4.
    for (int32 i = 0; i < count; i++)
        TakeOut(ItemAt(index));
    return true;
}

void BListView::MakeEmpty()
{
    bool hadSelection = fSelectedCount > 0;
    std::vector<void*> items;
    // Unlike the destructor, this only detaches the items; they stay alive and the caller remains
    // responsible for them.
    fIndex.Clear(&items);
    for (void* p : items) {
        BListItem* item = static_cast<BListItem*>(p);
        item->fList = nullptr;
        item->fNode = nullptr;
        item->Deselect();
    }
    fSingleSelection = fLastClicked = nullptr;
    fSelectedCount = 0;
    RowsChanged(0);
    if (hadSelection)
        SelectionDidChange();
}

BListItem* BListView::ItemAt(int32 index) const
{
    return ItemOf(fIndex.VisibleAt(index));
}

int32 BListView::IndexOf(const BListItem* item) const
{
    // Checked before fNode is used, since a node is only meaningful to the index of its own list.
    if (!item || item->fList != this)
        return -1;
    return fIndex.VisibleIndexOf(item->fNode);
}

int32 BListView::IndexOf(BPoint point) const
{
    return fIndex.VisibleIndexAt(double(point.y));
}

int32 BListView::CountItems() const
{
    return fIndex.VisibleCount();
}

bool BListView::HasItem(const BListItem* item) const
{
    return item && item->fList == this;
}

// Selection.

void BListView::SetSelected(BListItem* item, bool selected)
{
    // Keeps the item's flag and fSelectedCount in step; the early return stops an item from being
    // counted twice. Callers look after fSingleSelection and call SelectionDidChange themselves,
    // once per operation.
    if (item->IsSelected() == selected)
        return;
    if (selected) {
        item->Select();
        fSelectedCount++;
    } else {
        item->Deselect();
        fSelectedCount--;
    }
    InvalidateItem(IndexOf(item));
}

void BListView::Select(int32 index, bool extend)
{
    Select(index, index, extend);
}

void BListView::Select(int32 from, int32 to, bool extend)
{
    // A range that is not wholly inside the visible rows is refused, not clipped, and the old
    // selection stays.
    if (from < 0 || to < from || to >= CountItems())
        return;
    bool changed = false;
    if (fType == B_SINGLE_SELECTION_LIST) {
        // A single-selection list uses only `from`; `to` and `extend` have no effect.
        BListItem* item = ItemAt(from);
        // Choosing the selected row again sends no second notification.
        if (fSingleSelection == item && item->IsSelected())
            return;
        if (fSingleSelection)
            SetSelected(fSingleSelection, false);
        SetSelected(item, true);
        fSingleSelection = item;
        changed = true;
    } else {
        if (!extend) {
            // Goes over all items, not just visible rows, so that selected items in collapsed
            // parts are cleared too. It ends early once nothing is selected.
            for (int32 i = 0, n = fIndex.Count(); i < n && fSelectedCount > 0; i++) {
                Node* node = fIndex.At(i);
                BListItem* item = ItemOf(node);
                int32 row = fIndex.VisibleIndexOf(node);
                // Rows inside the new range keep their selection. With 2 to 4 selected, Select(3,
                // 5, false) clears 2, leaves 3 and 4 alone and adds 5, with one notification.
                if (item->IsSelected() && (row < from || row > to)) {
                    SetSelected(item, false);
                    changed = true;
                }
            }
        }
        for (int32 i = from; i <= to; i++) {
            BListItem* item = ItemAt(i);
            if (!item->IsSelected()) {
                SetSelected(item, true);
                changed = true;
            }
        }
    }
    if (changed)
        SelectionDidChange();
}

void BListView::Deselect(int32 index)
{
    BListItem* item = ItemAt(index);
    if (!item || !item->IsSelected())
        return;
    SetSelected(item, false);
    if (item == fSingleSelection)
        fSingleSelection = nullptr;
    SelectionDidChange();
}

void BListView::DeselectAll()
{
    if (fSelectedCount == 0)
        return;
    if (fSingleSelection) {
        SetSelected(fSingleSelection, false);
        fSingleSelection = nullptr;
    }
    // Asks for selection 0 each time because every pass removes the first one and the next takes
    // its place.
    for (int32 i = CurrentSelection(0); i >= 0; i = CurrentSelection(0))
        SetSelected(ItemAt(i), false);
    if (fSelectedCount > 0) {
        // Selected rows hidden in collapsed parts of an outline.
        for (int32 i = 0, n = fIndex.Count(); i < n && fSelectedCount > 0; i++) {
            BListItem* item = ItemOf(fIndex.At(i));
            if (item->IsSelected())
                SetSelected(item, false);
        }
    }
    SelectionDidChange();
}

void BListView::DropHiddenSelection()
{
    if (fSelectedCount == 0)
        return;
    bool changed = false;
    // In a single-selection list this pointer is the whole selection, so the scan below is needed
    // only for multiple selection.
    if (fSingleSelection && !fIndex.IsVisible(fSingleSelection->fNode)) {
        SetSelected(fSingleSelection, false);
        fSingleSelection = nullptr;
        changed = true;
    }
    if (fType == B_MULTIPLE_SELECTION_LIST) {
        for (int32 i = 0, n = fIndex.Count(); i < n; i++) {
            Node* node = fIndex.At(i);
            BListItem* item = ItemOf(node);
            if (item->IsSelected() && !fIndex.IsVisible(node)) {
                SetSelected(item, false);
                changed = true;
            }
        }
    }
    if (changed)
        SelectionDidChange();
}

bool BListView::IsItemSelected(int32 index) const
{
    BListItem* item = ItemAt(index);
    return item && item->IsSelected();
}

int32 BListView::CurrentSelection(int32 i) const
{
    // Finds the i-th selected row, counting visible rows from the top, and returns -1 when there
    // are no more. Callers therefore loop until the result is negative.
    if (i < 0 || fSelectedCount == 0)
        return -1;
    if (fType == B_SINGLE_SELECTION_LIST)
        return i == 0 && fSingleSelection ? IndexOf(fSingleSelection) : -1;
    for (int32 row = 0, n = CountItems(); row < n; row++) {
        // The count drops only at selected rows. With rows 1 and 4 selected and i = 1, row 1
        // lowers i to 0 and row 4 is returned. Each call scans from row 0.
        if (ItemAt(row)->IsSelected() && i-- == 0)
            return row;
    }
    return -1;
}

void BListView::SetListType(list_view_type type)
{
    if (type == fType)
        return;
    if (type == B_SINGLE_SELECTION_LIST && fSelectedCount > 0) {
        // The first selected row is noted before the selection is cleared under the old type, then
        // selected again under the new one. If only hidden rows were selected, keep is -1 and
        // Select does nothing. Clearing and selecting each notify.
        int32 keep = CurrentSelection(0);
        DeselectAll();
        fType = type;
        Select(keep);
        return;
    }
    fType = type;
}

void BListView::SelectionDidChange()
{
    // The hook runs before the message is sent. The message goes through Invoke, so it carries the
    // same added fields as an invocation.
    SelectionChanged();
    if (fSelectionMessage)
        Invoke(fSelectionMessage);
}

void BListView::SelectionChanged() {}

void BListView::SetSelectionMessage(BMessage* message)
{
    // The list owns this message, and the same pointer set twice must not be freed.
    if (message == fSelectionMessage)
        return;
    delete fSelectionMessage;
    fSelectionMessage = message;
}

uint32 BListView::SelectionCommand() const
{
    return fSelectionMessage ? fSelectionMessage->what : 0;
}

void BListView::SetInvocationMessage(BMessage* message)
{
    // Stored as the BInvoker's message, which Invoke falls back to when given null.
    SetMessage(message);
}

status_t BListView::Invoke(BMessage* message)
{
    BMessage* source = message ? message : Message();
    if (!source)
        return B_BAD_VALUE;
    // The fields go into a copy, so the stored message does not gather more "index" values with
    // each send.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    // Adds one "index" per selected visible row, from the top: rows 1 and 4 give the values 1 and
    // 4. With no selection the field is absent.
    for (int32 i = 0, row; (row = CurrentSelection(i)) >= 0; i++)
        copy.AddInt32("index", row);
    return BInvoker::Invoke(&copy);
}

// Geometry and scrolling.

BRect BListView::ItemFrame(int32 index) const
{
    BListItem* item = ItemAt(index);
    if (!item)
        return BRect();
    BRect bounds = Bounds();
    // Rows run from the top of the content, so this is a position in the view's scrolled
    // coordinates, comparable with Bounds.
    float top = float(fIndex.VisibleTop(index));
    return BRect(bounds.left, top, bounds.right, top + item->Height());
}

void BListView::InvalidateItem(int32 index)
{
    // A hidden or missing row yields a default BRect, which the IsValid test filters out, so
    // SetSelected can pass -1 here.
    BRect frame = ItemFrame(index);
    if (frame.IsValid() && frame.Intersects(Bounds()))
        Invalidate(frame);
}

float BListView::platform_content_height() const
{
    return float(fIndex.VisibleHeight());
}

void BListView::UpdateScrollBar()
{
    BRect bounds = Bounds();
    float content = platform_content_height();
    // For a view of height 199 the page is 200 pixels. With 500 pixels of content, maximum is 300
    // and the proportion 0.4; rows of 20 pixels give steps of 20 and 180, so paging keeps one row
    // of the previous page in sight.
    float page = bounds.Height() + 1;
    float maximum = std::max(0.0f, content - page);
    if (fVerticalBar) {
        BListItem* first = ItemAt(0);
        float step = first ? first->Height() + 1 : 16;
        fVerticalBar->SetSteps(step, std::max(step, page - step));
        fVerticalBar->SetProportion(content > 0 ? std::min(1.0f, page / content) : 1.0f);
        fVerticalBar->SetRange(0, maximum);
    }
    // After rows are removed or the view grows, the old position may lie past the end of the
    // content; this pulls it back.
    if (bounds.top > maximum)
        platform_scroll_to(maximum);
}

void BListView::platform_scroll_to(float top)
{
    float maximum = std::max(0.0f, platform_content_height() - (Bounds().Height() + 1));
    // Whole pixels only, held between 0 and the last position that still fills the view.
    top = std::clamp(std::round(top), 0.0f, maximum);
    if (fVerticalBar)
        fVerticalBar->SetValue(top);  // scrolls this view through the bar's hook
    // Scrolls directly when there is no bar or the bar has not brought the view to this position.
    if (Bounds().top != top)
        ScrollTo(Bounds().left, top);
}

void BListView::platform_set_scroll_bar(BScrollBar* bar, orientation direction)
{
    (direction == B_VERTICAL ? fVerticalBar : fHorizontalBar) = bar;
    // A newly attached bar knows nothing of the rows yet, so it gets its range and steps at once.
    if (bar && direction == B_VERTICAL)
        UpdateScrollBar();
}

void BListView::RowsChanged(int32 fromRow)
{
    // A negative row is not on show, so neither the picture nor the scroll range has changed.
    if (fromRow < 0)
        return;
    BRect bounds = Bounds();
    // The row may be one past the last, as after removing the last row or emptying the list; the
    // area below then needs repainting all the same.
    float top = float(fIndex.VisibleTop(fromRow));
    if (top <= bounds.bottom)
        Invalidate(BRect(bounds.left, std::max(top, bounds.top), bounds.right, bounds.bottom));
    UpdateScrollBar();
}

void BListView::ItemHeightChanged(BListItem* item)
{
    if (!item->fNode)
        return;
    // The index must have the new height before RowsChanged reads row positions and the total from
    // it.
    fIndex.SetHeight(item->fNode, double(item->Height()) + 1);
    RowsChanged(fIndex.VisibleIndexOf(item->fNode));
}

void BListView::ScrollToSelection()
{
    int32 row = CurrentSelection(0);
    if (row < 0)
        return;
    BRect frame = ItemFrame(row);
    BRect bounds = Bounds();
    // Scrolls no further than needed: a row above the view is put at its top edge, one below at
    // its bottom edge. A row ending at 319 in a view of height 199 gives top 120.
    if (frame.top < bounds.top)
        platform_scroll_to(frame.top);
    else if (frame.bottom > bounds.bottom)
        platform_scroll_to(frame.bottom - bounds.Height());
}

void BListView::FrameResized(float width, float height)
{
    // A taller view lowers the maximum: with 500 pixels of content scrolled to 300, growing from
    // 200 to 300 pixels moves the view to 200.
    UpdateScrollBar();
}

void BListView::SetFont(const BFont* font, uint32 mask)
{
    BView::SetFont(font, mask);
    BFont now;
    // The font is read back because mask may have changed only part of it, and items need the
    // complete result.
    GetFont(&now);
    for (int32 i = 0, n = fIndex.Count(); i < n; i++) {
        BListItem* item = ItemOf(fIndex.At(i));
        // BListItem::Update ends in SetHeight, which brings the new height into fIndex. Hidden
        // items are updated too, so they have the right height when shown.
        item->Update(this, &now);
    }
    Invalidate();
}

void BListView::MakeFocus(bool focus)
{
    BView::MakeFocus(focus);
}

void BListView::SortItems(int (*compare)(const void*, const void*))
{
    // Plain lists hold level-0 rows only: sort the top level.
    fIndex.SortUnder(nullptr, true, [compare](void* a, void* b) {
        // `compare` follows the qsort convention: it receives the addresses of two item pointers,
        // not the items. Selection flags belong to the items and move with them.
        BListItem* x = static_cast<BListItem*>(a);
        BListItem* y = static_cast<BListItem*>(b);
        return compare(&x, &y) < 0;
    });
    Invalidate();
}

// Drawing and input.

void BListView::DrawRow(BListItem* item, BRect frame)
{
    item->DrawItem(this, frame, false);
}

bool BListView::RowMouseDown(int32, BListItem*, BPoint)
{
    // Returning true makes MouseDown stop before it changes the selection; this version leaves all
    // clicks to it.
    return false;
}

void BListView::Draw(BRect updateRect)
{
    // Starts at the first row the update touches, so long lists cost only what is on show. The
    // clamp keeps an area above the content from missing row 0.
    int32 row = fIndex.VisibleIndexAt(double(std::max(updateRect.top, 0.0f)));
    if (row < 0)
        return;
    BRect bounds = Bounds();
    float top = float(fIndex.VisibleTop(row));
    for (int32 n = CountItems(); row < n && top <= updateRect.bottom; row++) {
        BListItem* item = ItemAt(row);
        BRect frame(bounds.left, top, bounds.right, top + item->Height());
        DrawRow(item, frame);
        // Adds up heights as it goes rather than asking the index for each row; the extra 1
        // matches the height stored there.
        top += item->Height() + 1;
    }
}

void BListView::MouseDown(BPoint where)
{
    if (!IsFocus())
        MakeFocus(true);
    int32 row = IndexOf(where);
    BListItem* item = ItemAt(row);
    if (!item)
        return;
    if (RowMouseDown(row, item, where))
        return;
    // Without a current message the click counts as single and unmodified.
    int32 clicks = 1;
    uint32 modifiers = 0;
    if (BWindow* window = Window()) {
        if (BMessage* current = window->CurrentMessage()) {
            clicks = current->GetInt32("clicks", 1);
            modifiers = uint32(current->GetInt32("modifiers", 0));
        }
    }
    if (fType == B_MULTIPLE_SELECTION_LIST && (modifiers & (B_SHIFT_KEY | B_COMMAND_KEY))) {
        // Shift takes precedence over Command. It extends from the topmost selected row: with 6
        // selected, a click on 3 selects 3 to 6, and rows already selected elsewhere stay. With
        // nothing selected, Shift just adds the clicked row.
        if ((modifiers & B_SHIFT_KEY) && CurrentSelection(0) >= 0) {
            int32 anchor = CurrentSelection(0);
            Select(std::min(anchor, row), std::max(anchor, row), true);
        } else if (item->IsSelected()) {
            Deselect(row);
        } else {
            Select(row, true);
        }
    } else {
        Select(row);
    }
    // Two quick clicks on different rows do not invoke, and neither does a Command click that has
    // just deselected the row.
    if (clicks >= 2 && item == fLastClicked && item->IsSelected())
        Invoke();
    fLastClicked = item;
}

void BListView::KeyDown(const char* bytes, int32 numBytes)
{
    // The navigation keys are single bytes; longer sequences are characters for BView.
    if (numBytes != 1) {
        BView::KeyDown(bytes, numBytes);
        return;
    }
    int32 count = CountItems();
    int32 current = CurrentSelection(0);
    BRect bounds = Bounds();
    // One row less than fits, so a row stays in sight, and at least 1. A view of height 199 with
    // rows of height 19 fits 10 and moves by 9.
    int32 pageRows = 1;
    if (BListItem* first = ItemAt(0))
        pageRows = std::max(int32(1), int32((bounds.Height() + 1) / (first->Height() + 1)) - 1);
    int32 target = -1;
    switch (bytes[0]) {
        // With no selection, Up starts at the last row and Down at the first.
        case B_UP_ARROW: target = current > 0 ? current - 1 : (current < 0 ? count - 1 : 0); break;
        case B_DOWN_ARROW: target = current < 0 ? 0 : std::min(current + 1, count - 1); break;
        case B_HOME: target = 0; break;
        case B_END: target = count - 1; break;
        case B_PAGE_UP: target = std::max(int32(0), (current < 0 ? 0 : current) - pageRows); break;
        case B_PAGE_DOWN: target = std::min(count - 1, (current < 0 ? 0 : current) + pageRows); break;
        case B_ENTER:
            if (current >= 0)
                Invoke();
            // Enter is used up here even when nothing is selected.
            return;
        default: BView::KeyDown(bytes, numBytes); return;
    }
    // In an empty list the targets come out as -1 or 0, and both fail this test.
    if (target >= 0 && target < count) {
        Select(target);
        ScrollToSelection();
    }
}

void BListView::MessageReceived(BMessage* message)
{
    if (message->what == B_MOUSE_WHEEL_CHANGED) {
        float dy = 0;
        if (message->FindFloat("be:wheel_delta_y", &dy) == B_OK && dy != 0) {
            BListItem* first = ItemAt(0);
            float row = first ? first->Height() + 1 : 16;
            // A delta of 1 over rows of 20 pixels moves 60 pixels. The first row's height stands
            // for all, and platform_scroll_to limits the result.
            platform_scroll_to(Bounds().top + dy * kWheelRows * row);
        }
        // Wheel messages end here, even with no vertical delta.
        return;
    }
    BView::MessageReceived(message);
}

void BListView::platform_describe(platform::Json& out) const
{
    BView::platform_describe(out);
    out.set("listType", fType == B_SINGLE_SELECTION_LIST ? "single" : "multiple");
    // "count" includes hidden items and "visibleCount" does not; the rows below follow the full
    // order, with "visible" telling them apart.
    out.set("count", fIndex.Count());
    out.set("visibleCount", CountItems());
    out.set("selection", CurrentSelection(0));
    out.set("scroll", double(Bounds().top));
    platform::Json rows = platform::Json::MakeArray();
    int32 n = std::min(fIndex.Count(), kMaxDescribedRows);
    for (int32 i = 0; i < n; i++) {
        Node* node = fIndex.At(i);
        BListItem* item = ItemOf(node);
        platform::Json row = platform::Json::MakeObject();
        // Only string items have text to report; other kinds are listed without the field.
        if (auto* text = dynamic_cast<BStringItem*>(item))
            row.set("text", text->Text());
        row.set("level", int32(item->OutlineLevel()));
        row.set("expanded", item->IsExpanded());
        row.set("enabled", item->IsEnabled());
        row.set("selected", item->IsSelected());
        row.set("visible", fIndex.IsVisible(node));
        row.set("row", fIndex.VisibleIndexOf(node));
        rows.push(std::move(row));
    }
    out.set("rows", std::move(rows));
    out.set("rowsTruncated", fIndex.Count() > n);
}
