// A person row of the people tree; it learns its node when made.
#include "tree/PersonItem.h"

#include "platform/storage/Node.h"

namespace rw {

PersonItem::PersonItem(const char* name, entry_ref* ref, BString& descr, uint32 level, bool expanded)
    : AbstractItem(name, level, expanded), myRef(*ref), myDescr(descr)
{
    BNode node;
    if (node.SetTo(&myRef) == B_OK) {
        node_ref nref;
        if (node.GetNodeRef(&nref) == B_OK)
            myNRef = nref;
    }
}

PersonItem::PersonItem(const char* name, entry_ref* ref, const node_ref& nref, BString& descr,
                       uint32 level, bool expanded)
    : AbstractItem(name, level, expanded), myRef(*ref), myNRef(nref), myDescr(descr)
{
}

PersonItem::~PersonItem() = default;

bool PersonItem::IsPerson()
{
    return true;
}

}  // namespace rw
