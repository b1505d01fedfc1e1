// Views in a window on the headless display: drawing, input, focus and the
// message chain, checked on the presented pixels and on the hooks' calls.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "WindowTestUtils.h"
#include "platform/app/AppDefs.h"
#include "platform/interface/Button.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"

using rwtest::Argb;
using rwtest::Headless;
using rwtest::PresentedPixel;
using rwtest::RunUntilIdle;

namespace {

// The log is written in the window's thread and read by the test with the
// window idle (RunUntilIdle), or under the mutex.
using rwtest::Log;

// Cuts the coordinates to whole numbers, which keeps the expected log lines short.
std::string P(BPoint p)
{
    return std::to_string(int(p.x)) + "," + std::to_string(int(p.y));
}

// Writes one line to the log for each hook it hears. The public switches choose how it reacts, and
// they are set before the window is shown or under its lock, because the window's thread reads
// them.
class ProbeView : public BView {
public:
    ProbeView(BRect frame, const char* name, Log* log, uint32 flags = B_WILL_DRAW,
              uint32 mode = B_FOLLOW_LEFT | B_FOLLOW_TOP)
        : BView(frame, name, mode, flags), fLog(log)
    {
    }
    void Draw(BRect update) override
    {
        fLog->Add(std::string("draw ") + Name());
        // The mark covers five by five pixels, as both edges count, and shows where the view's own
        // 0,0 lands on the screen.
        if (mark) {
            SetHighColor(0, 255, 0);
            FillRect(BRect(0, 0, 4, 4));
        }
    }
    void MouseDown(BPoint where) override
    {
        const BMessage* m = Window()->CurrentMessage();
        BPoint fromMessage;
        m->FindPoint("where", &fromMessage);
        // Logs the point given to the hook beside the one in the message, so a difference in
        // coordinates would show. A missing number reads as -1.
        fLog->Add(std::string("down ") + Name() + " " + P(where) + " msg " + P(fromMessage) +
                  " buttons " + std::to_string(m->GetInt32("buttons", -1)) + " clicks " +
                  std::to_string(m->GetInt32("clicks", -1)) + " mods " +
                  std::to_string(m->GetInt32("modifiers", -1)) +
                  (m->HasInt64("when") ? " when" : ""));
        // Asked for while the button is down; the capture test relies on it ending with the
        // release.
        if (capture)
            SetMouseEventMask(B_POINTER_EVENTS);
    }
    void MouseUp(BPoint where) override { fLog->Add(std::string("up ") + Name() + " " + P(where)); }
    void MouseMoved(BPoint where, uint32 transit, const BMessage*) override
    {
        fLog->Add(std::string("moved ") + Name() + " " + P(where) + " t" + std::to_string(transit));
    }
    void KeyDown(const char* bytes, int32 n) override
    {
        // The length comes from the argument, so a character of several bytes is logged whole.
        fLog->Add(std::string("key ") + Name() + " " + std::string(bytes, size_t(n)));
    }
    void MakeFocus(bool focus) override
    {
        // The base class runs first and tells the old focus that it has lost it. That is why the
        // old view's "unfocus" line stands before this view's "focus" line.
        BView::MakeFocus(focus);
        fLog->Add(std::string(focus ? "focus " : "unfocus ") + Name());
    }
    void MessageReceived(BMessage* message) override
    {
        // Returning here ends the message's way. A code that does not match goes to the base
        // class, which passes it on towards the window.
        if (message->what == handled) {
            fLog->Add(std::string("got ") + Name() + (message->WasDropped() ? " dropped" : ""));
            return;
        }
        BView::MessageReceived(message);
    }
    void FrameResized(float w, float h) override
    {
        fLog->Add(std::string("resized ") + Name() + " " + std::to_string(int(w)) + "x" +
                  std::to_string(int(h)));
    }
    // With false, Tab moves the focus; with true, it arrives in KeyDown as text.
    bool platform_takes_tab() const override { return takesTab; }

