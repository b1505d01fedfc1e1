// A row of the people tree that stands for one person file: its entry, its
// node and the description shown for it.
#pragma once

#include "platform/storage/EntryRef.h"
#include "platform/storage/NodeRef.h"
#include "platform/support/String.h"
#include "tree/AbstractItem.h"

namespace rw {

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
    BString* GetDescr() { return &myDescr; }

private:
    PersonItem(const PersonItem&) = delete;
    PersonItem& operator=(const PersonItem&) = delete;

    entry_ref myRef;
    node_ref myNRef;
    // Inside the item: a search over every row reads it, and a text kept
    // elsewhere in memory was one more wait a row.
    BString myDescr;
};

}  // namespace rw
