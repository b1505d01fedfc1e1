// The rows of the people tree: AbstractItem tells persons from groups,
// PersonItem is one person file, GroupItem a group (or one of the two roots)
// whose row shows its name and the number of items counted under it.
#pragma once

#include "platform/interface/StringItem.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/NodeRef.h"
#include "platform/support/String.h"

class AbstractItem : public BStringItem {
public:
    AbstractItem(const char* name, uint32 level, bool expanded);
    ~AbstractItem() override;

    virtual bool IsPerson();
};

class PersonItem : public AbstractItem {
public:
    // Opens the node of *ref to learn its node reference; when that fails the
    // item keeps an empty one and never matches a node lookup.
    PersonItem(const char* name, entry_ref* ref, BString& descr, uint32 level, bool expanded);
    // The same with the node reference already known (the tree has the file
    // open when it makes the item, so it need not be opened a second time).
    PersonItem(const char* name, entry_ref* ref, const node_ref& nref, BString& descr, uint32 level,
               bool expanded);
    ~PersonItem() override;

    bool IsPerson() override;

    entry_ref* GetRef() { return &myRef; }
    node_ref* GetNodeRef() { return &myNRef; }
    BString* GetDescr() { return myDescr; }

private:
    PersonItem(const PersonItem&) = delete;
    PersonItem& operator=(const PersonItem&) = delete;

    entry_ref myRef;
    node_ref myNRef;
    BString* myDescr;
};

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
