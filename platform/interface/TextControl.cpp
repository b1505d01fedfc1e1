/*
 * Paints a label and a bevelled box, and leaves the editing to the BTextView that fills the box as
 * a child. BoxFrame derives the box from the divider and the text view's line height, LayoutBox
 * fits the child into it, and Draw uses the same frame, so a change of font, size or divider needs
 * a new layout. Two hooks on the text view lead back here: a change of the text sends
 * fModificationMessage, and Enter sends the control's own message.
 */
#include "platform/interface/TextControl.h"

#include <algorithm>
#include <cmath>

#include "platform/app/Message.h"
#include "platform/interface/TextView.h"
#include "platform/support/Json.h"

namespace {

// The sunken box: a one-pixel bevel around the text view.
const rgb_color kBevelDark = make_color(136, 136, 136);
const rgb_color kBevelLight = make_color(255, 255, 255);
const rgb_color kLabelColor = make_color(0, 0, 0);
const rgb_color kDimmedLabelColor = make_color(144, 144, 144);
const rgb_color kBoxColor = make_color(255, 255, 255);
const rgb_color kDimmedBoxColor = make_color(232, 232, 232);
const rgb_color kDimmedTextColor = make_color(128, 128, 128);

// Room above and below the line inside the text view.
constexpr float kLinePadding = 1;

}  // namespace

BTextControl::BTextControl(BRect frame, const char* name, const char* label, const char* text,
                           BMessage* message, uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags & ~B_NAVIGABLE),
      fDivider(0),
      fNavigable((flags & B_NAVIGABLE) != 0)
{
    // Without a label the box takes the whole width; with one it starts a
    // little after the label.
    if (label && *label)
        fDivider = StringWidth(label) + 7;
    // The 10 by 10 frame is only a start; LayoutBox sets the real one. The empty text rectangle
    // makes the text view derive its own from its bounds.
    fText = new BTextView(BRect(0, 0, 10, 10), "_input_", BRect(),
                          B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                          B_WILL_DRAW | (flags & B_NAVIGABLE));
    // The first text goes in before the hooks do, so building the control reports no modification.
    fText->SetText(text);
    fText->Select(0, 0);
    LayoutBox();
    AddChild(fText);
    fText->SetModificationHook([this] { TextModified(); });
    fText->SetCommitHook([this] { TextCommitted(); });
}

BTextControl::~BTextControl()
{
    // The text view goes with the view tree; its hooks point at this control,
    // so they go first.
    fText->SetModificationHook(nullptr);
    fText->SetCommitHook(nullptr);
    delete fModificationMessage;
}

void BTextControl::AttachedToWindow()
{
    BControl::AttachedToWindow();
    LayoutBox();
}

BRect BTextControl::BoxFrame() const
{
    BRect bounds = Bounds();
    // Height() is one less than the number of pixels, hence the + 1 and - 1 below. With a line
    // height of 14 the box is 14 + 2 + 2 = 18 pixels high; in a control 24 pixels high it starts
    // at floor((24 - 18) / 2) = 3 and ends at 3 + 18 - 1 = 20.
    float height = fText->LineHeight() + 2 * kLinePadding + 2;
    height = std::min(height, bounds.Height() + 1);
    float top = bounds.top + std::floor((bounds.Height() + 1 - height) / 2);
    float left = std::min(fDivider, bounds.right);
    return BRect(left, top, bounds.right, top + height - 1);
}

void BTextControl::LayoutBox()
{
    BRect box = BoxFrame();
    box.InsetBy(1, 1);
    // A box of one or two pixels turns inside out when inset; it is collapsed to zero extent so
    // that ResizeTo gets no negative size.
    if (!box.IsValid())
        box = BRect(box.left, box.top, std::max(box.left, box.right), std::max(box.top, box.bottom));
    fText->MoveTo(box.LeftTop());
    fText->ResizeTo(box.Width(), box.Height());
}

void BTextControl::FrameResized(float newWidth, float newHeight)
{
    BControl::FrameResized(newWidth, newHeight);
    LayoutBox();
}

