/*
 * Shows a row of labelled tabs above a container in which only the selected tab's view is visible.
 * BTabView owns its tabs, and each BTab owns its view, which is also a child of the container.
 * Selection is held twice, as fSelection in the tab view and fSelected in the tab, and
 * BTabView::Select changes both while hiding the old view and showing the new one. Keyboard focus
 * is a separate index, so arrow keys can move along the tabs without switching pages. TabFrame is
 * the one source of tab positions for drawing, clicks and the description.
 */
#include "platform/interface/TabView.h"

#include <algorithm>
#include <cmath>

#include "platform/interface/Font.h"
#include "platform/interface/Window.h"
#include "platform/support/Json.h"

namespace {

constexpr rgb_color kTabColor = {216, 216, 216, 255};
constexpr rgb_color kShadow = {130, 130, 130, 255};
constexpr rgb_color kLight = {255, 255, 255, 255};
constexpr rgb_color kText = {0, 0, 0, 255};
constexpr rgb_color kDimText = {140, 140, 140, 255};
constexpr rgb_color kFocusColor = {60, 100, 200, 255};

// Where the first tab starts, the room around a label, and the width of a
// tab "as usual".
constexpr float kTabOffset = 4;
constexpr float kLabelPadding = 8;
constexpr float kUsualWidth = 80;
// The border between the container and the tab view's edges.
constexpr float kBorder = 2;

}  // namespace

// BTab.

BTab::BTab(BView* contents) : fView(contents) {}

// The view leaves its parent before it is deleted, so the container does not keep a pointer to it.
BTab::~BTab()
{
    if (fView) {
        fView->RemoveSelf();
        delete fView;
    }
}

void BTab::SetLabel(const char* label)
{
    fLabel = label ? label : "";
    // From here on the label wins over the view's name, even when it was set to null and is
    // therefore empty.
    fHasLabel = true;
    if (fTabView)
        fTabView->LabelChanged();
}

const char* BTab::Label() const
{
    if (!fHasLabel && fView && fView->Name())
        return fView->Name();
    return fLabel.c_str();
}

// Takes ownership of the new view and deletes the old one, so a caller must not use the old
// pointer afterwards.
void BTab::SetView(BView* view)
{
    if (view == fView)
        return;
    if (fView) {
        fView->RemoveSelf();
        delete fView;
    }
    fView = view;
    if (fTabView && fView) {
        fTabView->FitTabView(fView);
        // Hidden before it is added, so the view of an unselected tab never appears in the window.
        if (!fSelected)
            fView->Hide();
        fTabView->ContainerView()->AddChild(fView);
    }
    if (fTabView)
        fTabView->LabelChanged();
}

// For a tab in a tab view the work goes to BTabView::Select, which also deselects the old tab. The
// rest runs for a tab on its own, or for one that is still the current selection after a direct
// call to Deselect.
void BTab::Select(BView*)
{
    if (fTabView) {
        int32 index = fTabView->IndexOf(this);
        if (fTabView->Selection() != index) {
            fTabView->Select(index);
            return;
        }
    }
    if (fSelected)
        return;
    fSelected = true;
    if (fView)
        fView->Show();
}

void BTab::Deselect()
{
    if (!fSelected)
        return;
    fSelected = false;
    if (!fView)
        return;
    // A hidden view takes no keys: the focus leaves it.
    if (BWindow* window = fView->Window()) {
        BView* focus = window->CurrentFocus();
        // The focus may be on a control deep inside the page, so its whole parent chain is
        // searched for the tab's view.
        for (BView* v = focus; v; v = v->Parent())
            if (v == fView) {
                focus->MakeFocus(false);
                break;
            }
    }
    fView->Hide();
}

// Affects the look of the tab and the user's clicks and keys. A selected tab stays selected, and
// Select called from code still works on a disabled one.
void BTab::SetEnabled(bool enabled)
{
    fEnabled = enabled;
    if (fTabView)
        fTabView->Invalidate();
}

void BTab::MakeFocus(bool focus)
{
    if (fTabView)
        fTabView->SetFocusTab(fTabView->IndexOf(this), focus);
    else
        fFocus = focus;
}

// BTabView.

