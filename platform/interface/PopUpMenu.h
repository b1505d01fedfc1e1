// BPopUpMenu: a menu shown on demand, typically by a menu field. Its name
// is its title.
#pragma once

#include "platform/interface/Menu.h"

class BPopUpMenu : public BMenu {
public:
    // In radio mode with `labelFromMarked`, a menu field shows the marked
    // item's label; with radio mode off it keeps showing the title.
    explicit BPopUpMenu(const char* title, bool radioMode = true, bool labelFromMarked = true,
                        menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BPopUpMenu() override;

    const char* platform_class_name() const override;
};
