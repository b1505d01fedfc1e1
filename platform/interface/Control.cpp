#include "platform/interface/Control.h"

#include "platform/app/Message.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/support/Json.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message,
                   uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), BInvoker(message, nullptr, nullptr),
      fLabel(label ? label : "")
{
}

BControl::~BControl() = default;

void BControl::AttachedToWindow()
{
    // A control takes its parent's colours, so it sits on it without a seam.
    if (Parent()) {
        rgb_color parentColor = Parent()->ViewColor();
        if (parentColor != B_TRANSPARENT_COLOR) {
            SetViewColor(parentColor);
            SetLowColor(parentColor);
        }
    }
    // Without a target of its own, a control talks to its window.
    if (!Target() && !Messenger().IsValid() && Window())
        SetTarget(Window());
    BView::AttachedToWindow();
}

void BControl::MessageReceived(BMessage* message)
{
    BView::MessageReceived(message);
}

void BControl::MakeFocus(bool focus)
{
    bool was = IsFocus();
    BView::MakeFocus(focus);
    // Losing the focus: the window already names the new focus, so `was` can
    // be false here; redraw anyway so no focus mark stays behind.
    if (was != IsFocus() || !focus)
        Invalidate();
}

void BControl::SetLabel(const char* label)
{
    std::string text = label ? label : "";
    if (text == fLabel)
        return;
    fLabel = text;
    Invalidate();
}

const char* BControl::Label() const
{
    return fLabel.c_str();
}

void BControl::SetValue(int32 value)
{
    if (value == fValue)
        return;
    fValue = value;
    Invalidate();
}

int32 BControl::Value() const
{
    return fValue;
}

void BControl::SetEnabled(bool enabled)
{
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    if (!enabled && IsFocus())
        MakeFocus(false);
    Invalidate();
}

bool BControl::IsEnabled() const
{
    return fEnabled;
}

status_t BControl::Invoke(BMessage* message)
{
    BMessage* source = message ? message : Message();
    if (!source)
        return B_BAD_VALUE;
    BMessage copy(*source);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    return BInvoker::Invoke(&copy);
}
