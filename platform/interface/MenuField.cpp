/*
 * Draws a labelled box that stands for a menu and turns clicks and keys on it into an open pop-up.
 * The menu hangs off an internal BMenuItem, which owns it and supplies the text the box falls back
 * on. Opening goes through platform_open_menu(), which converts the box to window coordinates and
 * hands it to the window's MenuTracker; while that tracker is open, the field passes its mouse
 * moves and releases on to it. Setters end in Invalidate() because Draw() reads the state afresh.
 */
#include "platform/interface/MenuField.h"

#include <algorithm>
#include <cmath>

#include "platform/interface/Menu.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuRoster.h"
#include "platform/interface/MenuTracker.h"
#include "platform/interface/Window.h"
#include "platform/support/Json.h"

namespace {
constexpr rgb_color kBoxColor = {244, 244, 244, 255};
constexpr rgb_color kBoxBorder = {120, 120, 120, 255};
constexpr rgb_color kFocusColor = {60, 100, 200, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kDimText = {140, 140, 140, 255};
constexpr float kLabelGap = 5;
constexpr float kArrowRoom = 14;
}  // namespace

BMenuField::BMenuField(BRect frame, const char* name, const char* label, BMenu* menu,
                       uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags),
      fLabel(label ? label : ""),
      fMenu(menu),
      fMenuItem(nullptr)
{
    SetViewColor(B_TRANSPARENT_COLOR);
    // Rounded up so the box starts on a whole pixel: a label 41.3 wide gives 42 + 5 = 47.
    fDivider = fLabel.empty() ? 0 : std::ceil(StringWidth(fLabel.c_str())) + kLabelGap;
    if (fMenu) {
        fMenuItem = new BMenuItem(fMenu);
        // Lets BMenuItem::SetMarked() find this field and redraw it when the marked item changes.
        fMenu->platform_set_owner_view(this);
    }
}

BMenuField::~BMenuField()
{
    delete fMenuItem;  // and with it the menu
}

void BMenuField::AttachedToWindow()
{
    BView::AttachedToWindow();
    if (Parent())
        SetLowColor(Parent()->ViewColor());
}

BRect BMenuField::platform_menu_frame() const
{
    BRect bounds = Bounds();
    return BRect(bounds.left + fDivider, bounds.top, bounds.right, bounds.bottom);
}

const char* BMenuField::platform_shown_label() const
{
    if (!fMenu)
        return "";
    // With nothing marked, the item's own label below is shown instead.
    if (fMenu->IsRadioMode() && fMenu->IsLabelFromMarked())
        if (BMenuItem* marked = fMenu->FindMarked())
            return marked->Label();
    return fMenuItem ? fMenuItem->Label() : fMenu->Name();
}

void BMenuField::Draw(BRect)
{
    BRect bounds = Bounds();
    rgb_color back = Parent() ? Parent()->ViewColor() : make_color(216, 216, 216);
    if (back == B_TRANSPARENT_COLOR)
        back = make_color(216, 216, 216);
    SetHighColor(back);
    FillRect(bounds);
    font_height fh;
    GetFontHeight(&fh);
    float textHeight = fh.ascent + fh.descent;
    // Centres the text by pixel rows, hence the + 1 on Height(). With Height() 23, ascent 11 and
    // descent 3 the baseline is floor((24 - 14) / 2) + 11 = 16 below the top.
    float baseline = bounds.top + std::floor((bounds.Height() + 1 - textHeight) / 2) + fh.ascent;
    SetLowColor(back);
    if (fDivider > 0 && !fLabel.empty()) {
        SetHighColor(fEnabled ? kText : kDimText);
        DrawString(fLabel.c_str(), BPoint(bounds.left, baseline));
    }
    BRect box = platform_menu_frame();
    // A divider beyond the field's width, say 120 in a field 100 wide, leaves no box to draw.
    if (!box.IsValid())
        return;
    SetHighColor(kBoxColor);
    FillRect(box);
    SetHighColor(IsFocus() ? kFocusColor : kBoxBorder);
    StrokeRect(box);
    SetHighColor(fEnabled ? kText : kDimText);
    SetLowColor(kBoxColor);
    DrawString(platform_shown_label(), BPoint(box.left + 5, baseline));
    float mid = std::floor((box.top + box.bottom) / 2);
    float x = box.right - kArrowRoom + 3;
    FillTriangle(BPoint(x, mid - 2), BPoint(x + 8, mid - 2), BPoint(x + 4, mid + 2));
}

void BMenuField::MouseDown(BPoint where)
{
    if (!fEnabled || !fMenu)
        return;
    // A press on the label part does nothing.
    if (!platform_menu_frame().Contains(where))
        return;
    platform_open_menu(false, &where);
}

// The press that opened the pop-up is still going on: its moves and release
// belong to the menus.
void BMenuField::MouseUp(BPoint where)
{
    platform::MenuTracker* tracker = platform::MenuRoster::Tracker(Window());
    // Tracker() just looks the tracker up; it is null until something in this window has created
    // one through ForWindow().
    if (tracker && tracker->IsOpen())
        tracker->TrackMouseUp(platform::MenuTracker::WindowPoint(this, where));
}

void BMenuField::MouseMoved(BPoint where, uint32, const BMessage*)
{
    platform::MenuTracker* tracker = platform::MenuRoster::Tracker(Window());
    if (tracker && tracker->IsOpen())
        tracker->TrackMouseMoved(platform::MenuTracker::WindowPoint(this, where));
}

void BMenuField::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && fEnabled &&
        (bytes[0] == B_SPACE || bytes[0] == B_ENTER || bytes[0] == B_DOWN_ARROW)) {
        platform_open_menu(true);
        return;
    }
    BView::KeyDown(bytes, numBytes);
}

