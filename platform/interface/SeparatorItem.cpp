/*
 * Draws the dividing line between menu items and keeps it disabled for good. The line follows the
 * menu's layout: upright in a row, otherwise a horizontal groove.
 */
#include "platform/interface/SeparatorItem.h"

#include <cmath>

#include "platform/interface/Menu.h"

BSeparatorItem::BSeparatorItem() : BMenuItem("")
{
    // Names the base class because the override below ignores its argument and would leave the
    // item enabled.
    BMenuItem::SetEnabled(false);
}

BSeparatorItem::~BSeparatorItem() = default;

void BSeparatorItem::SetEnabled(bool) {}

void BSeparatorItem::GetContentSize(float* width, float* height)
{
    if (width)
        *width = 2;
    if (height)
        *height = 8;
}

void BSeparatorItem::Draw()
{
    BMenu* menu = Menu();
    if (!menu)
        return;
    BRect frame = Frame();
    menu->SetHighColor(232, 232, 232);
    menu->FillRect(frame);
    // A frame from 20 to 27 gives y = 23, with the light line at 24.
    float y = std::floor((frame.top + frame.bottom) / 2);
    if (menu->Layout() == B_ITEMS_IN_ROW) {
        float x = std::floor((frame.left + frame.right) / 2);
        menu->SetHighColor(160, 160, 160);
        menu->StrokeLine(BPoint(x, frame.top + 2), BPoint(x, frame.bottom - 2));
        return;
    }
    menu->SetHighColor(160, 160, 160);
    menu->StrokeLine(BPoint(frame.left + 2, y), BPoint(frame.right - 2, y));
    menu->SetHighColor(255, 255, 255);
    menu->StrokeLine(BPoint(frame.left + 2, y + 1), BPoint(frame.right - 2, y + 1));
}
