// BMenu: a list of menu items shown in a column (or a row, for a menu bar).
// A menu owns its items, and an item owns its submenu. A menu that is not a
// menu bar is shown by the platform only while it is open.
#pragma once

#include <vector>

#include "platform/app/Messenger.h"
#include "platform/interface/View.h"

class BMenuItem;

namespace platform {
class MenuTracker;
}

class BMenu : public BView {
public:
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    // Deletes the items (and with them their submenus).
    ~BMenu() override;

    // Items. The item-taking calls take ownership; an item already in a menu
    // (or a null one) is refused, as is an index past the end.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    bool AddItem(BMenu* submenu);
    bool AddItem(BMenu* submenu, int32 index);
    bool AddSeparatorItem();
    // Removing gives the item back to the caller.
    BMenuItem* RemoveItem(int32 index);
    bool RemoveItem(BMenuItem* item);
    bool RemoveItem(BMenu* submenu);
    bool RemoveItems(int32 index, int32 count, bool deleteItems = false);

    BMenuItem* ItemAt(int32 index) const;
    BMenu* SubmenuAt(int32 index) const;
    int32 CountItems() const;
    int32 IndexOf(const BMenuItem* item) const;
    int32 IndexOf(const BMenu* submenu) const;
    // The first item with exactly this label (or message code), this menu's
    // items first, then those of the submenus in order.
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32 command) const;
    BMenuItem* FindMarked() const;
    int32 FindMarkedIndex() const;

    virtual status_t SetTargetForItems(BHandler* target);
    virtual status_t SetTargetForItems(BMessenger messenger);

    virtual void SetEnabled(bool enabled);
    // False as well while the superitem (or its menu) is disabled.
    bool IsEnabled() const;
    // In radio mode marking an item unmarks the others and choosing an item
    // marks it. Turning radio mode off also turns off label-from-marked.
    virtual void SetRadioMode(bool on);
    bool IsRadioMode() const { return fRadioMode; }
    // The superitem's label follows the marked item (radio mode only).
    virtual void SetLabelFromMarked(bool on);
    bool IsLabelFromMarked() const { return fLabelFromMarked; }

    BMenuItem* Superitem() const { return fSuperitem; }
    BMenu* Supermenu() const;
    menu_layout Layout() const { return fLayout; }

    // The size the items need, in the menu's font.
    virtual void GetPreferredSize(float* width, float* height);
    void ResizeToPreferred();

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MessageReceived(BMessage* message) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

    const char* platform_class_name() const override;
    void platform_describe(platform::Json& out) const override;

    // Height of the strips with the scroll arrows of a column too tall for
    // its room.
    static constexpr float kArrowStrip = 12;
    // The platform's item metrics, from the menu's font.
    float platform_item_height() const;
    // The window whose menus this menu belongs to: its own when it is
    // attached, else that of its supermenu or of the view that shows it.
    BWindow* platform_owner_window() const;
    // The view that shows this top-level menu (a menu field), if any.
    void platform_set_owner_view(BView* view) { fOwnerView = view; }
    BView* platform_owner_view() const { return fOwnerView; }
    // Lays the items out if they changed since the last time.
    void platform_layout_items();
    // The index of the item under a point in the menu's coordinates, or -1.
    int32 platform_item_at(BPoint where) const;

protected:
    BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags, menu_layout layout,
          bool resizeToFit);

    // Called when the items changed, so a view showing them can adapt.
    virtual void platform_items_changed();

    bool fResizeToFit = false;

private:
    friend class BMenuItem;
    friend class platform::MenuTracker;

    void ItemChanged();
    void DrawScrollArrows();

    std::vector<BMenuItem*> fItems;
    BMenuItem* fSuperitem = nullptr;
    BView* fOwnerView = nullptr;
    menu_layout fLayout;
    bool fEnabled = true;
    bool fRadioMode = false;
    bool fLabelFromMarked = false;
    bool fLayoutValid = false;
    float fContentHeight = 0;  // of all the items of a column

    // While open (or, for a bar, while tracking).
    int32 fSelected = -1;
    float fScroll = 0;       // how far a column too tall for its room is scrolled
    bool fScrolls = false;   // the column is taller than its frame
    platform::MenuTracker* fTracker = nullptr;
};