void BTextControl::SetFont(const BFont* font, uint32 mask)
{
    BControl::SetFont(font, mask);
    // The box height comes from the text view's line height, so its font must change before
    // LayoutBox measures.
    fText->SetFont(font, mask);
    LayoutBox();
    Invalidate();
}

void BTextControl::Draw(BRect updateRect)
{
    BRect bounds = Bounds();
    SetHighColor(ViewColor());
    FillRect(bounds);

    BRect box = BoxFrame();
    const char* label = Label();
    if (label && *label) {
        // The label shares the box's baseline, so the two read as one line.
        font_height h;
        GetFontHeight(&h);
        // Matches BTextView::Baseline(): the text view starts one pixel lower and is two pixels
        // shorter, and 1 + floor((H - 2 - t) / 2) equals floor((H - t) / 2), so the baselines meet
        // when both use the same font.
        float room = box.Height() + 1 - (h.ascent + h.descent);
        float baseline = box.top + std::floor(room / 2) + h.ascent;
        SetHighColor(IsEnabled() ? kLabelColor : kDimmedLabelColor);
        DrawString(label, BPoint(bounds.left, baseline));
    }

    if (box.IsValid()) {
        SetHighColor(kBevelDark);
        StrokeLine(box.LeftTop(), box.RightTop());
        StrokeLine(box.LeftTop(), box.LeftBottom());
        SetHighColor(kBevelLight);
        StrokeLine(box.LeftBottom(), box.RightBottom());
        StrokeLine(box.RightTop(), box.RightBottom());
    }
}

void BTextControl::MouseDown(BPoint where)
{
    if (IsEnabled())
        fText->MakeFocus(true);
}

void BTextControl::MakeFocus(bool focus)
{
    // Only taking the focus is refused while disabled; giving it up still passes through.
    if (focus && !IsEnabled())
        return;
    fText->MakeFocus(focus);
}

void BTextControl::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    BControl::SetEnabled(enabled);
    if (!enabled && fText->IsFocus())
        fText->MakeFocus(false);
    fText->MakeEditable(enabled);
    fText->MakeSelectable(enabled);
    fText->SetViewColor(enabled ? kBoxColor : kDimmedBoxColor);
    fText->SetHighColor(enabled ? make_color(0, 0, 0) : kDimmedTextColor);
    uint32 flags = fText->Flags();
    // The box becomes a Tab stop again only if the control was created with B_NAVIGABLE.
    fText->SetFlags(enabled && fNavigable ? (flags | B_NAVIGABLE) : (flags & ~B_NAVIGABLE));
    Invalidate();
    fText->Invalidate();
}

void BTextControl::SetLabel(const char* label)
{
    BControl::SetLabel(label);
    Invalidate();
}

void BTextControl::SetText(const char* text)
{
    fText->SetText(text);
}

const char* BTextControl::Text() const
{
    return fText->Text();
}

void BTextControl::SetModificationMessage(BMessage* message)
{
    // Setting the same message again must not delete it, or the kept pointer would dangle.
    if (message == fModificationMessage)
        return;
    delete fModificationMessage;
    fModificationMessage = message;
}

void BTextControl::SetDivider(float xCoordinate)
{
    fDivider = std::max(xCoordinate, 0.0f);
    LayoutBox();
    Invalidate();
}

void BTextControl::SetAlignment(alignment label, alignment text)
{
    fText->SetAlignment(text);
}

void BTextControl::GetAlignment(alignment* label, alignment* text) const
{
    if (label)
        *label = B_ALIGN_LEFT;
    if (text)
        *text = fText->Alignment();
}

void BTextControl::TextModified()
{
    // The hook also runs for SetText on a control without a window; nothing is sent then.
    if (fModificationMessage && Window())
        Invoke(fModificationMessage);
}

void BTextControl::TextCommitted()
{
    if (IsEnabled() && Window())
        Invoke();
}

void BTextControl::platform_describe(platform::Json& out) const
{
    BControl::platform_describe(out);
    out.set("label", Label());
    out.set("text", Text());
    int32 start, finish;
    fText->GetSelection(&start, &finish);
    platform::Json selection = platform::Json::MakeArray();
    selection.push(start);
    selection.push(finish);
    out.set("selection", selection);
    out.set("divider", fDivider);
    out.set("enabled", IsEnabled());
}
