// BAlert: the index Go() returns for Enter and Escape, the window that
// called it still drawing, other windows drawing, and input to the blocked
// windows dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

#include "WindowTestUtils.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Button.h"
#include "platform/interface/View.h"

using rwtest::Argb;
using rwtest::Headless;
using rwtest::PresentedPixel;
using rwtest::RunUntilIdle;
using rwtest::WaitUntil;

namespace {

constexpr uint32 kAsk = rw_fourcc("askA");

// Gives the tests two things to watch from outside the window: a colour that shows up in presented
// pixels, and a count of the clicks that got through. The count is atomic because the window's
// thread raises it while the test's thread reads it.
class Swatch : public BView {
public:
    Swatch() : BView(BRect(0, 0, 19, 19), "swatch", B_FOLLOW_NONE, B_WILL_DRAW) {}
    void MouseDown(BPoint) override { clicks++; }
    std::atomic<int> clicks{0};
};

// Asks its question from its own thread, as the program's windows do.
class AskingWindow : public BWindow {
public:
    // The swatch covers 0 to 19 on both axes of the window's corner, so the point (5, 5), used
    // below for the pixel and for the click, lies inside it.
    explicit AskingWindow(BRect frame = BRect(10, 10, 109, 109)) : BWindow(frame, "asking", B_TITLED_WINDOW, 0)
    {
        swatch = new Swatch;
        AddChild(swatch);
    }
    // Runs in the window's own thread, which stays inside Go() until the alert is answered.
    // Whatever the window does in that time, such as redrawing the swatch, has to be served from
    // within Go().
    void MessageReceived(BMessage* message) override
    {
        if (message->what != kAsk) {
            BWindow::MessageReceived(message);
            return;
        }
        auto* alert = new BAlert("", "Person is modified, what to do ?", message->GetString("b0", nullptr),
                                 message->GetString("b1", nullptr), message->GetString("b2", nullptr));
        // Drawn while the alert waits, not after.
        swatch->SetViewColor(0, 128, 0);
        // Stored only after Go() returns, so any value other than -100 tells the waiting test that
        // the question was answered.
        result = alert->Go();
    }
    Swatch* swatch;
    std::atomic<int32> result{-100};
};

struct Case {
    const char* b0;
    const char* b1;
    const char* b2;
    int32 key;
    int32 expected;  // -100: the key does nothing
};

class AlertTest : public ::testing::TestWithParam<Case> {};

// Keeps the alert open through a series of checks and presses the key only at the end. The order
// matters: the redraws and the dropped click say something only while the asking window is
// blocked.
TEST_P(AlertTest, GoReturnsThePressedIndexWhileOtherWindowsDraw)
{
    const Case& c = GetParam();
    platform::HeadlessDisplay* display = Headless();
    auto* asking = new AskingWindow;
    auto* bystander = new BWindow(BRect(200, 10, 249, 59), "bystander", B_TITLED_WINDOW, 0);
    auto* bystanderView = new BView(BRect(0, 0, 49, 49), "b", B_FOLLOW_ALL, B_WILL_DRAW);
    bystander->AddChild(bystanderView);
    asking->Show();
    bystander->Show();
    ASSERT_TRUE(RunUntilIdle(asking));
    ASSERT_TRUE(RunUntilIdle(bystander));

    BMessage ask(kAsk);
    // A null label is not added at all; GetString then falls back to its nullptr default in the
    // asking window, which gives an alert with fewer buttons.
    if (c.b0)
        ask.AddString("b0", c.b0);
    if (c.b1)
        ask.AddString("b1", c.b1);
    if (c.b2)
        ask.AddString("b2", c.b2);
    asking->PostMessage(&ask, asking);
    // The alert is built in the asking window's thread, so the test waits until it is up before it
    // reads the id; -1 means no modal window is open.
    ASSERT_TRUE(WaitUntil([] { return platform::TopModalWindow() != -1; }));
    int32 alertId = platform::TopModalWindow();

    // The asking window's own redraw is served while it waits in Go().
    ASSERT_TRUE(WaitUntil([&] { return PresentedPixel(asking, 5, 5) == Argb(0, 128, 0); }));
    // Another window keeps drawing.
    uint64 before = display->PresentedCount(bystander->platform_display_id());
    ASSERT_TRUE(bystander->Lock());
    bystanderView->SetViewColor(10, 20, 30);
    bystander->Unlock();
    ASSERT_TRUE(WaitUntil([&] { return display->PresentedCount(bystander->platform_display_id()) > before; }));
    EXPECT_EQ(PresentedPixel(bystander, 1, 1), Argb(10, 20, 30));
    // Clicks on a blocked window are dropped and raise the alert.
    display->InjectMouseDown(asking->platform_display_id(), BPoint(5, 5));
    display->InjectMouseUp(asking->platform_display_id(), BPoint(5, 5));
    ASSERT_TRUE(WaitUntil([&] { return display->ActiveWindow() == alertId; }));

    display->InjectKey(alertId, c.key, "");
    // A key that does nothing gives no event to wait for. The alert's queue is run empty instead,
    // and the result must still be -100; Enter then ends the alert, giving 0 for its single
    // button, so that the windows can be closed as in the other cases.
    if (c.expected == -100) {
        BWindow* alert = nullptr;
        platform::WithDisplayWindow(alertId, [&](BWindow* w) { alert = w; });
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(RunUntilIdle(alert));
        EXPECT_EQ(asking->result.load(), -100);
        display->InjectKey(alertId, platform::kKeyEnter, "");
        ASSERT_TRUE(WaitUntil([&] { return asking->result.load() != -100; }));
        EXPECT_EQ(asking->result.load(), 0);
    } else {
        ASSERT_TRUE(WaitUntil([&] { return asking->result.load() != -100; }));
        EXPECT_EQ(asking->result.load(), c.expected);
    }
    ASSERT_TRUE(WaitUntil([] { return platform::TopModalWindow() == -1; }));
    // Lets the asking window work through whatever was queued during the alert; a click that was
    // held back rather than dropped would be counted by now.
    ASSERT_TRUE(RunUntilIdle(asking));
    EXPECT_EQ(asking->swatch->clicks.load(), 0);

    ASSERT_TRUE(asking->Lock());
    asking->Quit();
    ASSERT_TRUE(bystander->Lock());
    bystander->Quit();
}

// With three buttons Enter picks the last, index 2, and Escape the first, index 0. A single button
// is both first and last, so Enter gives 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, AlertTest,
    ::testing::Values(Case{"Let me see", "Just quit", "Save & quit", platform::kKeyEnter, 2},
                      Case{"Let me see", "Just quit", "Save & quit", platform::kKeyEscape, 0},
                      Case{"Too bad !", nullptr, nullptr, platform::kKeyEnter, 0},
                      // With one button Escape does nothing.
                      Case{"Sorry!", nullptr, nullptr, platform::kKeyEscape, -100}));