BTabView::BTabView(BRect frame, const char* name, button_width width, uint32 resizingMode,
                   uint32 flags)
    : BView(frame, name, resizingMode, flags), fTabWidth(width)
{
    font_height fh;
    GetFontHeight(&fh);
    // Room for one line of the current font plus 8 pixels, set once here; a later SetFont does not
    // change it, SetTabHeight does.
    fTabHeight = std::ceil(fh.ascent + fh.descent) + 8;
    SetViewColor(kTabColor);
    BRect bounds = Bounds();
    // Starts one pixel below the line that Draw puts at fTabHeight, and follows all sides so that
    // it grows with the tab view.
    fContainer = new BView(BRect(bounds.left + kBorder, bounds.top + fTabHeight + 1,
                                 bounds.right - kBorder, bounds.bottom - kBorder),
                           "view container", B_FOLLOW_ALL_SIDES, 0);
    fContainer->SetViewColor(kTabColor);
    AddChild(fContainer);
}

BTabView::~BTabView()
{
    std::vector<BTab*> tabs;
    // The list is emptied and each tab detached first, so nothing called during deletion finds a
    // half-destroyed tab. The container still exists here, since the base destructor comes later,
    // and each view can leave it.
    tabs.swap(fTabs);
    for (BTab* tab : tabs) {
        tab->fTabView = nullptr;
        delete tab;  // and its view, a child of the container
    }
}

void BTabView::AttachedToWindow()
{
    BView::AttachedToWindow();
    if (fSelection < 0 && !fTabs.empty())
        Select(0);
}

// Makes the view fill the container from its top left corner; any position or size it had is lost.
void BTabView::FitTabView(BView* view) const
{
    BRect bounds = fContainer->Bounds();
    view->MoveTo(0, 0);
    view->ResizeTo(bounds.Width(), bounds.Height());
}

void BTabView::AddTab(BView* target, BTab* tab)
{
    if (!tab)
        tab = new BTab(nullptr);
    // A tab that already belongs to a tab view, this one or another, is ignored.
    if (tab->fTabView)
        return;
    tab->fTabView = this;
    tab->fSelected = false;
    fTabs.push_back(tab);
    // A null target keeps the view the tab was created with.
    BView* view = target ? target : tab->fView;
    tab->fView = view;
    if (view) {
        FitTabView(view);
        // Only the selected tab's view is shown.
        view->Hide();
        fContainer->AddChild(view);
    }
    // The first tab added becomes the selected one, which shows its view again.
    if (fSelection < 0)
        Select(int32(fTabs.size()) - 1);
    Invalidate();
}

// Gives the tab and its view back to the caller, who now owns them; null for an index out of
// range.
BTab* BTabView::RemoveTab(int32 index)
{
    BTab* tab = TabAt(index);
    if (!tab)
        return nullptr;
    bool wasSelected = index == fSelection;
    if (tab->fView) {
        fContainer->RemoveChild(tab->fView);
        // Undoes the Hide of an unselected tab, after the view has left the container, so the
        // caller gets it back visible.
        if (!tab->fSelected)
            tab->fView->Show();
    }
    tab->fSelected = false;
    tab->fTabView = nullptr;
    fTabs.erase(fTabs.begin() + index);
    if (wasSelected) {
        // Cleared first, because Select ignores the current index and would otherwise deselect
        // whichever tab has moved into that place.
        fSelection = -1;
        if (!fTabs.empty())
            Select(std::min(index, CountTabs() - 1));
    } else if (fSelection > index) {
        // Tabs after the removed one move down a place; the same tab stays selected under its new
        // index.
        fSelection--;
    }
    if (fFocus >= CountTabs())
        fFocus = CountTabs() - 1;
    Invalidate();
    return tab;
}

BTab* BTabView::TabAt(int32 index) const
{
    if (index < 0 || index >= CountTabs())
        return nullptr;
    return fTabs[size_t(index)];
}

int32 BTabView::CountTabs() const
{
    return int32(fTabs.size());
}

int32 BTabView::IndexOf(const BTab* tab) const
{
    auto at = std::find(fTabs.begin(), fTabs.end(), tab);
    return at == fTabs.end() ? -1 : int32(at - fTabs.begin());
}

BView* BTabView::ViewForTab(int32 index) const
{
    BTab* tab = TabAt(index);
    return tab ? tab->View() : nullptr;
}

