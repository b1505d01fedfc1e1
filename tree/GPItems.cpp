/*
 * Builds the rows of a people tree: person rows that own a copy of their description, and group
 * rows that carry a count. Each count change ends in Update, which composes the text afresh from
 * the stored label, so old suffixes never pile up. IsPerson tells a caller holding a base pointer
 * which cast fits.
 */
#include "tree/GPItems.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/storage/Node.h"

AbstractItem::AbstractItem(const char* name, uint32 level, bool expanded)
    : BStringItem(name, level, expanded)
{
}

AbstractItem::~AbstractItem() = default;

bool AbstractItem::IsPerson()
{
    return false;
}

PersonItem::PersonItem(const char* name, entry_ref* ref, BString& descr, uint32 level, bool expanded)
    : AbstractItem(name, level, expanded), myRef(*ref), myDescr(new BString(descr))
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
    : AbstractItem(name, level, expanded), myRef(*ref), myNRef(nref), myDescr(new BString(descr))
{
}

PersonItem::~PersonItem()
{
    delete myDescr;
}

bool PersonItem::IsPerson()
{
    return true;
}

GroupItem::GroupItem(const char* name, uint32 level, bool expanded, uint32 count)
    : AbstractItem(name, level, expanded), myCount(count), myLabel(strdup(name ? name : ""))
{
}

GroupItem::~GroupItem()
{
    // The label comes from strdup, so it needs free rather than delete; the cast only drops the
    // const.
    free(const_cast<char*>(myLabel));
}

bool GroupItem::IsPerson()
{
    return false;
}

void GroupItem::IncrementCount()
{
    myCount++;
    Update();
}

void GroupItem::DecrementCount()
{
    myCount--;
    Update();
}

void GroupItem::Update()
{
    // With the label "Work", a count of 2 shows "Work (2)", and falling to 0 brings back plain
    // "Work".
    if (myCount == 0) {
        SetText(myLabel);
        return;
    }
    // Composed without a fixed buffer: a label of any length is shown whole.
    // The count is printed as a signed number, as "%i" would.
    std::string text(myLabel);
    text += " (";
    text += std::to_string(int32(myCount));
    text += ")";
    SetText(text.c_str());
}
