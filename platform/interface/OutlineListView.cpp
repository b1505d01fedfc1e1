/*
 * Puts an outline on top of the list view by asking the shared index, fIndex, about two numberings
 * of the same nodes: full-list positions and visible rows. Items point to their node, so a lookup
 * goes from row or index to node to item and back. Adding and removing settle the item's level and
 * hand over to the list view's own insertion and removal; expanding, collapsing and sorting change
 * the index first and then report the changed rows. The expanded state lives both in the item and
 * in its node, and Expand and Collapse set the two together.
 */
#include "platform/interface/OutlineListView.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "platform/support/WorkerPool.h"

namespace {
const rgb_color kLatch = {80, 80, 80, 255};
}

BOutlineListView::BOutlineListView(BRect frame, const char* name, list_view_type type,
                                   uint32 resizingMode, uint32 flags)
    : BListView(frame, name, type, resizingMode, flags)
{
}

BOutlineListView::~BOutlineListView() = default;

// Level 0 at the end of the full list makes the item top-level whatever level it carried before.
// The membership test comes first so that a refused item keeps its level.
bool BOutlineListView::AddItem(BListItem* item)
{
    if (!item || item->fList)
        return false;
    item->SetOutlineLevel(0);
    return InsertItem(item, fIndex.Count(), 0);
}

bool BOutlineListView::AddItem(BListItem* item, int32 fullListIndex)
{
    if (!item)
        return false;
    return InsertItem(item, fullListIndex, int32(item->OutlineLevel()));
}

// The position is given by the superitem, not by the index, which is passed as -1. The level is
// one more than the superitem's, as the outline is defined by levels alone.
bool BOutlineListView::AddUnder(BListItem* item, BListItem* superitem)
{
    if (!item || item->fList || !superitem || superitem->fList != this)
        return false;
    item->SetOutlineLevel(superitem->OutlineLevel() + 1);
    return InsertItem(item, -1, 0, superitem);
}

bool BOutlineListView::AddListUnder(const std::vector<BListItem*>& items, BListItem* superitem)
{
    // Checked before the levels change, so a refusal leaves the items alone.
    if (!CanInsertUnder(items, superitem))
        return false;
    for (BListItem* item : items)
        item->SetOutlineLevel(superitem->OutlineLevel() + 1);
    return InsertItemsUnder(items, superitem);
}

bool BOutlineListView::RemoveItem(BListItem* item)
{
    return !TakeOut(item).empty();
}

// The item is looked up before it is taken out, since the index means another item afterwards. Its
// subitems leave the list too, but the caller gets just the item itself.
BListItem* BOutlineListView::RemoveItem(int32 fullListIndex)
{
    BListItem* item = FullListItemAt(fullListIndex);
    TakeOut(item);
    return item;
}

// The index stays put while the items after it move up. Subtrees go whole, so more than `count`
// items may leave: with A, its subitems B and C, then D, a call with index 0 and count 2 takes A,
// B and C in one step and stops with D left.
bool BOutlineListView::RemoveItems(int32 fullListIndex, int32 count)
{
    if (fullListIndex < 0 || count < 0 || fullListIndex + count > FullListCountItems())
        return false;
    // Each removal takes subitems along; stop once `count` items are gone.
    int32 removed = 0;
    while (removed < count && fullListIndex < FullListCountItems())
        removed += int32(TakeOut(FullListItemAt(fullListIndex)).size());
    return true;
}

BListItem* BOutlineListView::FullListItemAt(int32 fullListIndex) const
{
    return ItemOf(fIndex.At(fullListIndex));
}

int32 BOutlineListView::FullListIndexOf(const BListItem* item) const
{
    if (!item || item->fList != this)
        return -1;
    return fIndex.IndexOf(item->fNode);
}

// Goes through the visible list: the point gives a row, the row an item, and the item its
// full-list index. A point that yields no item gives -1.
int32 BOutlineListView::FullListIndexOf(BPoint point) const
{
    return FullListIndexOf(ItemAt(IndexOf(point)));
}

