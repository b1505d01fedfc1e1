// The menus of each window as the window needs them: which menu bar is its
// key menu bar (the first one attached), the Command-key shortcuts of that
// bar, and the window's menu tracker while a menu is open.
#pragma once

#include "platform/support/SupportDefs.h"

class BMenu;
class BMenuBar;
class BMenuItem;
class BWindow;

namespace platform {

class MenuTracker;

class MenuRoster {
public:
    static void BarAttached(BMenuBar* bar, const BWindow* window);
    static void BarDetached(BMenuBar* bar, const BWindow* window);
    // The first menu bar attached to the window that is still there.
    static BMenuBar* KeyMenuBar(const BWindow* window);

    // For BWindow::HandleShortcut, in the window's thread with the window
    // locked. `key` is the key's character (any case), `modifiers` the
    // modifier bits of the key press (Command must be among them). When an
    // item of the key menu bar has that shortcut, the window's
    // MenusBeginning() runs first, then the item is invoked if it (still)
    // is enabled, then MenusEnded(); the key counts as handled either way.
    // False when no item has the shortcut.
    static bool DispatchShortcut(BWindow* window, uint32 key, uint32 modifiers);
    // The item of `menu` (or its submenus) with that shortcut, or null.
    static BMenuItem* FindShortcut(const BMenu* menu, uint32 key, uint32 modifiers);

    // For the key that opens the menu bar from the keyboard (F10), in the
    // window's thread with the window locked. While a menu of the window is
    // open it closes it; otherwise it opens the first enabled menu of the
    // key menu bar with its first enabled item selected, as the keyboard
    // opens menus (MenusBeginning() runs before it shows). False when the
    // window has no shown key menu bar with an enabled item: the key is
    // then the focused view's.
    static bool ToggleKeyMenuBar(BWindow* window);

    static MenuTracker* Tracker(const BWindow* window);
    static void SetTracker(const BWindow* window, MenuTracker* tracker);
};

}  // namespace platform
