/*
 * Gives a list row its height and answers questions about its place in the outline. The answers
 * come from the index of the list that holds the item, and a height change is passed on to that
 * list.
 */
#include "platform/interface/ListItem.h"

#include "platform/interface/Font.h"
#include "platform/interface/ListView.h"

BListItem::BListItem(uint32 outlineLevel, bool expanded) : fLevel(outlineLevel), fExpanded(expanded) {}

BListItem::~BListItem() = default;

void BListItem::SetHeight(float height)
{
    // Stored before the list is told, because ItemHeightChanged reads it back through Height.
    fHeight = height;
    if (fList)
        fList->ItemHeightChanged(this);
}

bool BListItem::HasSubitems() const
{
    return fList && fList->fIndex.CountDescendants(fNode) > 0;
}

bool BListItem::IsItemVisible() const
{
    return fList && fList->fIndex.IsVisible(fNode);
}

void BListItem::Update(BView*, const BFont* font)
{
    font_height h;
    font->GetHeight(&h);
    // With ascent 10, descent 3 and leading 1 the height is 16, which fills 17 pixel rows.
    SetHeight(h.ascent + h.descent + h.leading + 2);
}
