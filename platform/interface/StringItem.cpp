/*
 * Draws one line of text as a list row and measures the space it needs. Update takes the width,
 * height and baseline from a font, and DrawItem later paints with that baseline.
 */
#include "platform/interface/StringItem.h"

#include <string>

#include "platform/interface/Font.h"
#include "platform/interface/View.h"

namespace {
const rgb_color kText = {0, 0, 0, 255};
const rgb_color kDimmedText = {152, 152, 152, 255};
const rgb_color kBackground = {255, 255, 255, 255};
const rgb_color kSelected = {184, 204, 232, 255};
}  // namespace

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
    : BListItem(outlineLevel, expanded), fText(text ? text : "")
{
}

BStringItem::~BStringItem() = default;

// Keeps the size from the last Update; a longer text needs another Update to widen the row.
void BStringItem::SetText(const char* text)
{
    fText = text ? text : "";
}

void BStringItem::DrawItem(BView* owner, BRect frame, bool complete)
{
    rgb_color oldHigh = owner->HighColor();
    rgb_color oldLow = owner->LowColor();
    rgb_color background = IsSelected() ? kSelected : kBackground;
    // An unselected row is cleared only on a complete redraw.
    if (IsSelected() || complete) {
        owner->SetHighColor(background);
        owner->FillRect(frame);
    }
    owner->SetLowColor(background);
    owner->SetHighColor(IsEnabled() ? kText : kDimmedText);
    float baseline = fBaseline;
    // Update has not run yet, so the baseline comes from the owner's font.
    if (baseline <= 0) {
        font_height h;
        owner->GetFontHeight(&h);
        baseline = 1 + h.ascent;
    }
    // A row narrower than its text ends in "…" rather than a cut glyph.
    BFont font;
    owner->GetFont(&font);
    // Text starts 4 pixels in: a row from 0 to 99 has 96 pixels for it.
    std::string shown = font.TruncateString(fText.c_str(), frame.right + 1 - (frame.left + 4));
    owner->DrawString(shown.c_str(), BPoint(frame.left + 4, frame.top + baseline));
    // The owner's colours are put back for the rows drawn after this one.
    owner->SetHighColor(oldHigh);
    owner->SetLowColor(oldLow);
}

void BStringItem::Update(BView* owner, const BFont* font)
{
    font_height h;
    font->GetHeight(&h);
    fBaseline = 1 + h.ascent;
    SetWidth(font->StringWidth(fText.c_str()) + 8);
    SetHeight(h.ascent + h.descent + h.leading + 2);
}
