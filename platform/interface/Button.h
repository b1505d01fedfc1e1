// BButton: a push button that invokes its message when the user releases the
// pointer over it, presses Space while it has the focus, or presses Enter
// while it is its window's default button.
#pragma once

#include "platform/interface/Control.h"

class BButton : public BControl {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BButton() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void DetachedFromWindow() override;

    // Makes this the button that Enter presses in its window.
    virtual void MakeDefault(bool state);
    bool IsDefault() const;

    void GetPreferredSize(float* width, float* height) const;
    void ResizeToPreferred();

    void platform_describe(platform::Json& out) const override;

private:
    bool fPressed = false;   // the pointer went down on the button
    bool fInside = false;    // ... and is still over it
};
