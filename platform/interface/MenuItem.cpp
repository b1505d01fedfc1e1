/*
 * Holds the state of one menu entry, measures and paints it, and sends its message when it is
 * chosen. Changes that alter the item's size go to its menu through ItemChanged(), while changes
 * of look just invalidate it. GetContentSize() and DrawContent() share the same padding constants
 * and must stay in step, or labels get cut short. The item owns its submenu, and the two point at
 * each other through fSubmenu and fSuperitem.
 */
#include "platform/interface/MenuItem.h"

#include <cctype>
#include <cmath>

#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Font.h"
#include "platform/interface/Menu.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace {

// Menu colours: the platform's look, shared with the menus that draw items.
constexpr rgb_color kTextColor = {0, 0, 0, 255};
constexpr rgb_color kDisabledTextColor = {140, 140, 140, 255};
constexpr rgb_color kSelectedColor = {120, 140, 180, 255};
constexpr rgb_color kSelectedTextColor = {255, 255, 255, 255};
constexpr rgb_color kMenuColor = {232, 232, 232, 255};

// Room left of a column item's label for its check mark, and the gaps
// around a label in a row and before a shortcut.
constexpr float kMarkRoom = 18;
constexpr float kRowPadding = 8;
constexpr float kShortcutGap = 24;
constexpr float kRightPadding = 10;
constexpr float kSubmenuArrowRoom = 14;

}  // namespace

// The Command bit is stored with the modifiers because MenuRoster::FindShortcut() compares the
// stored bits for equality. Without a shortcut the modifiers are dropped to 0.
BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : BInvoker(message, nullptr),
      fLabel(label ? label : ""),
      fShortcut(shortcut),
      fModifiers(shortcut ? (modifiers | B_COMMAND_KEY) : 0)
{
}

// The name is copied at this moment; the label changes afterwards through SetLabel(), which
// SetMarked() also calls for a menu that takes its label from the marked item.
BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : BInvoker(message, nullptr), fLabel(submenu && submenu->Name() ? submenu->Name() : ""),
      fSubmenu(submenu)
{
    if (fSubmenu)
        fSubmenu->fSuperitem = this;
}

BMenuItem::BMenuItem(const char* label) : fLabel(label ? label : "") {}

BMenuItem::~BMenuItem()
{
    // The item leaves its menu first, so the menu keeps no pointer to it. The submenu's back
    // pointer is then cleared before the delete, so the dying submenu cannot reach this
    // half-destroyed item.
    if (fMenu)
        fMenu->RemoveItem(this);
    if (fSubmenu) {
        fSubmenu->fSuperitem = nullptr;
        delete fSubmenu;
    }
}

void BMenuItem::SetLabel(const char* label)
{
    std::string value = label ? label : "";
    // An unchanged label returns early and spares the menu the ItemChanged() call.
    if (value == fLabel)
        return;
    fLabel = value;
    if (fMenu)
        fMenu->ItemChanged();
}

void BMenuItem::SetEnabled(bool enabled)
{
    if (fEnabled == enabled)
        return;
    fEnabled = enabled;
    // Both the menu this item opens and the one it sits in are redrawn.
    if (fSubmenu)
        fSubmenu->Invalidate();
    if (fMenu)
        fMenu->Invalidate();
}

bool BMenuItem::IsEnabled() const
{
    if (!fEnabled)
        return false;
    return fMenu ? fMenu->IsEnabled() : true;
}

void BMenuItem::SetMarked(bool marked)
{
    // In radio mode marking one item unmarks the others. This runs before the equality test below,
    // so it also happens when this item is already marked. The flags are cleared directly, as
    // going through SetMarked() would redraw the menu and its owner once per item.
    if (marked && fMenu && fMenu->IsRadioMode()) {
        for (int32 i = 0; i < fMenu->CountItems(); i++) {
            BMenuItem* other = fMenu->ItemAt(i);
            if (other != this && other->fMarked) {
                other->fMarked = false;
            }
        }
    }
    if (fMarked == marked)
        return;
    fMarked = marked;
    if (fMenu) {
        fMenu->Invalidate();
        // A superitem that shows the marked item's label follows it.
        BMenuItem* super = fMenu->Superitem();
        if (marked && fMenu->IsRadioMode() && fMenu->IsLabelFromMarked() && super)
            super->SetLabel(Label());
        // The owner view is a BMenuField or the like that may show the marked item's label, so it
        // has to repaint even while the menu is closed.
        if (BView* owner = fMenu->platform_owner_view())
            owner->Invalidate();
    }
}

void BMenuItem::SetShortcut(char shortcut, uint32 modifiers)
{
    fShortcut = shortcut;
    fModifiers = shortcut ? (modifiers | B_COMMAND_KEY) : 0;
    if (fMenu)
        fMenu->ItemChanged();
}

char BMenuItem::Shortcut(uint32* modifiers) const
{
    if (modifiers)
        *modifiers = fModifiers;
    return fShortcut;
}

// The order is fixed as Ctrl, Alt, Shift, key: 's' set with B_SHIFT_KEY reads "Ctrl+Shift+S".
std::string BMenuItem::platform_shortcut_text() const
{
    if (!fShortcut)
        return {};
    std::string text;
    // The Command key is Ctrl here; a separate Control bit adds nothing.
    if (fModifiers & (B_COMMAND_KEY | B_CONTROL_KEY))
        text += "Ctrl+";
    if (fModifiers & B_OPTION_KEY)
        text += "Alt+";
    if (fModifiers & B_SHIFT_KEY)
        text += "Shift+";
    // Delete has no printable character, so it is spelled out. Others go through unsigned char
    // because toupper() is undefined for negative values.
    if (fShortcut == B_DELETE)
        text += "Del";
    else
        text += char(std::toupper(static_cast<unsigned char>(fShortcut)));
    return text;
}

