// A group row of the people tree; its text follows its count.
#include "tree/GroupItem.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace rw {

GroupItem::GroupItem(const char* name, uint32 level, bool expanded, uint32 count)
    : AbstractItem(name, level, expanded), myCount(count), myLabel(strdup(name ? name : ""))
{
}

GroupItem::~GroupItem()
{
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

}  // namespace rw