// Ignores an index out of range and the tab already selected. It does not look at IsEnabled;
// MouseDown and KeyDown do that before calling.
void BTabView::Select(int32 index)
{
    BTab* tab = TabAt(index);
    if (!tab || index == fSelection)
        return;
    // The old page goes first, so the focus has left it before the new page is shown.
    if (BTab* old = TabAt(fSelection))
        old->Deselect();
    fSelection = index;
    tab->fSelected = true;
    if (tab->fView) {
        // Fitted again because the container may have changed size while this view was hidden.
        FitTabView(tab->fView);
        tab->fView->Show();
    }
    Invalidate();
}

void BTabView::SetFocusTab(int32 index, bool focus)
{
    if (index < 0 || index >= CountTabs())
        return;
    // All flags are cleared first, so at most one tab carries the focus flag afterwards.
    for (BTab* tab : fTabs)
        tab->fFocus = false;
    if (focus) {
        fFocus = index;
        fTabs[size_t(index)]->fFocus = true;
    } else if (fFocus == index) {
        fFocus = -1;
    }
    Invalidate();
}

// Widths depend on the labels, so the position is found by adding up the tabs before this one.
// With B_WIDTH_AS_USUAL, labels 50 and 70 wide give tabs of 80 and 86: the first covers 4..83, the
// second 84..169.
BRect BTabView::TabFrame(int32 index) const
{
    if (index < 0 || index >= CountTabs())
        return BRect();
    float widest = 0;
    if (fTabWidth == B_WIDTH_FROM_WIDEST)
        for (const BTab* tab : fTabs)
            widest = std::max(widest, StringWidth(tab->Label()));
    float x = kTabOffset;
    for (int32 i = 0; i <= index; i++) {
        float label = StringWidth(fTabs[size_t(i)]->Label());
        float width = 0;
        switch (fTabWidth) {
            case B_WIDTH_FROM_LABEL:
                width = label + 2 * kLabelPadding;
                break;
            case B_WIDTH_FROM_WIDEST:
                width = widest + 2 * kLabelPadding;
                break;
            case B_WIDTH_AS_USUAL:
            default:
                width = std::max(kUsualWidth, label + 2 * kLabelPadding);
                break;
        }
        if (i == index)
            return BRect(x, 0, x + width - 1, fTabHeight);
        x += width;
    }
    return BRect();
}

void BTabView::SetTabWidth(button_width width)
{
    fTabWidth = width;
    Invalidate();
}

void BTabView::SetTabHeight(float height)
{
    if (height <= 0 || height == fTabHeight)
        return;
    float dy = height - fTabHeight;
    fTabHeight = height;
    // Moving down and shrinking by the same amount keeps the bottom edge in place: from 24 to 30
    // the container drops 6 pixels and loses 6 in height.
    fContainer->MoveBy(0, dy);
    fContainer->ResizeBy(0, -dy);
    for (BTab* tab : fTabs)
        if (tab->fView)
            FitTabView(tab->fView);
    Invalidate();
}

void BTabView::LabelChanged()
{
    Invalidate();
}

void BTabView::SetFont(const BFont* font, uint32 mask)
{
    BView::SetFont(font, mask);
    Invalidate();
}

