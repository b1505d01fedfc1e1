// The view that shows a window's open menus: an invisible layer over the
// whole window, last of the window's views so it is drawn on top and takes
// every click while a menu is open. The open menus are its children; a
// click outside them closes them. There is one per window, made the first
// time a menu of the window opens and kept (hidden) until the window goes.
#pragma once

#include <vector>

#include "platform/interface/View.h"

class BMenu;
class BMenuBar;
class BMenuItem;

namespace platform {

class MenuTracker : public BView {
public:
    // The tracker of the window, made and added on first use.
    static MenuTracker* ForWindow(BWindow* window);

    ~MenuTracker() override;

    // Opens the menu of the bar's item `index` (or arms the item when it has
    // no submenu). `byKeyboard` selects the first item. `press` is the window
    // point of the mouse press that opens it, if one does.
    void OpenBar(BMenuBar* bar, int32 index, bool byKeyboard, const BPoint* press = nullptr);
    // Opens a menu field's pop-up below `anchor` (window coordinates).
    void OpenPopUp(BMenu* menu, BRect anchor, bool byKeyboard, const BPoint* press = nullptr);
    bool IsOpen() const { return fActive; }
    BMenuBar* Bar() const { return fBar; }
    int32 BarIndex() const { return fBarIndex; }
    // The open menus, outermost first.
    const std::vector<BMenu*>& OpenMenus() const { return fOpen; }
    // Closes every open menu without invoking anything.
    void CloseAll();

    // Input routed here by the open menus, the bar and the tracker itself,
    // in window coordinates.
    void TrackMouseDown(BPoint where);
    void TrackMouseUp(BPoint where);
    void TrackMouseMoved(BPoint where);
    void TrackWheel(BPoint where, float dy);
    void TrackKey(char key);

    // A point of a view in window coordinates.
    static BPoint WindowPoint(const BView* view, BPoint where);

    // A menu that is being deleted leaves the tracker.
    void Forget(BMenu* menu);

    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MessageReceived(BMessage* message) override;
    void Draw(BRect updateRect) override;
    const char* platform_class_name() const override;
    void platform_describe(Json& out) const override;

private:
    explicit MenuTracker(BWindow* window);

    void Begin();
    void ShowMenu(BMenu* menu, size_t level, BRect anchor, bool below, bool byKeyboard);
    void CloseFrom(size_t level);
    void Finish();
    void Choose(BMenu* menu, BMenuItem* item);
    // The deepest open menu that contains the point, and its level.
    BMenu* MenuAt(BPoint where, size_t* level) const;
    int32 BarItemAt(BPoint where) const;
    void SelectInMenu(BMenu* menu, int32 index);
    void SelectInBar(int32 index);
    bool InArrowStrip(BMenu* menu, BPoint local, float* direction) const;
    void MoveSelection(BMenu* menu, int32 step);
    void ScrollMenu(BMenu* menu, float dy);
    void KeepSelectionVisible(BMenu* menu);
    void RestoreFocus();

    BWindow* fOwner;
    bool fActive = false;
    BMenuBar* fBar = nullptr;
    int32 fBarIndex = -1;
    std::vector<BMenu*> fOpen;
    std::vector<BMenu*> fShownOnce;  // children of the tracker, shown or hidden
    BView* fPreviousFocus = nullptr;
    // Between the press that opened the menus and its release: a release on
    // the opening item or field keeps them open, one on an item chooses it.
    bool fPressOpened = false;
    bool fMovedSincePress = false;
    BPoint fPressPoint;
};

}  // namespace platform