// Splits the range into equal runs and keeps the lowest match. With 100,000 items from 0 and 8
// threads, 24 parts would be possible, 8 are used and each takes 12,500 items. Fewer than 8,192
// remaining items give one part, searched on the calling thread.
int32 BOutlineListView::FullListFindFrom(int32 first, const std::function<bool(BListItem*)>& match) const
{
    const int32 count = FullListCountItems();
    first = std::max<int32>(first, 0);
    if (first >= count)
        return -1;
    // Parts of at least this many items, one a thread. The items lie all
    // over memory, so a step mostly waits for it (a few hundred nanoseconds
    // an item at 100,000, against a tenth of that for the same texts side
    // by side): threads wait side by side.
    constexpr int32 kPart = 4096;
    const int32 mostParts = int32(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    const int32 parts = std::clamp<int32>((count - first) / kPart, 1, mostParts);
    const int32 each = (count - first + parts - 1) / parts;
    // Starts at `count`, meaning no match, and only ever goes down.
    std::atomic<int32> found{count};
    // Each part pays for one search from the root and then steps from node to node. The look at
    // `found` every 256 items is just a hint to stop early, so a stale value costs some steps but
    // not the result.
    auto search = [&](size_t part) {
        int32 at = first + int32(part) * each;
        int32 end = std::min(count, at + each);
        const platform::OutlineIndex::Node* node = fIndex.At(at);
        for (; at < end && node; at++, node = platform::OutlineIndex::Next(node)) {
            // A part before this one has found it already.
            if ((at & 255) == 0 && found.load(std::memory_order_relaxed) < at)
                return;
            if (match(ItemOf(node))) {
                int32 seen = found.load();
                // Lowers `found` to this index unless a smaller one is there already; a failed
                // exchange reloads `seen` for the next comparison. If 100 is stored, a part that
                // matches at 5,000 leaves it alone.
                while (at < seen && !found.compare_exchange_weak(seen, at)) {
                }
                return;
            }
        }
    };
    if (parts == 1)
        search(0);
    else
        platform::RunParallel(size_t(parts), search);
    return found < count ? found.load() : -1;
}

int32 BOutlineListView::FullListCountItems() const
{
    return fIndex.Count();
}

int32 BOutlineListView::FullListCurrentSelection(int32 i) const
{
    return FullListIndexOf(ItemAt(CurrentSelection(i)));
}

BListItem* BOutlineListView::Superitem(const BListItem* item)
{
    if (!item || item->fList != this)
        return nullptr;
    return ItemOf(fIndex.Superitem(item->fNode));
}

// Direct subitems are picked by the index structure, while descendants of all levels lie in one
// run right after the superitem. With A at level 0 followed by B (1), C (2) and D (1), index 1
// under A is D for one level and C for all levels.
BListItem* BOutlineListView::ItemUnderAt(BListItem* superitem, bool oneLevelOnly, int32 index) const
{
    if (superitem && superitem->fList != this)
        return nullptr;
    Node* super = superitem ? superitem->fNode : nullptr;
    if (oneLevelOnly)
        return ItemOf(fIndex.ChildAt(super, index));
    if (index < 0)
        return nullptr;
    int32 first = super ? fIndex.IndexOf(super) + 1 : 0;
    int32 count = super ? fIndex.CountDescendants(super) : fIndex.Count();
    return index < count ? ItemOf(fIndex.At(first + index)) : nullptr;
}

int32 BOutlineListView::CountItemsUnder(BListItem* superitem, bool oneLevelOnly) const
{
    if (superitem && superitem->fList != this)
        return 0;
    Node* super = superitem ? superitem->fNode : nullptr;
    if (oneLevelOnly)
        return fIndex.CountChildren(super);
    return super ? fIndex.CountDescendants(super) : fIndex.Count();
}

// The node's flag, not the item's, decides whether there is anything to do, because the visible
// rows are counted from the nodes. The item's own row is the same before and after, as only rows
// below it appear.
void BOutlineListView::Expand(BListItem* item)
{
    if (!item || item->fList != this)
        return;
    item->SetExpanded(true);
    if (platform::OutlineIndex::IsExpanded(item->fNode))
        return;
    fIndex.SetExpanded(item->fNode, true);
    int32 row = IndexOf(item);
    InvalidateItem(row);
    if (fIndex.CountDescendants(item->fNode) > 0)
        RowsChanged(row);
}

void BOutlineListView::Collapse(BListItem* item)
{
    if (!item || item->fList != this)
        return;
    item->SetExpanded(false);
    if (!platform::OutlineIndex::IsExpanded(item->fNode))
        return;
    fIndex.SetExpanded(item->fNode, false);
    int32 row = IndexOf(item);
    InvalidateItem(row);
    // Without subitems no row disappears. Otherwise the selection may hold items that are now
    // hidden, so it is cleaned up after the rows have been updated.
    if (fIndex.CountDescendants(item->fNode) > 0) {
        RowsChanged(row);
        DropHiddenSelection();
    }
}

bool BOutlineListView::IsExpanded(int32 fullListIndex)
{
    BListItem* item = FullListItemAt(fullListIndex);
    return item && item->IsExpanded();
}

void BOutlineListView::SortItemsUnder(BListItem* superitem, bool oneLevelOnly,
                                      int (*compare)(const BListItem*, const BListItem*))
{
    if (!compare || (superitem && superitem->fList != this))
        return;
    // The index wants a strict "goes before", so just a negative result counts. Equal items answer
    // false both ways and keep their order.
    fIndex.SortUnder(superitem ? superitem->fNode : nullptr, oneLevelOnly, [compare](void* a, void* b) {
        return compare(static_cast<const BListItem*>(a), static_cast<const BListItem*>(b)) < 0;
    });
    // A hidden superitem has row -1 and a collapsed one shows no subitems; in both cases the order
    // changes but no visible row does. Sorting the top level affects the rows from 0 on.
    int32 row = superitem ? IndexOf(superitem) : 0;
    if (row >= 0 && (!superitem || superitem->IsExpanded()))
        RowsChanged(row);
}

// Uses the same arithmetic as DrawRow, and the two must stay in step. At level 2 in a row of
// height 20 the size is min(10, 18) = 10, so the square starts 30 right of the row's left edge and
// 5 below its top.
BRect BOutlineListView::platform_latch_frame(int32 row) const
{
    BListItem* item = ItemAt(row);
    if (!item || fIndex.CountDescendants(item->fNode) == 0)
        return BRect();
    BRect frame = ItemFrame(row);
    float left = frame.left + float(item->OutlineLevel()) * kLevelIndent;
    float size = std::min(kLevelIndent - 4, frame.Height() - 2);
    float top = std::floor(frame.top + (frame.Height() - size) / 2);
    return BRect(left + 2, top, left + 2 + size, top + size);
}

void BOutlineListView::DrawRow(BListItem* item, BRect frame)
{
    float indent = float(item->OutlineLevel()) * kLevelIndent;
    if (fIndex.CountDescendants(item->fNode) > 0) {
        float size = std::min(kLevelIndent - 4, frame.Height() - 2);
        float left = frame.left + indent + 2;
        float top = std::floor(frame.top + (frame.Height() - size) / 2);
        // The high colour belongs to the view and the item draws after the latch, so it is put
        // back before DrawItem.
        rgb_color old = HighColor();
        SetHighColor(kLatch);
        if (item->IsExpanded()) {  // pointing down
            FillTriangle(BPoint(left + 1, top + 2), BPoint(left + size - 1, top + 2),
                         BPoint(left + size / 2, top + size - 2));
        } else {  // pointing right
            FillTriangle(BPoint(left + 2, top + 1), BPoint(left + 2, top + size - 1),
                         BPoint(left + size - 2, top + size / 2));
        }
        SetHighColor(old);
    }
    // The item is indented by one level more than its own, with or without a latch, so siblings
    // line up.
    BRect itemFrame = frame;
    itemFrame.left += indent + kLevelIndent;
    item->DrawItem(this, itemFrame, false);
}

// The sensitive strip is a full level wide and as high as the row, larger than the drawn latch.
// With the row's left edge at 0, a level 1 item toggles for x from 14 up to but not including 28.
// True is returned only when the item was toggled.
bool BOutlineListView::RowMouseDown(int32 row, BListItem* item, BPoint where)
{
    float left = ItemFrame(row).left + float(item->OutlineLevel()) * kLevelIndent;
    if (where.x < left || where.x >= left + kLevelIndent || fIndex.CountDescendants(item->fNode) == 0)
        return false;
    if (item->IsExpanded())
        Collapse(item);
    else
        Expand(item);
    return true;
}

// Left first collapses an open item and, on a closed one or one without subitems, moves the
// selection to the superitem, so repeated presses climb the outline. A visible item's superitem is
// visible too, so it has a row to select. Both arrows are consumed even when nothing is selected.
void BOutlineListView::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && (bytes[0] == B_LEFT_ARROW || bytes[0] == B_RIGHT_ARROW)) {
        if (BListItem* item = ItemAt(CurrentSelection(0))) {
            if (bytes[0] == B_RIGHT_ARROW)
                Expand(item);
            else if (item->IsExpanded() && item->HasSubitems())
                Collapse(item);
            else if (BListItem* super = Superitem(item))
                Select(IndexOf(super));
        }
        return;
    }
    BListView::KeyDown(bytes, numBytes);
}
