// TTextControl: the control of one person field. A labelled one-line text
// field that remembers its baseline text (the value it was created with or
// last made current by Update), can tell whether it was changed, can go back
// to the baseline, limits its text to fLength - 1 bytes, and for the e-mail
// and URL fields turns a click on its label into a launch command for the
// window.
#pragma once

#include "platform/interface/TextControl.h"

namespace rw {

class TTextControl : public BTextControl {
public:
    // The view is named "HOP"; the invocation message has code msg, the
    // modification message code mod_msg; the view flags are B_WILL_DRAW and
    // B_NAVIGABLE, the resizing mode is `flags`.
    TTextControl(BRect r, const char* label, int32 length, const char* text, int32 mod_msg,
                 int32 msg, uint32 flags);
    ~TTextControl() override;
    // Named without the application's namespace, the name scripts look for.
    const char* platform_class_name() const override;

    // Sets the divider 7 points after the label and the byte limit.
    void AttachedToWindow() override;
    // A click on the label of a launchable field with a text hands the
    // launch code to the window at once.
    void MouseDown(BPoint where) override;

    // The current text differs from the baseline text.
    bool Changed();
    // Back to the baseline text, when changed.
    void Revert();
    // The current text becomes the baseline text.
    void Update();

    // The launch code a label click sends, or 0 for none. Depends only on
    // the label and on whether the control is the work e-mail or work URL
    // control (told apart by its invocation code).
    static uint32 LaunchCodeFor(const char* label, uint32 invocationCode);

private:
    char* fLabel;
    char* fOriginal;
    int32 fLength;
};

}  // namespace rw
