// BMenuItem: one entry of a menu: a label, a message sent to its target when
// it is chosen, an optional Command-key shortcut, an enabled and a marked
// state, or a submenu.
#pragma once

#include <string>

#include "platform/interface/Invoker.h"
#include "platform/support/Rect.h"

class BMenu;

namespace platform {
class MenuTracker;
}

class BMenuItem : public BInvoker {
public:
    // Takes ownership of `message`. `modifiers` are added to the Command key,
    // which every shortcut needs.
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    // An item that opens `submenu` (owned); its label is the submenu's name.
    explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
    virtual ~BMenuItem();

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }

    virtual void SetEnabled(bool enabled);
    // False as well while the menu that holds the item is disabled.
    bool IsEnabled() const;
    virtual void SetMarked(bool marked);
    bool IsMarked() const { return fMarked; }

    virtual void SetShortcut(char shortcut, uint32 modifiers);
    char Shortcut(uint32* modifiers = nullptr) const;

    // The menu the item belongs to, and the menu it opens.
    BMenu* Menu() const { return fMenu; }
    BMenu* Submenu() const { return fSubmenu; }

    // The item's rectangle in its menu's coordinates (valid once laid out).
    BRect Frame() const { return fFrame; }
    bool IsSelected() const { return fSelected; }

    // Adds "when" (int64), "source" (pointer) and "index" (int32, the item's
    // place in its menu) to a copy of the message and sends it to the target;
    // without a target, to the window of the item's menu bar or field.
    status_t Invoke(BMessage* message = nullptr) override;

    // Drawing hooks, called while the item's menu draws: the size of the
    // content (label and shortcut) and its drawing into Frame().
    virtual void GetContentSize(float* width, float* height);
    virtual void Draw();
    virtual void DrawContent();
    virtual bool IsSeparator() const { return false; }

    // "Ctrl+S" style text of the shortcut, empty without one.
    std::string platform_shortcut_text() const;

protected:
    BMenuItem(const char* label);  // for separators

private:
    friend class BMenu;
    friend class platform::MenuTracker;

    std::string fLabel;
    BMenu* fMenu = nullptr;
    BMenu* fSubmenu = nullptr;
    char fShortcut = 0;
    uint32 fModifiers = 0;
    bool fEnabled = true;
    bool fMarked = false;
    bool fSelected = false;
    BRect fFrame;
};
