#include <gtest/gtest.h>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/interface/FilePanel.h"
#include "platform/interface/Window.h"

namespace {

// A document window that owns a save panel, as the main window does after
// "Save as…": it asks the application to quit when it closes.
class Owner : public BWindow {
public:
    Owner() : BWindow(BRect(20, 20, 300, 200), "owner", B_TITLED_WINDOW, 0) {}
    ~Owner() override { delete panel; }
    bool QuitRequested() override
    {
        be_app->PostMessage(B_QUIT_REQUESTED);
        return true;
    }
    BFilePanel* panel = nullptr;
};

}  // namespace

// Closing the last document window quits the application even while its
// save panel exists (shown or hidden): the panel goes with its owner.
TEST(ApplicationQuitTest, AWindowWithASavePanelStillLetsTheApplicationQuit)
{
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "panel shown" : "panel hidden");
        BApplication app("application/x-vnd.rw-quit-test");
        auto* owner = new Owner;
        owner->Show();
        ASSERT_TRUE(owner->Lock());
        BMessenger target(owner);
        owner->panel = new BFilePanel(B_SAVE_PANEL, &target);
        owner->Unlock();
        owner->panel->Show();
        if (!shown)
            owner->panel->Hide();
        owner->PostMessage(B_QUIT_REQUESTED);
        app.Run();  // returns only when the application quit
        EXPECT_EQ(app.CountWindows(), 0);
    }
}