// Reads the layout without showing the alert or calling Go(), so the frames must already be final
// when the constructor returns.
TEST(AlertLayoutTest, ButtonsLeftToRightAtTheBottomRightTheLastOneDefault)
{
    Headless();
    auto* alert = new BAlert("", "A long question that surely needs more than one line of text to be shown in full",
                             "One", "Two", "Three");
    ASSERT_EQ(alert->CountButtons(), 3);
    BRect bounds = alert->Bounds();
    BRect f0 = alert->ButtonAt(0)->Frame();
    BRect f1 = alert->ButtonAt(1)->Frame();
    BRect f2 = alert->ButtonAt(2)->Frame();
    EXPECT_LT(f0.right, f1.left);
    EXPECT_LT(f1.right, f2.left);
    EXPECT_EQ(f2.right, bounds.right - 12);
    EXPECT_EQ(f0.bottom, bounds.bottom - 12);
    EXPECT_GE(f0.Width(), 75);
    EXPECT_TRUE(alert->ButtonAt(2)->IsDefault());
    EXPECT_FALSE(alert->ButtonAt(0)->IsDefault());
    EXPECT_EQ(alert->ButtonAt(3), nullptr);
    // Go() never ran to close this alert, so the test has to lock and quit it itself.
    ASSERT_TRUE(alert->Lock());
    alert->Quit();
}

// The placement rule alone, on a 1024x768 screen, for a 340x120 dialog
// (width and height as BRect counts them: 339 and 119).
struct PlacementCase {
    const char* what;
    BRect opener;
    BPoint expected;
};

TEST(DialogPlacementTest, CentredOverTheOpenerAndKeptOnTheScreen)
{
    const BRect screen(0, 0, 1023, 767);
    // In the first row the opener is 599 wide and 399 high, so x = 200 + (599 - 339) / 2 = 330 and
    // y = 150 + (399 - 119) / 2 = 290. At the right edge centring gives 900 + (399 - 339) / 2 =
    // 930, which would end at 1269, so x is pulled back to 1023 - 339 = 684.
    const PlacementCase cases[] = {
        {"centred over a window in the middle", BRect(200, 150, 799, 549), BPoint(330, 290)},
        {"centred over a small window", BRect(600, 100, 699, 199), BPoint(480, 90)},
        {"opener at the left edge, partly off", BRect(-300, 300, 99, 599), BPoint(0, 390)},
        {"opener at the right edge, partly off", BRect(900, 300, 1299, 599), BPoint(684, 390)},
        {"opener near the top", BRect(100, 0, 699, 59), BPoint(230, 0)},
        {"opener near the bottom", BRect(100, 700, 699, 1099), BPoint(230, 648)},
        {"no opener: the screen's centre line, a quarter down", BRect(), BPoint(342, 191)},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        BPoint p = platform::DialogPlacement(c.opener, 339, 119, screen);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        // Always whole on the screen.
        EXPECT_GE(p.x, screen.left);
        EXPECT_GE(p.y, screen.top);
        EXPECT_LE(p.x + 339, screen.right);
        EXPECT_LE(p.y + 119, screen.bottom);
    }
    // A dialog larger than the screen keeps its left-top corner on it.
    BPoint big = platform::DialogPlacement(BRect(0, 0, 99, 99), 2000, 1000, screen);
    // Both limits can't hold here: keeping the right edge on the screen would need x = 1023 - 2000
    // = -977. The left and top limits win.
    EXPECT_EQ(big.x, 0);
    EXPECT_EQ(big.y, 0);
}

