// BAlert: a modal window with a message, an icon and one to three buttons
// (left to right, the rightmost the default). Go() shows it, waits for a
// button and returns its index; the alert then goes away. Enter presses the
// rightmost button, Escape the leftmost when there are several. It appears
// centred over the window that opened it and is marked as that window's
// dialog, so a window manager keeps it above it.
#pragma once

#include <memory>

#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Window.h"

class BButton;

namespace platform {
struct AlertWait;

// Where a dialog of the given size goes: centred over the frame of the
// window that opened it, moved in as far as needed to stay on the screen
// (its left-top corner kept on it when the dialog is larger than the
// screen). Without an opener (an invalid frame) it is centred across the
// screen, a quarter down. Returns the content's left-top corner.
BPoint DialogPlacement(BRect opener, float width, float height, BRect screen);
}

class BAlert : public BWindow {
public:
    BAlert(const char* title, const char* text, const char* button0, const char* button1 = nullptr,
           const char* button2 = nullptr, button_width width = B_WIDTH_AS_USUAL,
           alert_type type = B_INFO_ALERT);
    ~BAlert() override;

    // Shows the alert and blocks until a button is pressed; returns its index
    // (-1 if the alert went away without one). Called from a window's thread,
    // that window keeps redrawing while it waits.
    int32 Go();

    BButton* ButtonAt(int32 index) const;
    int32 CountButtons() const { return fCount; }
    const char* Text() const;

    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;

private:
    class AlertView;

    void Press(int32 index);

    AlertView* fView = nullptr;
    BButton* fButtons[3] = {nullptr, nullptr, nullptr};
    int32 fCount = 0;
    std::shared_ptr<platform::AlertWait> fWait;
};
