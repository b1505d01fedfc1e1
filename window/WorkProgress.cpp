/*
 * Shows progress as a line of text over a bar and passes on the wish to stop. SetProgress stores
 * the text and fraction in the bar view and invalidates it, and the view paints them in its next
 * Draw. Pressing the button and closing the window both send the same stop message to the target,
 * so ending the work is left to the receiver.
 */
#include "window/WorkProgress.h"

#include <algorithm>
#include <cmath>

#include "platform/app/Message.h"
#include "platform/interface/Button.h"
#include "platform/interface/View.h"

namespace rw {

namespace {

constexpr uint32 kStopPressed = rw_fourcc("WPst");
const rgb_color kGrey = {216, 216, 216, 255};
const rgb_color kBar = {80, 128, 200, 255};

}  // namespace

class TWorkProgress::BarView : public BView {
public:
    explicit BarView(BRect frame) : BView(frame, "WorkProgressView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW)
    {
        SetViewColor(kGrey);
    }
    void Draw(BRect) override
    {
        font_height h;
        GetFontHeight(&h);
        SetHighColor(0, 0, 0);
        SetLowColor(ViewColor());
        DrawString(text.c_str(), BPoint(10, 10 + h.ascent));
        // The text ends at 10 + ascent + descent, so the bar starts 8 below it and is 12 high
        // whatever the font.
        BRect bar(10, 18 + h.ascent + h.descent, Bounds().right - 10, 30 + h.ascent + h.descent);
        SetHighColor(255, 255, 255);
        FillRect(bar);
        // A negative fraction leaves the bar as an empty white frame.
        if (fraction >= 0) {
            BRect done = bar;
            // Fractions above 1 are capped so the fill stays inside the frame. With the bar from
            // 10 to 349, 0.5 gives 169.5, rounded to 170, so the fill ends at 180.
            done.right = bar.left + std::round((bar.right - bar.left) * std::min(1.0f, fraction));
            SetHighColor(kBar);
            FillRect(done);
        }
        SetHighColor(96, 96, 96);
        StrokeRect(bar);
    }
    std::string text;
    float fraction = -1;
};

TWorkProgress::TWorkProgress(const char* title, BMessenger target, uint32 stopWhat)
    : BWindow(BRect(200, 200, 559, 289), title, B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE),
      myBar(nullptr),
      myTarget(target),
      myStop(stopWhat)
{
    BRect bounds = Bounds();
    myBar = new BarView(bounds);
    AddChild(myBar);
    auto* stop = new BButton(BRect(bounds.right - 90, bounds.bottom - 32, bounds.right - 10, bounds.bottom - 8),
                             "WorkProgressStop", "Stop", new BMessage(kStopPressed),
                             B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    myBar->AddChild(stop);
    stop->SetTarget(this);
}

void TWorkProgress::SetProgress(const std::string& text, float fraction)
{
    // The lock keeps Draw from reading the text while it is being replaced; if it can't be had,
    // this update is dropped.
    if (!Lock())
        return;
    myBar->text = text;
    myBar->fraction = fraction;
    myBar->Invalidate();
    Unlock();
}

std::string TWorkProgress::platform_text() const
{
    return myBar->text;
}

bool TWorkProgress::QuitRequested()
{
    // Closing the window stops the work; the main window then closes it.
    myTarget.SendMessage(myStop);
    return false;
}

void TWorkProgress::MessageReceived(BMessage* msg)
{
    if (msg->what == kStopPressed) {
        myTarget.SendMessage(myStop);
        return;
    }
    BWindow::MessageReceived(msg);
}

}  // namespace rw
