// A window with a text control, a button and an alert, for the end-to-end
// test of the interface kit on a real display. The button copies the text
// into the window title ("Clicked: <text>"); Ctrl+I opens an alert whose
// answer goes to the title as "Answer <index>". Prints "measure present-us
// <n>" (the average time to present a 640x480 frame) on standard output at
// start.
#include <cstdio>
#include <string>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/display/Display.h"
#include "platform/display/Framebuffer.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Button.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace {

constexpr uint32 kClicked = rw_fourcc("clik");
constexpr uint32 kCommitted = rw_fourcc("comt");

class DemoWindow : public BWindow {
public:
    DemoWindow() : BWindow(BRect(100, 100, 739, 579), "Demo", B_TITLED_WINDOW, 0)
    {
        auto* back = new BView(Bounds(), "back", B_FOLLOW_ALL, B_WILL_DRAW);
        back->SetViewColor(216, 216, 216);
        AddChild(back);
        fName = new BTextControl(BRect(20, 20, 420, 40), "nameField", "First name", "",
                                 new BMessage(kCommitted));
        back->AddChild(fName);
        auto* button = new BButton(BRect(20, 60, 120, 84), "copyButton", "Copy", new BMessage(kClicked));
        back->AddChild(button);
        fName->MakeFocus(true);
    }

    void MessageReceived(BMessage* message) override
    {
        switch (message->what) {
            case kClicked: {
                std::string title = std::string("Clicked: ") + fName->Text();
                SetTitle(title.c_str());
                std::printf("clicked %s\n", fName->Text());
                std::fflush(stdout);
                return;
            }
            case kCommitted:
                return;
        }
        BWindow::MessageReceived(message);
    }

    bool HandleShortcut(uint32 key, uint32 modifiers) override
    {
        if (key == 'i') {
            auto* alert = new BAlert("", "This is the demo of the interface kit. Choose a button.",
                                     "Left", "Middle", "Right");
            int32 index = alert->Go();
            std::string title = "Answer " + std::to_string(index);
            SetTitle(title.c_str());
            return true;
        }
        return BWindow::HandleShortcut(key, modifiers);
    }

    bool QuitRequested() override
    {
        be_app->PostMessage(B_QUIT_REQUESTED);
        return true;
    }

private:
    BTextControl* fName;
};

// Presents full 640x480 frames to a hidden scratch window and reports the
// average cost of one present.
void MeasurePresent()
{
    platform::Display* display = platform::OpenDisplay();
    constexpr int32 kScratch = 0x7fff0000;
    platform::WindowParams params;
    params.frame = BRect(0, 0, 639, 479);
    params.title = "measure";
    if (display->CreateWindow(kScratch, params) != B_OK)
        return;
    display->ShowWindow(kScratch);
    platform::Framebuffer frame(640, 480);
    std::vector<BRect> all{BRect(0, 0, 639, 479)};
    constexpr int kRounds = 200;
    uint64 start = display->PresentedCount(kScratch);
    bigtime_t t0 = system_time();
    for (int i = 0; i < kRounds; i++) {
        frame.Fill(0xff000000u | uint32(i));
        display->Present(kScratch, frame, all);
        // Wait for each present to reach the screen so the time counts it.
        bigtime_t end = system_time() + 2000000;
        while (display->PresentedCount(kScratch) < start + uint64(i) + 1) {
            if (system_time() > end) {
                std::printf("measure present-us unavailable\n");
                display->DestroyWindow(kScratch);
                return;
            }
            snooze(50);
        }
    }
    bigtime_t t1 = system_time();
    display->DestroyWindow(kScratch);
    std::printf("measure present-us %.1f\n", double(t1 - t0) / kRounds);
    std::fflush(stdout);
}

// Types a character and removes it again through the same path as the
// display's own key events, and reports the average time from the key to
// the redrawn frame reaching the screen.
int32 MeasureKeys(void* data)
{
    auto* window = static_cast<DemoWindow*>(data);
    platform::Display* display = platform::CurrentDisplay();
    int32 id = window->platform_display_id();
    auto waitPresent = [&](uint64 after) {
        bigtime_t end = system_time() + 2000000;
        while (display->PresentedCount(id) <= after && system_time() < end)
            snooze(20);
    };
    waitPresent(0);
    snooze(200000);  // let the first frames settle before timing
    constexpr int kRounds = 50;
    bigtime_t total = 0;
    for (int i = 0; i < kRounds; i++) {
        for (bool add : {true, false}) {
            platform::DisplayEvent e;
            e.window = id;
            if (add) {
                e.type = platform::DisplayEventType::TextInput;
                e.text = "x";
            } else {
                e.type = platform::DisplayEventType::KeyDown;
                e.key = platform::kKeyBackspace;
            }
            uint64 before = display->PresentedCount(id);
            bigtime_t t0 = system_time();
            platform::DeliverDisplayEvent(e);
            waitPresent(before);
            total += system_time() - t0;
        }
    }
    std::printf("measure key-us %.1f\n", double(total) / (2 * kRounds));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main()
{
    BApplication app("application/x-vnd.rw-demo-window");
    MeasurePresent();
    auto* window = new DemoWindow;
    window->Show();
    thread_id measure = spawn_thread(MeasureKeys, "measure keys", B_NORMAL_PRIORITY, window);
    resume_thread(measure);
    app.Run();
    status_t ignored;
    wait_for_thread(measure, &ignored);
    return 0;
}
