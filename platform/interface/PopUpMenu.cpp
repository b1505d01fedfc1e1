/*
 * Builds a menu whose marked-label option is passed on only in radio mode, so labelFromMarked
 * alone changes nothing.
 */
#include "platform/interface/PopUpMenu.h"

BPopUpMenu::BPopUpMenu(const char* title, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(title, layout)
{
    SetRadioMode(radioMode);
    if (radioMode && labelFromMarked)
        SetLabelFromMarked(true);
}

BPopUpMenu::~BPopUpMenu() = default;

const char* BPopUpMenu::platform_class_name() const
{
    return "BPopUpMenu";
}
