// BMenuField: a label and, right of its divider, a box that shows a menu's
// title (or its marked item) and opens the menu when clicked.
#pragma once

#include <string>

#include "platform/interface/View.h"

class BMenu;
class BMenuItem;

class BMenuField : public BView {
public:
    // Takes ownership of `menu`. The divider starts at the label's width
    // plus a small gap (0 without a label).
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
               uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
               uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BMenuField() override;

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MakeFocus(bool focus = true) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

    virtual void SetLabel(const char* label);
    const char* Label() const { return fLabel.c_str(); }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    virtual void SetDivider(float divider);
    float Divider() const { return fDivider; }

    BMenu* Menu() const { return fMenu; }
    // The item that holds the menu; its label is what the box shows.
    BMenuItem* MenuItem() const { return fMenuItem; }

    // The box right of the divider, in the field's coordinates.
    BRect platform_menu_frame() const;
    // What the box shows: the marked item's label when the menu takes its
    // label from it, else the menu's title.
    const char* platform_shown_label() const;
    // Opens the menu under the box; `press` is the field point of the mouse
    // press that opens it, if one does.
    void platform_open_menu(bool fromKeyboard, const BPoint* press = nullptr);

    const char* platform_class_name() const override;
    void platform_describe(platform::Json& out) const override;

private:
    std::string fLabel;
    BMenu* fMenu;
    BMenuItem* fMenuItem;  // holds fMenu, owns it
    float fDivider;
    bool fEnabled = true;
};