    bool mark = false;
    bool capture = false;
    bool takesTab = false;
    uint32 handled = 0;

private:
    Log* fLog;
};

// The last stop for messages that no view handled. Its content is 100 by 80 pixels, since 199 -
// 100 = 99 and 179 - 100 = 79 and both edges count.
class ProbeWindow : public BWindow {
public:
    ProbeWindow(Log* log)
        : BWindow(BRect(100, 100, 199, 179), "probe", B_TITLED_WINDOW, 0), fLog(log)
    {
    }
    void MessageReceived(BMessage* message) override
    {
        // Logs 1 for "push" and 0 for "test", so the two can be told apart in the expected lines.
        if (message->what == rw_fourcc("test") || message->what == rw_fourcc("push"))
            fLog->Add("window got " + std::to_string(message->what == rw_fourcc("push")));
        else
            BWindow::MessageReceived(message);
    }
    bool HandleShortcut(uint32 key, uint32 modifiers) override
    {
        if (key == 'k') {
            fLog->Add("shortcut k");
            // True claims the key, so its text does not reach the focus view as well.
            return true;
        }
        return BWindow::HandleShortcut(key, modifiers);
    }
    bool QuitRequested() override
    {
        fLog->Add("quit requested");
        // Refuses every time, so a test can ask to close the window and still use it afterwards.
        // TearDown ends it with Quit instead.
        return false;
    }

private:
    Log* fLog;
};

// Gives each test its own window and log on the shared headless display. The views write into the
// log, so it is a member and lasts until TearDown has told the window to quit.
class WindowViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The display is opened before the window is made, since the window's display id is used
        // for every injected event.
        display = Headless();
        ASSERT_NE(display, nullptr);
        window = new ProbeWindow(&log);
        id = window->platform_display_id();
    }
    void TearDown() override
    {
        // Quit needs the lock. The window is still null when SetUp stopped at its assertion.
        if (window && window->Lock())
            window->Quit();
    }
    // Throws away the lines of the first drawing and of any focus change made earlier, so a test
    // compares only what it caused itself. Views are added before this call.
    void ShowAndSettle()
    {
        window->Show();
        ASSERT_TRUE(RunUntilIdle(window));
        log.Take();
    }

    platform::HeadlessDisplay* display = nullptr;
    ProbeWindow* window = nullptr;
    int32 id = 0;
    Log log;
};

