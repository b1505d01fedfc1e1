// BSeparatorItem: a line between groups of items; never enabled, never chosen.
#pragma once

#include "platform/interface/MenuItem.h"

class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
    ~BSeparatorItem() override;

    void SetEnabled(bool enabled) override;
    void GetContentSize(float* width, float* height) override;
    void Draw() override;
    bool IsSeparator() const override { return true; }
};