status_t BMenuItem::Invoke(BMessage* message)
{
    BMessage* source = message ? message : Message();
    if (!source)
        return B_BAD_VALUE;
    if (!IsEnabled())
        return B_NOT_ALLOWED;
    // The fields go into a copy because adding them to the item's own message would pile up
    // another "when", "source" and "index" with each choice.
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("index", fMenu ? fMenu->IndexOf(this) : -1);

    // An explicit target (a handler, the window's preferred handler through a
    // messenger with no handler, or another looper) takes the message.
    BLooper* looper = nullptr;
    if (Target(&looper) || Messenger().IsValid())
        return BInvoker::Invoke(&copy);
    // Else the window of the menu bar or field the item belongs to.
    BWindow* window = fMenu ? fMenu->platform_owner_window() : nullptr;
    // An item outside a menu, or in a menu with no owner window, has nowhere to send to.
    if (!window)
        return B_BAD_PORT_ID;
    return BMessenger(window).SendMessage(&copy);
}

void BMenuItem::GetContentSize(float* width, float* height)
{
    const BMenu* menu = fMenu;
    BFont font;
    if (menu)
        menu->GetFont(&font);
    // In a column, a label 60 wide takes 60 + 18 + 10 = 88; a shortcut 30 wide adds 24 + 30 for
    // 142, and a submenu arrow 14 more. In a row the same label takes 60 + 2 * 8 = 76. An item
    // without a menu is measured as in a column, with the default font.
    float w = font.StringWidth(fLabel.c_str());
    if (!menu || menu->Layout() != B_ITEMS_IN_ROW) {
        w += kMarkRoom + kRightPadding;
        if (fShortcut)
            w += kShortcutGap + font.StringWidth(platform_shortcut_text().c_str());
        if (fSubmenu)
            w += kSubmenuArrowRoom;
    } else {
        w += 2 * kRowPadding;
    }
    if (width)
        *width = w;
    if (height)
        *height = menu ? menu->platform_item_height() : font.LineHeight() + 4;
}

void BMenuItem::Draw()
{
    BMenu* menu = fMenu;
    if (!menu)
        return;
    bool enabled = IsEnabled();
    // The background is filled in both cases, so an old highlight is wiped. A disabled item gets
    // no highlight even when selected.
    if (fSelected && enabled) {
        menu->SetHighColor(kSelectedColor);
        menu->FillRect(fFrame);
    } else {
        menu->SetHighColor(kMenuColor);
        menu->FillRect(fFrame);
    }
    DrawContent();

    bool row = menu->Layout() == B_ITEMS_IN_ROW;
    if (row)
        return;
    rgb_color ink = !enabled ? kDisabledTextColor : fSelected ? kSelectedTextColor : kTextColor;
    // Set again because DrawContent() is virtual and may leave another colour behind.
    menu->SetHighColor(ink);
    float midY = (fFrame.top + fFrame.bottom) / 2;
    if (fMarked) {
        // A check mark in the room left of the label.
        float x = fFrame.left + 4;
        // The tick is drawn twice, one pixel apart vertically, to make it thicker.
        menu->StrokeLine(BPoint(x, midY), BPoint(x + 3, midY + 3));
        menu->StrokeLine(BPoint(x + 3, midY + 3), BPoint(x + 9, midY - 4));
        menu->StrokeLine(BPoint(x, midY + 1), BPoint(x + 3, midY + 4));
        menu->StrokeLine(BPoint(x + 3, midY + 4), BPoint(x + 9, midY - 3));
    }
    if (fSubmenu) {
        float x = fFrame.right - 10;
        menu->FillTriangle(BPoint(x, midY - 4), BPoint(x, midY + 4), BPoint(x + 4, midY));
    }
}

void BMenuItem::DrawContent()
{
    BMenu* menu = fMenu;
    if (!menu)
        return;
    bool enabled = IsEnabled();
    rgb_color ink = !enabled ? kDisabledTextColor : (fSelected ? kSelectedTextColor : kTextColor);
    menu->SetHighColor(ink);
    // The low colour matches the background that Draw() has just filled under the text.
    menu->SetLowColor(fSelected && enabled ? kSelectedColor : kMenuColor);
    font_height fh;
    menu->GetFontHeight(&fh);
    float textHeight = fh.ascent + fh.descent;
    float baseline = fFrame.top + std::floor((fFrame.Height() + 1 - textHeight) / 2) + fh.ascent;
    bool row = menu->Layout() == B_ITEMS_IN_ROW;
    float x = fFrame.left + (row ? kRowPadding : kMarkRoom);
    // The label gives way to the shortcut and the submenu arrow, and ends
    // in "…" when the menu is narrower than it.
    std::string shortcut = !row && fShortcut ? platform_shortcut_text() : std::string();
    float shortcutWidth = shortcut.empty() ? 0 : menu->StringWidth(shortcut.c_str());
    // What is left for the label; the + 1 is there because the right edge is inclusive. For a
    // column item from 0 to 141 with a shortcut 30 wide: 142 - 18 - 10 = 114, less 24 + 30 leaves
    // 60, just the label width GetContentSize() started from.
    float room = fFrame.right + 1 - x - (row ? kRowPadding : kRightPadding);
    if (!shortcut.empty())
        room -= kShortcutGap + shortcutWidth;
    if (!row && fSubmenu)
        room -= kSubmenuArrowRoom;
    BFont font;
    menu->GetFont(&font);
    menu->DrawString(font.TruncateString(fLabel.c_str(), room).c_str(), BPoint(x, baseline));
    if (!shortcut.empty())
        menu->DrawString(shortcut.c_str(), BPoint(fFrame.right - kRightPadding - shortcutWidth, baseline));
}