void BTabView::Draw(BRect)
{
    BRect bounds = Bounds();
    SetHighColor(ViewColor());
    FillRect(bounds);
    // The frame around the container.
    BRect box(bounds.left, bounds.top + fTabHeight, bounds.right, bounds.bottom);
    SetHighColor(kLight);
    StrokeLine(box.LeftTop(), box.RightTop());
    StrokeLine(box.LeftTop(), box.LeftBottom());
    SetHighColor(kShadow);
    StrokeLine(box.RightTop(), box.RightBottom());
    StrokeLine(box.LeftBottom(), box.RightBottom());

    font_height fh;
    GetFontHeight(&fh);
    for (int32 i = 0; i < CountTabs(); i++) {
        BRect frame = TabFrame(i);
        bool selected = i == fSelection;
        BRect tab = frame;
        // Unselected tabs start 3 pixels lower, so the selected one stands out. TabFrame ignores
        // this, and a click in that gap still counts.
        if (!selected)
            tab.top += 3;
        SetHighColor(ViewColor());
        FillRect(BRect(tab.left + 1, tab.top + 1, tab.right - 1, tab.bottom));
        SetHighColor(kLight);
        StrokeLine(BPoint(tab.left, tab.bottom), BPoint(tab.left, tab.top + 2));
        StrokeLine(BPoint(tab.left + 2, tab.top), BPoint(tab.right - 2, tab.top));
        StrokeLine(BPoint(tab.left + 1, tab.top + 1), BPoint(tab.left + 1, tab.top + 1));
        SetHighColor(kShadow);
        StrokeLine(BPoint(tab.right, tab.top + 2), BPoint(tab.right, tab.bottom));
        StrokeLine(BPoint(tab.right - 1, tab.top + 1), BPoint(tab.right - 1, tab.top + 1));
        if (selected) {
            // Open towards the container.
            SetHighColor(ViewColor());
            StrokeLine(BPoint(tab.left + 1, tab.bottom), BPoint(tab.right - 1, tab.bottom));
        }
        const BTab* t = fTabs[size_t(i)];
        // The label sits in the part of the tab that the view shows; when it
        // does not fit there it is cut and ends in "…".
        float shownWidth = std::min(tab.right, bounds.right) - tab.left;
        BFont font;
        GetFont(&font);
        // For a tab at 84..169 in a view that ends at 149, shownWidth is 65 and the label gets 66
        // - 16 = 50 pixels.
        std::string shown = font.TruncateString(t->Label(), shownWidth + 1 - 2 * kLabelPadding);
        const char* label = shown.c_str();
        float w = StringWidth(label);
        float textHeight = fh.ascent + fh.descent;
        float baseline = tab.top + std::floor((tab.Height() - textHeight) / 2) + fh.ascent + 1;
        SetHighColor(t->IsEnabled() ? kText : kDimText);
        SetLowColor(ViewColor());
        float x = std::floor(tab.left + (shownWidth + 1 - w) / 2);
        DrawString(label, BPoint(x, baseline));
        // The underline goes by the view's fFocus index and appears only while the tab view itself
        // has the focus.
        if (IsFocus() && i == fFocus) {
            SetHighColor(kFocusColor);
            StrokeLine(BPoint(x, baseline + 2), BPoint(x + w - 1, baseline + 2));
        }
    }
}

void BTabView::MouseDown(BPoint where)
{
    for (int32 i = 0; i < CountTabs(); i++) {
        if (TabFrame(i).Contains(where)) {
            // A click on a disabled tab is used up without effect.
            if (fTabs[size_t(i)]->IsEnabled())
                Select(i);
            return;
        }
    }
}

void BTabView::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes != 1 || CountTabs() == 0) {
        BView::KeyDown(bytes, numBytes);
        return;
    }
    // With no focused tab yet, the keys start from the selected one, or from the first.
    int32 focus = fFocus < 0 ? std::max<int32>(fSelection, 0) : fFocus;
    switch (bytes[0]) {
        case B_LEFT_ARROW:
            // Adding the count keeps the remainder from going negative: left from tab 0 of 3 gives
            // 2, the last one.
            SetFocusTab((focus - 1 + CountTabs()) % CountTabs(), true);
            break;
        case B_RIGHT_ARROW:
            SetFocusTab((focus + 1) % CountTabs(), true);
            break;
        case B_SPACE:
        case B_ENTER:
            // Arrows may stop on a disabled tab, but it cannot be selected from there.
            if (fTabs[size_t(focus)]->IsEnabled())
                Select(focus);
            break;
        default:
            BView::KeyDown(bytes, numBytes);
            break;
    }
}

void BTabView::MakeFocus(bool focus)
{
    BView::MakeFocus(focus);
    // Taking the focus starts at the selected tab; an earlier focus index is kept, so returning to
    // the view resumes there.
    if (focus && fFocus < 0 && fSelection >= 0)
        fFocus = fSelection;
    Invalidate();
}

const char* BTabView::platform_class_name() const
{
    return "BTabView";
}

void BTabView::platform_describe(platform::Json& out) const
{
    BView::platform_describe(out);
    platform::Json tabs = platform::Json::MakeArray();
    for (int32 i = 0; i < CountTabs(); i++) {
        platform::Json tab = platform::Json::MakeObject();
        tab.set("label", fTabs[size_t(i)]->Label());
        BRect f = TabFrame(i);
        tab.set("tab_frame", platform::Json::MakeArray({f.left, f.top, f.right, f.bottom}));
        tab.set("selected", i == fSelection);
        tab.set("enabled", fTabs[size_t(i)]->IsEnabled());
        tabs.push(std::move(tab));
    }
    out.set("tabs", std::move(tabs));
    // This is -1 when no tab is selected, and the label below is then left out.
    out.set("selected", fSelection);
    if (const BTab* tab = TabAt(fSelection))
        out.set("selected_label", tab->Label());
}
