// BTextControl: a label and a one-line text box. The box is a BTextView, the
// control's only child (TextView()); the divider is the x, in the control's
// coordinates, where the label's area ends and the box begins.
//
// Messages, both sent to the control's target (by default its window) and
// only while the control is attached to a window:
// - the modification message after every change of the text, whether the
//   user typed, deleted, cut or pasted or the program set or inserted text;
// - the invocation message (the control's Message()) when the user commits
//   the text with Enter. Leaving the field does not commit it: moving the
//   focus away is not a request to act on the text (a search field would
//   otherwise search whenever the user clicks elsewhere).
//
// The control is navigable through its text view: B_NAVIGABLE given to the
// control goes to the box, so Tab stops once per control. A disabled control
// neither takes the focus nor input, and draws dimmed.
#pragma once

#include "platform/interface/Control.h"

class BTextView;

class BTextControl : public BControl {
public:
    BTextControl(BRect frame, const char* name, const char* label, const char* text,
                 BMessage* message, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                 uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BTextControl() override;

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    // A click on the label puts the focus into the box.
    void MouseDown(BPoint where) override;
    void MakeFocus(bool focus = true) override;
    void SetEnabled(bool enabled) override;
    void SetLabel(const char* label) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;
    void FrameResized(float newWidth, float newHeight) override;
    // Adds label, text, selection, divider and enabled.
    void platform_describe(platform::Json& out) const override;

    virtual void SetText(const char* text);
    const char* Text() const;
    BTextView* TextView() const { return fText; }

    // Takes ownership; null means no modification message.
    virtual void SetModificationMessage(BMessage* message);
    BMessage* ModificationMessage() const { return fModificationMessage; }

    virtual void SetDivider(float xCoordinate);
    float Divider() const { return fDivider; }
    // Alignment of the text in the box (the label is always left-aligned).
    virtual void SetAlignment(alignment label, alignment text);
    void GetAlignment(alignment* label, alignment* text) const;

private:
    void LayoutBox();
    BRect BoxFrame() const;  // the sunken box, in the control's coordinates
    void TextModified();
    void TextCommitted();

    BTextView* fText;
    BMessage* fModificationMessage = nullptr;
    float fDivider;
    bool fNavigable;  // the box takes part in Tab navigation while enabled
};
