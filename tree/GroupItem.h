// A row of the people tree that stands for a group (or one of the two roots):
// its row shows its name and the number of items counted under it.
#pragma once

#include "platform/interface/StringItem.h"
#include "tree/AbstractItem.h"

namespace rw {

class GroupItem : public AbstractItem {
public:
    // The row text stays the bare name until the count first changes.
    GroupItem(const char* name, uint32 level, bool expanded, uint32 count);
    ~GroupItem() override;

    bool IsPerson() override;

    void IncrementCount();
    void DecrementCount();
    int32 GetCount() const { return int32(myCount); }
    // The row text from the label and the count; the caller redraws the row.
    void Update();
    using BStringItem::Update;  // the list's font hook stays reachable

    // The name without the count.
    const char* Label() const { return myLabel; }

private:
    GroupItem(const GroupItem&) = delete;
    GroupItem& operator=(const GroupItem&) = delete;

    uint32 myCount;
    const char* myLabel;  // owned copy, valid for the item's life
};

}  // namespace rw
