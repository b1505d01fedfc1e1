// BListItem: one row of a list view. It knows its height, whether it is
// selected, enabled and expanded, and its outline level; it draws itself.
#pragma once

#include "platform/interface/OutlineIndex.h"
#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

class BFont;
class BListView;
class BOutlineListView;
class BView;

class BListItem {
public:
    BListItem(uint32 outlineLevel = 0, bool expanded = true);
    virtual ~BListItem();
    BListItem(const BListItem&) = delete;
    BListItem& operator=(const BListItem&) = delete;

    float Height() const { return fHeight; }
    float Width() const { return fWidth; }
    // The height of a row counts like BRect: bottom minus top.
    void SetHeight(float height);
    void SetWidth(float width) { fWidth = width; }

    bool IsSelected() const { return fSelected; }
    void Select() { fSelected = true; }
    void Deselect() { fSelected = false; }

    virtual void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsEnabled() const { return fEnabled; }

    // Changing these on an item that is in a list does not move other rows:
    // use the list's Expand and Collapse.
    void SetExpanded(bool expanded) { fExpanded = expanded; }
    bool IsExpanded() const { return fExpanded; }
    void SetOutlineLevel(uint32 level) { fLevel = level; }
    uint32 OutlineLevel() const { return fLevel; }

    // Whether the item is in an outline list and has subitems there; whether
    // it is shown (no superitem collapsed). False when in no list.
    bool HasSubitems() const;
    bool IsItemVisible() const;

    // `frame` is the row in the owner's coordinates; `complete` asks for the
    // background to be painted too.
    virtual void DrawItem(BView* owner, BRect frame, bool complete = false) = 0;
    // Called when the item joins a list or the list's font changes: sets
    // the height (and width) from the font.
    virtual void Update(BView* owner, const BFont* font);

private:
    friend class BListView;
    friend class BOutlineListView;

    float fHeight = 0;
    float fWidth = 0;
    uint32 fLevel;
    bool fExpanded;
    bool fSelected = false;
    bool fEnabled = true;
    BListView* fList = nullptr;  // the list that holds the item
    platform::OutlineIndex::Node* fNode = nullptr;
};
