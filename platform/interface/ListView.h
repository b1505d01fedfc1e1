// BListView: a column of BListItem rows with single or multiple selection.
// It is a BInvoker for its invocation message (double click or Enter) and
// sends its selection message whenever the selection changes; both carry
// the int32 "index" of the selected visible row.
//
// The rows live in an order-statistic tree, so adding, removing and finding
// rows costs O(log n) at any size, and Draw touches only the rows in the
// update rectangle. The list deletes the items it still holds when it is
// destroyed.
#pragma once

#include <vector>

#include "platform/interface/GraphicsDefs.h"
#include "platform/interface/Invoker.h"
#include "platform/interface/ListItem.h"
#include "platform/interface/OutlineIndex.h"
#include "platform/interface/View.h"

class BScrollBar;

class BListView : public BView, public BInvoker {
public:
    BListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
              uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BListView() override;

    // An item belongs to one list at a time; adding it to a second fails.
    virtual bool AddItem(BListItem* item);
    virtual bool AddItem(BListItem* item, int32 index);
    virtual bool RemoveItem(BListItem* item);
    virtual BListItem* RemoveItem(int32 index);
    virtual bool RemoveItems(int32 index, int32 count);
    // Removes every item without deleting it.
    virtual void MakeEmpty();

    // The rows shown (in an outline list: those whose superitems are all
    // expanded).
    BListItem* ItemAt(int32 index) const;
    BListItem* FirstItem() const { return ItemAt(0); }
    BListItem* LastItem() const { return ItemAt(CountItems() - 1); }
    int32 IndexOf(const BListItem* item) const;  // -1 when not shown
    int32 IndexOf(BPoint point) const;            // the row under a point
    int32 CountItems() const;
    bool IsEmpty() const { return CountItems() == 0; }
    bool HasItem(const BListItem* item) const;

    void Select(int32 index, bool extend = false);
    void Select(int32 from, int32 to, bool extend = false);
    void Deselect(int32 index);
    void DeselectAll();
    bool IsItemSelected(int32 index) const;
    // The i-th selected row, in row order; -1 past the last.
    int32 CurrentSelection(int32 i = 0) const;
    list_view_type ListType() const { return fType; }
    void SetListType(list_view_type type);

    void ScrollToSelection();
    void InvalidateItem(int32 index);
    BRect ItemFrame(int32 index) const;

    // The list owns these messages.
    virtual void SetSelectionMessage(BMessage* message);
    BMessage* SelectionMessage() const { return fSelectionMessage; }
    uint32 SelectionCommand() const;
    virtual void SetInvocationMessage(BMessage* message);
    BMessage* InvocationMessage() const { return Message(); }
    uint32 InvocationCommand() const { return Command(); }
    // Sends a copy of `message` (or of the invocation message) with "when",
    // "source" and the "index" of every selected row.
    status_t Invoke(BMessage* message = nullptr) override;

    // Hook: the selection changed (before the selection message is sent).
    virtual void SelectionChanged();

    void SortItems(int (*compare)(const void*, const void*));

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MessageReceived(BMessage* message) override;
    void FrameResized(float width, float height) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;
    void MakeFocus(bool focus = true) override;

    void platform_describe(platform::Json& out) const override;
    // Platform: a scroll bar of this orientation now scrolls the list (null:
    // none any more). Called by BScrollBar.
    void platform_set_scroll_bar(BScrollBar* bar, orientation direction);
    // Platform: scrolls the rows so that `top` is the first line shown,
    // kept inside the scroll range.
    void platform_scroll_to(float top);
    // Platform: the height of every shown row together.
    float platform_content_height() const;

protected:
    using Node = platform::OutlineIndex::Node;

    static BListItem* ItemOf(const Node* node)
    {
        return node ? static_cast<BListItem*>(platform::OutlineIndex::Payload(node)) : nullptr;
    }
    // Puts an item into the tree at full-list index `index` with `level`,
    // or, given `superitem`, as its first subitem.
    bool InsertItem(BListItem* item, int32 index, int32 level, BListItem* superitem = nullptr);
    // Puts items, in this order, as the first subitems of `superitem`, in
    // one step; false (and nothing added) when one of them is in a list.
    bool InsertItemsUnder(const std::vector<BListItem*>& items, BListItem* superitem);
    // None of the items is in a list and the superitem is in this one.
    bool CanInsertUnder(const std::vector<BListItem*>& items, const BListItem* superitem) const;
    // Takes an item and its subitems out; the items removed are returned.
    std::vector<BListItem*> TakeOut(BListItem* item);
    // After rows were shown, hidden, added or removed at or below visible
    // row `fromRow` (-1: none shown changed).
    void RowsChanged(int32 fromRow);
    // Deselects rows that are no longer shown.
    void DropHiddenSelection();
    void UpdateScrollBar();

    // How a row is drawn and where the item's own part of it starts.
    virtual void DrawRow(BListItem* item, BRect frame);
    // A mouse-down on a row; true when handled (an outline latch).
    virtual bool RowMouseDown(int32 row, BListItem* item, BPoint where);

    platform::OutlineIndex fIndex;

private:
    friend class BListItem;

    void ItemHeightChanged(BListItem* item);
    void SetSelected(BListItem* item, bool selected);
    void SelectionDidChange();

    list_view_type fType;
    BMessage* fSelectionMessage = nullptr;
    BListItem* fSingleSelection = nullptr;  // single selection lists
    int32 fSelectedCount = 0;
    BListItem* fLastClicked = nullptr;
    BScrollBar* fVerticalBar = nullptr;
    BScrollBar* fHorizontalBar = nullptr;
};