TEST_F(WindowViewTest, DrawsBackToFrontWithViewColoursAndClipping)
{
    auto* a = new ProbeView(BRect(10, 10, 49, 49), "a", &log);
    a->SetViewColor(255, 0, 0);
    // In the window it would cover 40,40 to 69,69, but a ends at 49, so only 40 to 49 is seen.
    auto* inner = new ProbeView(BRect(30, 30, 59, 59), "inner", &log);  // sticks out of a
    inner->SetViewColor(0, 0, 255);
    inner->mark = true;
    a->AddChild(inner);
    // It shares columns 45 to 49 with a, which tests the drawing order of siblings.
    auto* over = new ProbeView(BRect(45, 10, 69, 20), "over", &log, 0);  // no Draw, still filled
    over->SetViewColor(255, 255, 0);
    auto* glass = new ProbeView(BRect(0, 60, 9, 69), "glass", &log);
    // Without a colour of its own nothing is filled, but Draw is still called.
    glass->SetViewColor(B_TRANSPARENT_COLOR);
    window->AddChild(a);
    window->AddChild(over);
    window->AddChild(glass);
    window->Show();
    ASSERT_TRUE(RunUntilIdle(window));

    // A parent comes before its children, and siblings follow in the order they were added. There
    // is no line for over, as it lacks B_WILL_DRAW.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"draw a", "draw inner", "draw glass"}));
    struct Case {
        int32 x, y;
        uint32 pixel;
        const char* why;
    };
    // The mark of inner covers 40 to 44 on both axes, so 40,40 is green and 45,45 is the first
    // point past it on the diagonal. The point 55,45 lies inside inner's frame but outside a, so
    // the window's grey shows.
    const Case cases[] = {
        {5, 5, Argb(216, 216, 216), "window background"},
        {10, 10, Argb(255, 0, 0), "a's left-top"},
        {40, 40, Argb(0, 255, 0), "inner's mark at its 0,0"},
        {45, 45, Argb(0, 0, 255), "inner's colour"},
        {55, 45, Argb(216, 216, 216), "inner is clipped by a"},
        {46, 15, Argb(255, 255, 0), "over is drawn after a"},
        {5, 65, Argb(216, 216, 216), "a transparent view leaves what is below"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PresentedPixel(window, c.x, c.y), c.pixel) << c.why;

    // Invalidating part of a view redraws what that part touches, nothing else.
    uint64 before = display->PresentedCount(id);
    ASSERT_TRUE(window->Lock());
    // This is 42,42 to 44,44 of the window. It touches a and inner, but neither over nor glass,
    // and the whole repair is presented as one frame.
    inner->Invalidate(BRect(2, 2, 4, 4));
    window->Unlock();
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"draw a", "draw inner"}));
    EXPECT_EQ(display->PresentedCount(id), before + 1);

    // Hiding a view uncovers what is below it.
    ASSERT_TRUE(window->Lock());
    // At 46,15 a lies below and its red appears; 60,15 is right of a, so the window's background
    // does.
    over->Hide();
    window->Unlock();
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(PresentedPixel(window, 46, 15), Argb(255, 0, 0));
    EXPECT_EQ(PresentedPixel(window, 60, 15), Argb(216, 216, 216));
}

TEST_F(WindowViewTest, MouseGoesToTheDeepestViewWithLocalCoordinates)
{
    auto* outer = new ProbeView(BRect(10, 10, 69, 69), "outer", &log);
    auto* inner = new ProbeView(BRect(10, 10, 29, 29), "inner", &log);
    outer->AddChild(inner);
    // The left-top of inner is at 10 + 10 = 20 across and 10 + 10 - 5 = 15 down.
    outer->ScrollTo(0, 5);  // inner now at 20,15 of the window
    window->AddChild(outer);
    ShowAndSettle();

    // Local to inner this is 22 - 20 = 2 and 18 - 15 = 3. The double click and the shift key must
    // come through in the message as well.
    display->InjectMouseDown(id, BPoint(22, 18), platform::kButtonPrimary, 2, B_SHIFT_KEY);
    display->InjectMouseUp(id, BPoint(22, 18));
    // Misses inner and falls to outer, at 60 - 10 = 50 and 60 - 10 + 5 = 55, where the 5 is the
    // scroll offset.
    display->InjectMouseDown(id, BPoint(60, 60));
    display->InjectMouseUp(id, BPoint(60, 60));
    // No view lies here, so neither the press nor the release may leave a line.
    display->InjectMouseDown(id, BPoint(90, 5));  // the window's own background
    display->InjectMouseUp(id, BPoint(90, 5));
    ASSERT_TRUE(RunUntilIdle(window));
    std::vector<std::string> downsAndUps;
    // Drops the lines that start with "moved", because this test is about presses and releases
    // only.
    for (const std::string& line : log.Take())
        if (line.rfind("moved", 0) != 0)
            downsAndUps.push_back(line);
    EXPECT_EQ(downsAndUps, (std::vector<std::string>{
                               "down inner 2,3 msg 2,3 buttons 1 clicks 2 mods 1 when",
                               "up inner 2,3",
                               "down outer 50,55 msg 50,55 buttons 1 clicks 1 mods 0 when",
                               "up outer 50,55",
                           }));
}

