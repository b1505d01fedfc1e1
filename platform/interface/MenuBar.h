// BMenuBar: the row of menus at the top of a window. The first menu bar
// attached to a window is its key menu bar: only its items' Command-key
// shortcuts act.
#pragma once

#include "platform/interface/Menu.h"

class BMenuBar : public BMenu {
public:
    // With `resizeToFit` the bar takes the height of its font and, when it
    // follows its parent's left and right edges, its parent's width; else the
    // width of its items.
    BMenuBar(BRect frame, const char* name,
             uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
             menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
    ~BMenuBar() override;

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;

    const char* platform_class_name() const override;

protected:
    void platform_items_changed() override;

private:
    void FitToItems();
};