// The real alert, opened by windows at several places: it sits centred over
// its opener (on the screen) and the display knows it as that window's
// dialog.
class AlertOpenerTest : public ::testing::TestWithParam<BRect> {};

TEST_P(AlertOpenerTest, AppearsOverTheWindowThatAsked)
{
    platform::HeadlessDisplay* display = Headless();
    auto* asking = new AskingWindow(GetParam());
    asking->Show();
    ASSERT_TRUE(RunUntilIdle(asking));
    BMessage ask(kAsk);
    ask.AddString("b0", "Sorry!");
    asking->PostMessage(&ask, asking);
    ASSERT_TRUE(WaitUntil([] { return platform::TopModalWindow() != -1; }));
    int32 alertId = platform::TopModalWindow();

    BRect alertFrame = display->WindowFrame(alertId);
    BRect opener = asking->Frame();
    BRect screen = display->ScreenFrame();
    BPoint expected = platform::DialogPlacement(opener, alertFrame.Width(), alertFrame.Height(), screen);
    EXPECT_EQ(alertFrame.LeftTop(), expected);
    // Centred on each axis where the screen leaves room for it, else
    // against the screen's edge.
    float idealLeft = std::floor(opener.left + (opener.Width() - alertFrame.Width()) / 2);
    // Worked out without DialogPlacement, so an error in that rule can't hide by appearing on both
    // sides of the comparison. The floor drops a half: a height difference of 301 gives an offset
    // of 150, not 150.5.
    float idealTop = std::floor(opener.top + (opener.Height() - alertFrame.Height()) / 2);
    if (idealLeft >= screen.left && idealLeft + alertFrame.Width() <= screen.right) {
        EXPECT_EQ(alertFrame.left, idealLeft);
    } else {
        EXPECT_TRUE(alertFrame.left == screen.left || alertFrame.right == screen.right);
    }
    if (idealTop >= screen.top && idealTop + alertFrame.Height() <= screen.bottom) {
        EXPECT_EQ(alertFrame.top, idealTop);
    } else {
        EXPECT_TRUE(alertFrame.top == screen.top || alertFrame.bottom == screen.bottom);
    }
    EXPECT_TRUE(screen.Contains(alertFrame));
    platform::WindowParams params = display->WindowSpecOf(alertId);
    EXPECT_EQ(params.kind, platform::WindowKind::Modal);
    EXPECT_EQ(params.parent, asking->platform_display_id());

    // The window's thread must come out of Go() before the window is quit, so the test waits for
    // the result and then for the modal window to be gone.
    display->InjectKey(alertId, platform::kKeyEnter, "");
    ASSERT_TRUE(WaitUntil([&] { return asking->result.load() != -100; }));
    ASSERT_TRUE(WaitUntil([] { return platform::TopModalWindow() == -1; }));
    ASSERT_TRUE(asking->Lock());
    asking->Quit();
}

// The application's thread asks (About, a question at start): the alert
// goes over the program's window all the same.
TEST(AlertFromOutsideTest, GoesOverTheProgramsWindow)
{
    platform::HeadlessDisplay* display = Headless();
    auto* window = new BWindow(BRect(300, 200, 899, 599), "main", B_TITLED_WINDOW, 0);
    window->Show();
    ASSERT_TRUE(RunUntilIdle(window));
    std::atomic<int32> result{-100};
    // Go() runs in a thread that belongs to no window, so the opener can't be taken from the
    // caller. The thread writes to a local of the test, which is read only after the join.
    std::thread asker([&] { result = (new BAlert("", "About", "Gotcha!"))->Go(); });
    ASSERT_TRUE(WaitUntil([] { return platform::TopModalWindow() != -1; }));
    int32 alertId = platform::TopModalWindow();
    BRect alertFrame = display->WindowFrame(alertId);
    EXPECT_EQ(alertFrame.LeftTop(), platform::DialogPlacement(window->Frame(), alertFrame.Width(),
                                                              alertFrame.Height(), display->ScreenFrame()));
    EXPECT_EQ(display->WindowSpecOf(alertId).parent, window->platform_display_id());
    display->InjectKey(alertId, platform::kKeyEnter, "");
    asker.join();
    EXPECT_EQ(result.load(), 0);
    ASSERT_TRUE(WaitUntil([] { return platform::TopModalWindow() == -1; }));
    ASSERT_TRUE(window->Lock());
    window->Quit();
}

// The last opener is clamped whatever the alert's width w: centring gives -200 + (399 - w) / 2,
// which is below zero for any alert, so the left edge of the screen decides.
INSTANTIATE_TEST_SUITE_P(Places, AlertOpenerTest,
                         ::testing::Values(BRect(100, 100, 739, 519),   // on the screen
                                           BRect(10, 10, 109, 109),     // smaller than the alert, top left
                                           BRect(700, 500, 1019, 759),  // bottom right corner
                                           BRect(-200, 300, 199, 599)));  // partly off the left edge

}  // namespace
