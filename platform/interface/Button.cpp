/*
 * Draws a push button and turns pointer and key input into a call of Invoke(). A press is held in
 * two flags that the mouse methods share with Draw(): the face looks pressed while both are set,
 * and a release invokes only when the pointer is still inside. Being the default button is not
 * stored here; the window holds that, and IsDefault() asks it each time.
 */
#include "platform/interface/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/interface/Window.h"
#include "platform/support/Json.h"

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BControl(frame, name, label, message, resizingMode, flags)
{
}

BButton::~BButton() = default;

void BButton::Draw(BRect)
{
    BRect r = Bounds();
    bool enabled = IsEnabled();
    bool down = fPressed && fInside;
    if (IsDefault()) {
        // The default button wears a heavier frame.
        SetHighColor(enabled ? make_color(80, 80, 80) : make_color(150, 150, 150));
        StrokeRoundRect(r, 4, 4);
        r.InsetBy(2, 2);
    }
    rgb_color face = down ? make_color(170, 180, 200) : make_color(236, 236, 236);
    SetHighColor(face);
    FillRoundRect(r, 3, 3);
    SetHighColor(enabled ? make_color(96, 96, 96) : make_color(160, 160, 160));
    StrokeRoundRect(r, 3, 3);
    if (IsFocus()) {
        SetHighColor(0, 0, 229);
        BRect focus = r.InsetByCopy(2, 2);
        StrokeRoundRect(focus, 2, 2);
    }
    font_height fh;
    GetFontHeight(&fh);
    float width = StringWidth(Label());
    // Adding 0.5 before floor() rounds to a whole pixel: with r.left 0, a width of 83 and a label
    // 40 wide, 21.5 + 0.5 gives 22.
    float x = std::floor(r.left + (r.Width() - width) / 2 + 0.5f);
    // DrawString() takes the baseline, so the ascent is added to the top of the centred text.
    float y = std::floor(r.top + (r.Height() - (fh.ascent + fh.descent)) / 2 + fh.ascent + 0.5f);
    SetHighColor(enabled ? make_color(0, 0, 0) : make_color(140, 140, 140));
    SetDrawingMode(B_OP_OVER);
    DrawString(Label(), BPoint(x, y));
    SetDrawingMode(B_OP_COPY);
}

void BButton::MouseDown(BPoint where)
{
    if (!IsEnabled())
        return;
    fPressed = true;
    fInside = true;
    // Keeps pointer events coming after the pointer leaves the button, so that MouseUp() can end
    // the press anywhere.
    SetMouseEventMask(B_POINTER_EVENTS);
    Invalidate();
}

void BButton::MouseMoved(BPoint where, uint32, const BMessage*)
{
    if (!fPressed)
        return;
    bool inside = Bounds().Contains(where);
    // Redraws only when the pointer crosses the edge, not on each move.
    if (inside != fInside) {
        fInside = inside;
        Invalidate();
    }
}

void BButton::MouseUp(BPoint where)
{
    if (!fPressed)
        return;
    bool inside = Bounds().Contains(where);
    // The press is over before Invoke() runs. The enabled state is tested again because it may
    // have changed since MouseDown().
    fPressed = false;
    fInside = false;
    Invalidate();
    if (inside && IsEnabled())
        Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes)
{
    if (numBytes == 1 && (bytes[0] == B_SPACE || bytes[0] == B_ENTER) && IsEnabled()) {
        Invoke();
        return;
    }
    BControl::KeyDown(bytes, numBytes);
}

void BButton::DetachedFromWindow()
{
    // Gives up the default role first, so the window keeps no pointer to a button that has left
    // it.
    if (IsDefault())
        Window()->SetDefaultButton(nullptr);
    BControl::DetachedFromWindow();
}

void BButton::MakeDefault(bool state)
{
    // Has no effect before the button is attached. Clearing touches the window only when this
    // button is its default, so another button's role is kept.
    BWindow* window = Window();
    if (!window)
        return;
    if (state)
        window->SetDefaultButton(this);
    else if (IsDefault())
        window->SetDefaultButton(nullptr);
}

bool BButton::IsDefault() const
{
    return Window() && Window()->DefaultButton() == this;
}

void BButton::GetPreferredSize(float* width, float* height) const
{
    font_height fh;
    GetFontHeight(&fh);
    // A label 40.3 wide gives 41 + 20 = 61 and so the minimum of 75; one 70 wide gives 90.
    float w = std::max(75.0f, std::ceil(StringWidth(Label())) + 20);
    float h = std::ceil(fh.ascent + fh.descent) + 12;
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void BButton::ResizeToPreferred()
{
    float w, h;
    GetPreferredSize(&w, &h);
    ResizeTo(w, h);
}

void BButton::platform_describe(platform::Json& out) const
{
    BControl::platform_describe(out);
    out.set("default", IsDefault());
}