TEST_F(WindowViewTest, PointerCaptureLastsUntilTheButtonIsReleased)
{
    auto* grab = new ProbeView(BRect(10, 10, 29, 29), "grab", &log);
    grab->capture = true;
    auto* other = new ProbeView(BRect(50, 10, 69, 29), "other", &log);
    window->AddChild(grab);
    window->AddChild(other);
    ShowAndSettle();

    display->InjectMouseMoved(id, BPoint(15, 15));
    display->InjectMouseDown(id, BPoint(15, 15));
    // The point stays in grab's coordinates even outside it: 55 - 10 = 45. The transit value is 2
    // as the pointer leaves, and 3 on the next move, which is outside from the start.
    display->InjectMouseMoved(id, BPoint(55, 15));  // over `other`, but captured
    display->InjectMouseMoved(id, BPoint(90, 70));
    display->InjectMouseUp(id, BPoint(55, 15));
    // The first move after the release goes by position again and enters other, at 56 - 50 = 6.
    display->InjectMouseMoved(id, BPoint(56, 15));
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{
                              "moved grab 5,5 t0",
                              "down grab 5,5 msg 5,5 buttons 1 clicks 1 mods 0 when",
                              "moved grab 45,5 t2",
                              "moved grab 80,60 t3",
                              "up grab 45,5",
                              "moved other 6,5 t0",
                          }));
    // The display must let go of the pointer too, not only the window.
    EXPECT_FALSE(display->MouseCaptured(id));
}

TEST_F(WindowViewTest, TabMovesTheFocusAmongNavigableViewsInTreeOrder)
{
    auto* first = new ProbeView(BRect(0, 0, 9, 9), "first", &log, B_WILL_DRAW | B_NAVIGABLE);
    // Not navigable itself, so Tab passes it by, but the search still goes into its children.
    auto* box = new ProbeView(BRect(10, 0, 49, 39), "box", &log, B_WILL_DRAW);
    auto* nested = new ProbeView(BRect(0, 0, 9, 9), "nested", &log, B_NAVIGABLE);
    auto* hidden = new ProbeView(BRect(10, 0, 19, 9), "hidden", &log, B_NAVIGABLE);
    auto* disabled = new BButton(BRect(0, 20, 30, 35), "disabled", "No", nullptr);
    box->AddChild(nested);
    box->AddChild(hidden);
    box->AddChild(disabled);
    auto* last = new ProbeView(BRect(60, 0, 69, 9), "last", &log, B_NAVIGABLE);
    window->AddChild(first);
    window->AddChild(box);
    window->AddChild(last);
    ASSERT_TRUE(window->Lock());
    // Hidden and disabled views stay in the tree, and the walk must step over both.
    hidden->Hide();
    disabled->SetEnabled(false);
    window->Unlock();
    ShowAndSettle();

    struct Step {
        uint32 modifiers;
        const char* focus;
    };
    // From no focus the first Tab takes first. After last it wraps around, and with shift it goes
    // backwards, from first to last and then to nested.
    const Step steps[] = {
        {0, "first"}, {0, "nested"}, {0, "last"}, {0, "first"},  // wraps
        {B_SHIFT_KEY, "last"}, {B_SHIFT_KEY, "nested"},
    };
    for (const Step& step : steps) {
        // The window settles after each key, so the focus that is read belongs to this step.
        display->InjectKey(id, platform::kKeyTab, "", step.modifiers);
        ASSERT_TRUE(RunUntilIdle(window));
        ASSERT_TRUE(window->Lock());
        BView* focus = window->CurrentFocus();
        EXPECT_STREQ(focus ? focus->Name() : "none", step.focus);
        EXPECT_EQ(window->PreferredHandler(), focus);
        window->Unlock();
    }
    // The old focus hears that it lost the focus inside the new one's MakeFocus.
    std::vector<std::string> lines = log.Take();
    // Stops the test before the indexes below could reach past the end.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "focus first");
    EXPECT_EQ(lines[1], "unfocus first");
    EXPECT_EQ(lines[2], "focus nested");

    // A view that takes Tab for itself gets it.
    ASSERT_TRUE(window->Lock());
    // The last step left the focus on nested, so the next Tab is offered to it. It gets a tab
    // character although the injected text is empty.
    nested->takesTab = true;
    window->Unlock();
    display->InjectKey(id, platform::kKeyTab, "");
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"key nested \t"});
}

