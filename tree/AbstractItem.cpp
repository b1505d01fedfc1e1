// The base row of the people tree.
#include "tree/AbstractItem.h"

namespace rw {

AbstractItem::AbstractItem(const char* name, uint32 level, bool expanded)
    : BStringItem(name, level, expanded)
{
}

AbstractItem::~AbstractItem() = default;

bool AbstractItem::IsPerson()
{
    return false;
}

}  // namespace rw
