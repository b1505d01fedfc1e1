/*
 * Drives real application and window objects through their life, from launch and geometry changes
 * to quitting. The hooks of TestApp and TestWindow append lines to the shared gEvents, and the
 * tests compare that list with the expected order of calls. Shown windows run in threads of their
 * own, so tests take the window's lock before changing it and poll for results that come later.
 * Quit requests reach the windows through the application, where a window's answer decides whether
 * the others are asked.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "TestWait.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Screen.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace {

// The list lasts from one test to the next, so a test that compares it must clear it first.
std::vector<std::string> gEvents;  // touched by the application's thread only

class TestWindow : public BWindow {
public:
    // The flag behind allow is read at each quit request, so a test can change the answer while
    // the window lives; null means yes. The counter behind deleted must outlive the window,
    // because the destructor writes to it.
    TestWindow(const char* title, bool* allow = nullptr, std::atomic<int>* deleted = nullptr)
        : BWindow(BRect(10, 20, 109, 69), title, B_TITLED_WINDOW, 0), fAllow(allow), fDeleted(deleted)
    {
    }
    ~TestWindow() override
    {
        if (fDeleted)
            (*fDeleted)++;
    }
    bool QuitRequested() override
    {
        // Recorded before the answer is given, so a refused request shows in the list as well.
        gEvents.push_back(std::string("quit? ") + Title());
        return fAllow ? *fAllow : true;
    }
    void FrameMoved(BPoint where) override { moved = where; }
    void FrameResized(float w, float h) override { resized = BPoint(w, h); }
    void WindowActivated(bool active) override { activations += active ? 1 : 0; }

    std::atomic<int> activations{0};
    BPoint moved, resized;

private:
    bool* fAllow;
    std::atomic<int>* fDeleted;
};

class TestApp : public BApplication {
public:
    TestApp() : BApplication("application/x-vnd.test-app") {}
    void ArgvReceived(int32 argc, char** argv) override
    {
        std::string s = "argv";
        for (int32 i = 0; i < argc; i++)
            s += std::string(" ") + argv[i];
        gEvents.push_back(s);
    }
    void RefsReceived(BMessage* message) override
    {
        entry_ref ref;
        // A message without a usable ref leaves "refs?", which makes a lost ref visible in the
        // comparison.
        gEvents.push_back(message->FindRef("refs", &ref) == B_OK ? std::string("refs ") + ref.name : "refs?");
    }
    void ReadyToRun() override
    {
        // Recorded before onReady runs, so whatever the callback sets off comes later in the list.
        gEvents.push_back("ready");
        if (onReady)
            onReady(this);
    }
    void AboutRequested() override { gEvents.push_back("about"); }
    // A plain function pointer takes only lambdas without captures, hence the self argument and
    // the static flag in one of the tests.
    void (*onReady)(TestApp*) = nullptr;
};

TEST(WindowTest, ScreenFrameFromProviderOrHeadless)
{
    EXPECT_EQ(BScreen(B_MAIN_SCREEN_ID).Frame(), BRect(0, 0, 1023, 767));
    EXPECT_TRUE(BScreen().IsValid());
    EXPECT_FALSE(BScreen(screen_id{3}).IsValid());
    platform::SetScreenFrameProvider([] { return BRect(0, 0, 1919, 1079); });
    EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 1919, 1079));
    // The provider is shared by the whole process; without this reset later tests would see the
    // larger screen.
    platform::SetScreenFrameProvider(nullptr);
    EXPECT_EQ(BScreen().Frame(), BRect(0, 0, 1023, 767));
}

TEST(WindowTest, GeometryTitleAndHooks)
{
    auto* w = new TestWindow("first");
    EXPECT_TRUE(w->IsHidden());
    EXPECT_EQ(w->Frame(), BRect(10, 20, 109, 69));
    EXPECT_EQ(w->Bounds(), BRect(0, 0, 99, 49));
    EXPECT_STREQ(w->Title(), "first");
    EXPECT_EQ(w->Type(), B_TITLED_WINDOW);
    w->Show();
    EXPECT_FALSE(w->IsHidden());
    EXPECT_GT(w->Thread(), 0);
    w->Hide();
    EXPECT_TRUE(w->IsHidden());
    w->Show();

    // The window's thread is running after Show, so the changes are made under the lock.
    ASSERT_TRUE(w->Lock());
    w->SetTitle("renamed");
    EXPECT_STREQ(w->Title(), "renamed");
    w->MoveTo(30, 40);
    w->SetSizeLimits(50, 200, 40, 100);
    w->ResizeTo(500, 10);
    // The requested 500 by 10 is held to the limits, 200 by 40, which gives 30 + 200 = 230 and 40
    // + 40 = 80.
    EXPECT_EQ(w->Frame(), BRect(30, 40, 230, 80));
    float minW, maxW, minH, maxH;
    w->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ(minW, 50);
    EXPECT_EQ(maxH, 100);
    w->Activate();
    EXPECT_TRUE(w->IsActive());
    w->Unlock();
    // The hooks may run after the calls have returned. The lock is given back on every try, so
    // that the window's thread can get its turn.
    ASSERT_TRUE(rwtest::WaitUntil([&] {
        if (!w->Lock())
            return false;
        bool done = w->activations >= 1 && w->moved == BPoint(30, 40) && w->resized == BPoint(200, 40);
        w->Unlock();
        return done;
    }));
    ASSERT_TRUE(w->Lock());
    // Called with the lock held; w is not touched after it.
    w->Quit();
}

TEST(WindowTest, ApplicationRunDeliversLaunchMessagesThenQuitsWithItsWindows)
{
    gEvents.clear();
    const char* argv[] = {"/usr/bin/roster", "META:name Ada"};
    // Arguments and refs are queued before the application exists, and Run hands them over ahead
    // of ReadyToRun.
    platform::SetLaunchArguments(2, argv);
    BMessage refs(B_REFS_RECEIVED);
    entry_ref ref(1, 2, "person");
    refs.AddRef("refs", &ref);
    platform::QueueLaunchMessage(refs);

    std::atomic<int> deleted{0};
    {
        TestApp app;
        ASSERT_EQ(app.InitCheck(), B_OK);
        EXPECT_EQ(be_app, &app);
        // Only one application can be in place: the second reports an error and leaves be_app
        // alone.
        TestApp second;
        EXPECT_EQ(second.InitCheck(), B_NOT_ALLOWED);
        EXPECT_EQ(be_app, &app);

        auto* a = new TestWindow("A", nullptr, &deleted);
        // B is never shown, yet it is counted, asked to quit and deleted like A.
        auto* b = new TestWindow("B", nullptr, &deleted);
        a->Show();
        EXPECT_EQ(app.CountWindows(), 2);
        EXPECT_EQ(app.WindowAt(0), a);
        EXPECT_EQ(app.WindowAt(1), b);
        EXPECT_EQ(app.WindowAt(2), nullptr);
        app.onReady = [](TestApp* self) {
            self->PostMessage(B_ABOUT_REQUESTED);
            self->PostMessage(B_QUIT_REQUESTED);
        };
        app.Run();
        EXPECT_EQ(app.CountWindows(), 0);
    }
    EXPECT_EQ(be_app, nullptr);
    EXPECT_EQ(deleted.load(), 2);
    std::vector<std::string> expected = {"argv /usr/bin/roster META:name Ada", "refs person", "ready", "about",
                                         "quit? A", "quit? B"};
    EXPECT_EQ(gEvents, expected);
}

TEST(WindowTest, AWindowThatRefusesKeepsTheApplicationRunning)
{
    gEvents.clear();
    static bool allowB;
    allowB = false;
    std::atomic<int> deleted{0};
    TestApp app;
    auto* a = new TestWindow("A", nullptr, &deleted);
    auto* b = new TestWindow("B", &allowB, &deleted);
    auto* c = new TestWindow("C", nullptr, &deleted);
    a->Show();
    b->Show();
    c->Show();
    app.onReady = [](TestApp* self) {
        // The first request is refused by B: A is gone, C is never asked.
        EXPECT_FALSE(self->QuitRequested());
        // The two left are B, which refused, and C, which was not reached.
        EXPECT_EQ(self->CountWindows(), 2);
        allowB = true;
        self->PostMessage(B_QUIT_REQUESTED);
    };
    app.Run();
    EXPECT_EQ(deleted.load(), 3);
    // B appears twice, once for its refusal and once for its consent. A is gone by the second
    // round.
    std::vector<std::string> expected = {"ready", "quit? A", "quit? B", "quit? B", "quit? C"};
    EXPECT_EQ(gEvents, expected);
}

TEST(WindowTest, QuittingAWindowRemovesItFromTheList)
{
    TestApp app;
    auto* w = new TestWindow("only");
    w->Show();
    BMessenger messenger(w);
    EXPECT_EQ(app.CountWindows(), 1);
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    // Asks the application and the messenger rather than w, which may be deleted at any moment
    // now.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return app.CountWindows() == 0 && !messenger.IsValid(); }));
    app.Quit();
    app.Run();  // quit before it ran: returns at once
}

// SIGTERM from outside makes Run() return; in a child process so that the
// signal cannot reach the test program.
TEST(WindowTest, SigtermQuitsTheApplication)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TestApp app;
        auto* w = new TestWindow("window");
        w->Show();
        app.onReady = [](TestApp*) { kill(getpid(), SIGTERM); };
        app.Run();
        // The child reports through its exit status and leaves at once, so it does not go on with
        // the remaining tests.
        _exit(app.CountWindows() == 0 ? 0 : 1);
    }
    int status = 0;
    // With WNOHANG the call returns 0 while the child still runs, so a hanging child costs only
    // the waiting time.
    bool ended = rwtest::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        // A child that did not end is killed and then collected, so that it does not outlast the
        // test.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
