// BOutlineListView: a list view whose items form an outline. The full list
// holds every item in outline order (each item directly followed by its
// subitems, expanded or not); the list view's own ItemAt, IndexOf and
// CountItems work on the visible list, the items whose superitems are all
// expanded. A latch left of an item with subitems expands or collapses it.
//
// Every operation below but the sort costs O(log n).
#pragma once

#include <functional>

#include "platform/interface/ListView.h"

class BOutlineListView : public BListView {
public:
    BOutlineListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
                     uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                     uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BOutlineListView() override;

    // Appends at the top level (level 0).
    bool AddItem(BListItem* item) override;
    // Inserts at a full-list index, keeping the item's own outline level.
    bool AddItem(BListItem* item, int32 fullListIndex) override;
    // Inserts as the first subitem of `superitem`, directly after it, one
    // level below it.
    virtual bool AddUnder(BListItem* item, BListItem* superitem);
    // Many at once, in this order, as the first subitems of `superitem`
    // (what AddUnder of each from the last to the first would give); false,
    // with none added, when one is already in a list.
    bool AddListUnder(const std::vector<BListItem*>& items, BListItem* superitem);

    // Remove the item with all its subitems (none of them is deleted).
    bool RemoveItem(BListItem* item) override;
    BListItem* RemoveItem(int32 fullListIndex) override;
    bool RemoveItems(int32 fullListIndex, int32 count) override;

    BListItem* FullListItemAt(int32 fullListIndex) const;
    int32 FullListIndexOf(const BListItem* item) const;
    int32 FullListIndexOf(BPoint point) const;
    int32 FullListCountItems() const;
    bool FullListHasItem(const BListItem* item) const { return HasItem(item); }
    bool FullListIsEmpty() const { return FullListCountItems() == 0; }
    BListItem* FullListFirstItem() const { return FullListItemAt(0); }
    BListItem* FullListLastItem() const { return FullListItemAt(FullListCountItems() - 1); }
    int32 FullListCurrentSelection(int32 i = 0) const;
    // The full-list index of the first item from `first` on that `match`
    // takes, or -1: a walk over the items, not O(log n). A long list is
    // walked in parts on several threads at once: `match` must only read.
    int32 FullListFindFrom(int32 first, const std::function<bool(BListItem*)>& match) const;

    // A null superitem stands for the top level.
    BListItem* Superitem(const BListItem* item);
    BListItem* ItemUnderAt(BListItem* superitem, bool oneLevelOnly, int32 index) const;
    int32 CountItemsUnder(BListItem* superitem, bool oneLevelOnly) const;

    void Expand(BListItem* item);
    void Collapse(BListItem* item);
    bool IsExpanded(int32 fullListIndex);

    // Sorts the subitems of `superitem` (each keeps its subitems after it);
    // with `oneLevelOnly` false, the subitems of every level below as well.
    // `compare` judges two items by what they hold: in a large outline it is
    // called from several threads at once (each level's lists apart).
    void SortItemsUnder(BListItem* superitem, bool oneLevelOnly,
                        int (*compare)(const BListItem*, const BListItem*));

    void KeyDown(const char* bytes, int32 numBytes) override;

    // The width of one outline level, which also holds the latch.
    static constexpr float kLevelIndent = 14;
    // Platform: the latch square of a visible row (invalid without one).
    BRect platform_latch_frame(int32 row) const;

protected:
    void DrawRow(BListItem* item, BRect frame) override;
    bool RowMouseDown(int32 row, BListItem* item, BPoint where) override;
};