void BMenuField::MakeFocus(bool focus)
{
    // The redraw is needed because the box border shows the focus.
    BView::MakeFocus(focus);
    Invalidate();
}

void BMenuField::SetFont(const BFont* font, uint32 mask)
{
    BView::SetFont(font, mask);
    // The items measure and draw their text with the menu's font, so the menu has to get the same
    // change.
    if (fMenu)
        fMenu->SetFont(font, mask);
    Invalidate();
}

void BMenuField::platform_open_menu(bool fromKeyboard, const BPoint* press)
{
    BWindow* window = Window();
    if (!window || !fMenu || !fEnabled)
        return;
    BRect box = platform_menu_frame();
    BRect inWindow = platform_frame_in_window();
    BRect bounds = Bounds();
    // The box is in the field's coordinates. Taking off the bounds origin allows for a scrolled
    // field: box left 47, field at window x 100 and bounds.left 0 give 147.
    box.OffsetBy(inWindow.left - bounds.left, inWindow.top - bounds.top);
    BPoint pressInWindow = press ? platform::MenuTracker::WindowPoint(this, *press) : BPoint();
    // The press may be passed as a pointer to a local because OpenPopUp() copies the point.
    // Without a press, null tells the tracker that no mouse release is to come.
    platform::MenuTracker::ForWindow(window)->OpenPopUp(fMenu, box, fromKeyboard,
                                                        press ? &pressInWindow : nullptr);
}

void BMenuField::SetLabel(const char* label)
{
    // The divider stays where it is, so a longer label needs a SetDivider() call as well.
    fLabel = label ? label : "";
    Invalidate();
}

void BMenuField::SetEnabled(bool enabled)
{
    if (fEnabled == enabled)
        return;
    fEnabled = enabled;
    if (fMenuItem)
        fMenuItem->SetEnabled(enabled);
    Invalidate();
}

void BMenuField::SetDivider(float divider)
{
    // There is no upper limit here; Draw() copes with a divider past the right edge.
    fDivider = std::max(0.0f, divider);
    Invalidate();
}

const char* BMenuField::platform_class_name() const
{
    return "BMenuField";
}

void BMenuField::platform_describe(platform::Json& out) const
{
    BView::platform_describe(out);
    out.set("label", fLabel);
    out.set("text", platform_shown_label());
    out.set("enabled", fEnabled);
    out.set("divider", fDivider);
    if (fMenu) {
        platform::Json menu = platform::Json::MakeObject();
        fMenu->platform_describe(menu);
        out.set("menu", std::move(menu));
    }
}