TEST_F(WindowViewTest, KeysGoToTheFocusAndShortcutsSwallowTheirText)
{
    auto* field = new ProbeView(BRect(0, 0, 9, 9), "field", &log, B_NAVIGABLE);
    window->AddChild(field);
    ASSERT_TRUE(window->Lock());
    // The line this logs is dropped by ShowAndSettle, so the expected list holds keys only.
    field->MakeFocus(true);
    window->Unlock();
    ShowAndSettle();

    // The view receives the text, "A", not the key's name, "a".
    display->InjectKey(id, 0, "a", 0, "A");
    // One KeyDown comes for each character, not for each byte: both of these take several bytes in
    // UTF-8.
    display->InjectText(id, "é€");
    // An arrow key has no text of its own and arrives as a single control byte, here 0x1c.
    display->InjectKey(id, platform::kKeyLeft, "");
    display->InjectKey(id, 0, "k", B_COMMAND_KEY | B_CONTROL_KEY, "k");  // claimed
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"key field A", "key field é", "key field €",
                                                    "key field \x1c", "shortcut k"}));

    // Command+A with the focus: the window sends B_SELECT_ALL to the focus.
    ASSERT_TRUE(window->Lock());
    // Makes field log the command; otherwise it would pass on up without a line.
    field->handled = B_SELECT_ALL;
    window->Unlock();
    // The window's HandleShortcut leaves this key to the base class. The expected list has no key
    // line, so the letter does not arrive as text too.
    display->InjectKey(id, 0, "a", B_COMMAND_KEY | B_CONTROL_KEY, "a");
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"got field"});
}

TEST_F(WindowViewTest, UnhandledMessagesClimbToTheWindowAndUntargetedOnesReachTheFocus)
{
    auto* parent = new ProbeView(BRect(0, 0, 49, 49), "parent", &log);
    auto* child = new ProbeView(BRect(0, 0, 9, 9), "child", &log);
    parent->AddChild(child);
    window->AddChild(parent);
    parent->handled = rw_fourcc("push");
    ShowAndSettle();

    // Sent to the child: the parent handles "push"; "test" reaches the window.
    window->PostMessage(rw_fourcc("push"), child);
    // Neither child nor parent handles this one, so it climbs both steps and the window logs it
    // with 0.
    window->PostMessage(rw_fourcc("test"), child);
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"got parent", "window got 0"}));

    // Without a target: the focus, which passes it up likewise.
    ASSERT_TRUE(window->Lock());
    child->MakeFocus(true);
    window->Unlock();
    // Takes away the line that MakeFocus has just logged.
    log.Take();
    window->PostMessage(rw_fourcc("push"));
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"got parent"});

    // Removing the focus view clears the focus and the preferred handler.
    ASSERT_TRUE(window->Lock());
    // The window must not keep a pointer to a view that has left it, since the test deletes child
    // right after.
    parent->RemoveChild(child);
    EXPECT_EQ(window->CurrentFocus(), nullptr);
    EXPECT_EQ(window->PreferredHandler(), nullptr);
    window->Unlock();
    delete child;
}

TEST_F(WindowViewTest, DropsReachTheViewUnderThePoint)
{
    auto* target = new ProbeView(BRect(20, 20, 59, 59), "target", &log);
    // A drop arrives as an ordinary message with this code, and WasDropped is what tells it from a
    // posted one.
    target->handled = B_SIMPLE_DATA;
    window->AddChild(target);
    ShowAndSettle();
    display->InjectDropText(id, BPoint(30, 30), "hello");
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"got target dropped"});
}

