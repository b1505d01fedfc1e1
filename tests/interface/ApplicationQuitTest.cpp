#include <gtest/gtest.h>

#include <atomic>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/interface/FilePanel.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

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

// A window whose thread takes a while to take itself apart after it left
// the application's list.
class SlowToGo : public BWindow {
public:
    explicit SlowToGo(std::atomic<bool>* gone)
        : BWindow(BRect(20, 20, 200, 100), "slow", B_TITLED_WINDOW, 0), fGone(gone)
    {
    }
    ~SlowToGo() override
    {
        snooze(300000);
        fGone->store(true);
    }
    bool QuitRequested() override
    {
        be_app->PostMessage(B_QUIT_REQUESTED);
        return true;
    }

private:
    std::atomic<bool>* fGone;
};

}  // namespace

// When Run returns the process may exit: no window thread may still be
// working on the window then.
TEST(ApplicationQuitTest, RunReturnsOnlyWhenEveryWindowIsTakenApart)
{
    std::atomic<bool> gone{false};
    BApplication app("application/x-vnd.rw-quit-test");
    auto* window = new SlowToGo(&gone);
    window->Show();
    window->PostMessage(B_QUIT_REQUESTED);
    app.Run();
    EXPECT_TRUE(gone.load());
}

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
