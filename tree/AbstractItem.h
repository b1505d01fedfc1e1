// A row of the people tree: IsPerson tells a person's row from a group's.
#pragma once

#include "platform/interface/StringItem.h"

namespace rw {

class AbstractItem : public BStringItem {
public:
    AbstractItem(const char* name, uint32 level, bool expanded);
    ~AbstractItem() override;

    virtual bool IsPerson();
};

}  // namespace rw