TEST_F(WindowViewTest, UserResizeLaysOutTheTreeAndTheCloseBoxAsksToQuit)
{
    // Follows all four sides and asks for frame events, so it both grows and logs its new size.
    auto* fill = new ProbeView(BRect(0, 0, 99, 79), "fill", &log, B_FRAME_EVENTS, B_FOLLOW_ALL);
    // Tied to the right and bottom, it moves by the growth, 50 and 20, and keeps its size: 90
    // becomes 140 and 70 becomes 90.
    auto* corner = new ProbeView(BRect(90, 70, 99, 79), "corner", &log, 0,
                                 B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    window->AddChild(fill);
    window->AddChild(corner);
    ShowAndSettle();

    // The numbers are the right and bottom edges of the content, one less than the pixel counts.
    // The frame therefore ends at 100 + 149 = 249 and 100 + 99 = 199, while the framebuffer is 150
    // by 100.
    display->InjectWindowResized(id, 149, 99);
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(window->Frame(), BRect(100, 100, 249, 199));
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(fill->Frame(), BRect(0, 0, 149, 99));
    EXPECT_EQ(corner->Frame(), BRect(140, 90, 149, 99));
    window->Unlock();
    EXPECT_EQ(log.Take(), std::vector<std::string>{"resized fill 149x99"});
    platform::Framebuffer frame;
    ASSERT_TRUE(display->ReadFrame(id, &frame));
    EXPECT_EQ(frame.Width(), 150);
    EXPECT_EQ(frame.Height(), 100);

    // The window refuses, so it is still there to settle and to be closed by TearDown.
    display->InjectCloseRequested(id);
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"quit requested"});
}

// Stands in as the target of a control. It expects "source" to hold a pointer to the view that
// sent the message, and logs that view's name.
class Receiver : public BHandler {
public:
    explicit Receiver(Log* log) : BHandler("receiver"), fLog(log) {}
    void MessageReceived(BMessage* message) override
    {
        void* source = nullptr;
        message->FindPointer("source", &source);
        fLog->Add(std::string("invoked ") + static_cast<BView*>(source)->Name() +
                  (message->HasInt64("when") ? " when" : ""));
    }

private:
    Log* fLog;
};

TEST_F(WindowViewTest, ButtonInvokesOnReleaseInsideAndOnEnterAsDefault)
{
    auto* receiver = new Receiver(&log);
    auto* button = new BButton(BRect(10, 10, 79, 34), "ok", "OK", new BMessage(rw_fourcc("okay")));
    window->AddChild(button);
    ASSERT_TRUE(window->Lock());
    // The receiver joins the window before it becomes the target, because messages reach a handler
    // through its looper.
    window->AddHandler(receiver);
    button->SetTarget(receiver);
    button->MakeDefault(true);
    EXPECT_TRUE(button->IsDefault());
    window->Unlock();
    ShowAndSettle();

    display->InjectMouseDown(id, BPoint(20, 20));
    // The button covers 10,10 to 79,34, so 95,60 is outside and letting go there cancels the
    // press.
    display->InjectMouseMoved(id, BPoint(95, 60));
    display->InjectMouseUp(id, BPoint(95, 60));  // released outside: nothing
    display->InjectMouseDown(id, BPoint(20, 20));
    // A small movement between press and release does not matter as long as both are inside.
    display->InjectMouseUp(id, BPoint(21, 21));
    // No view has the focus, so Enter goes to the default button.
    display->InjectKey(id, platform::kKeyEnter, "");
    ASSERT_TRUE(RunUntilIdle(window));
    // One line comes from the second click and one from Enter; the cancelled press adds none.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"invoked ok when", "invoked ok when"}));

    ASSERT_TRUE(window->Lock());
    // Taken out under the lock before it is deleted, so the window is not left with a dead handler
    // when TearDown closes it.
    window->RemoveHandler(receiver);
    window->Unlock();
    delete receiver;
}

}  // namespace
