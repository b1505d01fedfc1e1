/*
 * Drives an in-memory display through its window, drawing, input and clipboard calls and checks
 * what comes back. The fixture opens window 1 and records the events its sink receives; a test
 * then reads state back from the display or compares the recorded events with those it expects.
 * Showing, activating and hiding windows report focus changes, while injected input plays the
 * user's part and reaches the same sink. The last tests open displays through the factory and
 * alter process environment variables, which they clear or put back before checking the results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/display/Display.h"
#include "platform/display/HeadlessDisplay.h"

using namespace platform;

namespace {

class HeadlessDisplayTest : public ::testing::Test {
protected:
    // The sink goes in before the window is made, so an event sent by creation would be recorded
    // too and upset the tests that expect an exact list.
    void SetUp() override
    {
        display.SetEventSink([this](const DisplayEvent& e) {
            events.push_back(e);
            // Recorded first, so handled events show up in the list as well. With no handler set
            // the answer is not handled; calling an empty std::function would throw.
            return handles && handles(e);
        });
        WindowParams params;
        params.frame = BRect(100, 50, 419, 289);  // 320 x 240
        params.title = "People";
        ASSERT_EQ(display.CreateWindow(1, params), B_OK);
    }

    std::vector<DisplayEventType> Types() const
    {
        std::vector<DisplayEventType> t;
        for (const DisplayEvent& e : events)
            t.push_back(e.type);
        return t;
    }

    HeadlessDisplay display;
    std::vector<DisplayEvent> events;
    // A test's own answer for the sink. It is looked up on each event, so it can be assigned after
    // SetUp.
    std::function<bool(const DisplayEvent&)> handles;
};

TEST_F(HeadlessDisplayTest, PresentThenReadBackOnlyTheDirtyRectangles)
{
    Framebuffer frame(320, 240, 0xff112233u);
    display.Present(1, frame, {BRect(0, 0, 319, 239)});
    Framebuffer shown;
    ASSERT_TRUE(display.ReadFrame(1, &shown));
    EXPECT_EQ(shown, frame);

    // Only the listed rectangle (both edges) is taken from the next frame.
    Framebuffer next(320, 240, 0xffaabbccu);
    // Columns 10 to 12 and rows 20 to 21, six pixels; the points checked at 13,21 and 12,22 lie
    // just past the right and bottom edges.
    display.Present(1, next, {BRect(10, 20, 12, 21)});
    ASSERT_TRUE(display.ReadFrame(1, &shown));
    EXPECT_EQ(shown.PixelAt(10, 20), 0xffaabbccu);
    EXPECT_EQ(shown.PixelAt(12, 21), 0xffaabbccu);
    EXPECT_EQ(shown.PixelAt(13, 21), 0xff112233u);
    EXPECT_EQ(shown.PixelAt(12, 22), 0xff112233u);
    EXPECT_EQ(display.PresentedCount(1), 2u);

    // A frame of another size is taken whole whatever the dirty list says;
    // rectangles outside the frame are harmless.
    Framebuffer bigger(400, 300, 0xff000001u);
    display.Present(1, bigger, {BRect(-50, -50, 1000, 1000)});
    ASSERT_TRUE(display.ReadFrame(1, &shown));
    EXPECT_EQ(shown, bigger);
    // The frame now has the same size as the one held, so the dirty list counts this time and its
    // rectangle reaches past the frame on all sides.
    display.Present(1, bigger, {BRect(-50, -50, 1000, 1000)});

    EXPECT_FALSE(display.ReadFrame(7, &shown));
    display.Present(7, frame, {BRect(0, 0, 1, 1)});  // unknown window: ignored
    EXPECT_EQ(display.PresentedCount(7), 0u);
}

TEST_F(HeadlessDisplayTest, WindowOperations)
{
    WindowParams params;
    params.frame = BRect(0, 0, 9, 9);
    // The refused call must leave the existing window alone: its first frame is read back below.
    EXPECT_EQ(display.CreateWindow(1, params), B_NAME_IN_USE);
    params.frame = BRect(5, 5, 4, 4);
    EXPECT_EQ(display.CreateWindow(2, params), B_BAD_VALUE);

    EXPECT_EQ(display.WindowFrame(1), BRect(100, 50, 419, 289));
    display.MoveWindow(1, BPoint(10, 20));
    EXPECT_EQ(display.WindowFrame(1), BRect(10, 20, 329, 259));
    // Limits are edge distances, not pixel counts: the width of 1000 is cut to 500 and the height
    // of 50 raised to 100, which puts the far edges at 10 + 500 and 20 + 100.
    display.SetSizeLimits(1, 200, 500, 100, 300);
    display.ResizeWindow(1, 1000, 50);
    EXPECT_EQ(display.WindowFrame(1), BRect(10, 20, 510, 120));
    display.SetWindowTitle(1, "Roster");
    EXPECT_EQ(display.WindowTitle(1), "Roster");
    // Changes the program makes itself are not reported back as events.
    EXPECT_TRUE(events.empty());

    EXPECT_FALSE(display.WindowFrame(42).IsValid());
    display.DestroyWindow(1);
    EXPECT_FALSE(display.HasWindow(1));
    EXPECT_FALSE(display.WindowFrame(1).IsValid());
    display.MoveWindow(1, BPoint(0, 0));  // gone: ignored
}

TEST_F(HeadlessDisplayTest, FocusFollowsShowActivateAndHide)
{
    WindowParams popup;
    popup.frame = BRect(0, 0, 99, 99);
    popup.kind = WindowKind::Popup;
    ASSERT_EQ(display.CreateWindow(2, popup), B_OK);
    WindowParams second;
    second.frame = BRect(0, 0, 99, 99);
    ASSERT_EQ(display.CreateWindow(3, second), B_OK);

    // Creating windows gives none of them the focus; -1 stands for no active window.
    EXPECT_EQ(display.ActiveWindow(), -1);
    display.ShowWindow(1);
    EXPECT_TRUE(display.IsVisible(1));
    EXPECT_EQ(display.ActiveWindow(), 1);
    display.ShowWindow(2);  // a menu never takes the focus
    EXPECT_EQ(display.ActiveWindow(), 1);
    display.ShowWindow(3);
    display.ActivateWindow(1);
    // Window 3 is still shown, but hiding the active window does not pass the focus on to it.
    display.HideWindow(1);
    EXPECT_EQ(display.ActiveWindow(), -1);

    using T = DisplayEventType;
    // Losing the focus is reported before the next window gains it: showing 3 sends a deactivation
    // for 1 and then an activation for 3.
    const std::vector<T> expected = {T::WindowActivated, T::WindowDeactivated, T::WindowActivated,
                                     T::WindowDeactivated, T::WindowActivated, T::WindowDeactivated};
    EXPECT_EQ(Types(), expected);
    const std::vector<int32> windows = {1, 1, 3, 3, 1, 1};
    for (size_t i = 0; i < events.size() && i < windows.size(); i++)
        EXPECT_EQ(events[i].window, windows[i]) << i;
}

TEST_F(HeadlessDisplayTest, InjectedInputReachesTheSink)
{
    display.InjectMouseDown(1, BPoint(5, 6), kButtonPrimary, 2, kModShift);
    // The second button joins the one still held. An event's button is the one that changed and
    // its buttons are the set held after the change, so releasing the primary below leaves the
    // secondary.
    display.InjectMouseDown(1, BPoint(5, 6), kButtonSecondary);
    display.InjectMouseMoved(1, BPoint(-20, 400));  // outside the window, buttons held
    display.InjectMouseUp(1, BPoint(7, 8), kButtonPrimary);
    display.InjectWheel(1, 0, 3);
    display.InjectCloseRequested(1);
    display.InjectWindowMoved(1, BPoint(30, 40));
    // Width and height are edge distances, so the right edge becomes 30 + 99 and the bottom 40 +
    // 49. The display's stored frame changes along with the event.
    display.InjectWindowResized(1, 99, 49);
    display.InjectDropFiles(1, BPoint(12, 13), {"/a/b", "/c d"});
    display.InjectDropText(1, BPoint(1, 2), "text");
    // Returns false and sends nothing, which is why eleven calls make ten events.
    EXPECT_FALSE(display.InjectMouseDown(99, BPoint(0, 0)));  // no such window

    ASSERT_EQ(events.size(), 10u);
    using T = DisplayEventType;
    EXPECT_EQ(events[0].type, T::MouseDown);
    EXPECT_EQ(events[0].x, 5);
    EXPECT_EQ(events[0].y, 6);
    EXPECT_EQ(events[0].clicks, 2);
    EXPECT_EQ(events[0].modifiers, kModShift);
    EXPECT_EQ(events[0].buttons, kButtonPrimary);
    EXPECT_EQ(events[1].buttons, kButtonPrimary | kButtonSecondary);
    EXPECT_EQ(events[2].type, T::MouseMoved);
    EXPECT_EQ(events[2].x, -20);
    EXPECT_EQ(events[2].buttons, kButtonPrimary | kButtonSecondary);
    EXPECT_EQ(events[3].type, T::MouseUp);
    EXPECT_EQ(events[3].button, kButtonPrimary);
    EXPECT_EQ(events[3].buttons, kButtonSecondary);
    EXPECT_EQ(events[4].type, T::MouseWheel);
    EXPECT_EQ(events[4].dy, 3);
    EXPECT_EQ(events[5].type, T::CloseRequested);
    EXPECT_EQ(events[6].type, T::WindowMoved);
    EXPECT_EQ(events[6].frame, BRect(30, 40, 349, 279));
    EXPECT_EQ(events[7].type, T::WindowResized);
    EXPECT_EQ(events[7].frame, BRect(30, 40, 129, 89));
    EXPECT_EQ(display.WindowFrame(1), BRect(30, 40, 129, 89));
    EXPECT_EQ(events[8].type, T::DropFiles);
    EXPECT_EQ(events[8].paths, (std::vector<std::string>{"/a/b", "/c d"}));
    EXPECT_EQ(events[8].x, 12);
    EXPECT_EQ(events[9].type, T::DropText);
    EXPECT_EQ(events[9].text, "text");
    for (const DisplayEvent& e : events)
        EXPECT_EQ(e.window, 1);
}

TEST_F(HeadlessDisplayTest, TextAfterAHandledShortcutIsDropped)
{
    // The text compared here is the key's character, which a KeyDown carries even when the key
    // types nothing; the third step relies on that.
    handles = [](const DisplayEvent& e) {
        return e.type == DisplayEventType::KeyDown && (e.modifiers & kModCommand) && e.text == "s";
    };
    struct Step {
        int32 key;
        const char* character;
        uint32 modifiers;
        const char* text;
        bool handled;
    };
    const Step steps[] = {
        {kKeyNone, "s", kModCommand | kModControl, "s", true},  // shortcut: its text is dropped
        {kKeyNone, "a", 0, "a", false},
        {kKeyNone, "s", kModCommand | kModControl, "", true},   // shortcut without text...
        {kKeyNone, "b", kModShift, "B", false},                 // ...does not swallow the next key's
        {kKeyEnter, "", 0, "", false},
    };
    for (const Step& s : steps)
        EXPECT_EQ(display.InjectKey(1, s.key, s.character, s.modifiers, s.text), s.handled);
    std::string typed;
    for (const DisplayEvent& e : events)
        if (e.type == DisplayEventType::TextInput)
            typed += e.text;
    EXPECT_EQ(typed, "aB");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back().type, DisplayEventType::KeyUp);
    EXPECT_EQ(events.back().key, kKeyEnter);

    // With text input off, keys still arrive but no text.
    events.clear();
    display.SetTextInput(1, false);
    display.InjectKey(1, kKeyNone, "x", 0, "x");
    EXPECT_EQ(Types(), (std::vector<DisplayEventType>{DisplayEventType::KeyDown, DisplayEventType::KeyUp}));
}

TEST_F(HeadlessDisplayTest, ClipboardScreenAndCapture)
{
    EXPECT_EQ(display.ClipboardText(), "");
    display.SetClipboardText("Jane Doe\n\xc3\xa9");
    EXPECT_EQ(display.ClipboardText(), "Jane Doe\n\xc3\xa9");
    EXPECT_EQ(display.ScreenFrame(), BRect(0, 0, 1023, 767));
    display.SetMouseCapture(1, true);
    EXPECT_TRUE(display.MouseCaptured(1));
    display.SetMouseCapture(1, false);
    EXPECT_FALSE(display.MouseCaptured(1));
}

TEST(DisplayOpenTest, ChoosesTheBackend)
{
    std::string error;
    auto headless = Display::Open(Display::Mode::Headless, &error);
    ASSERT_TRUE(headless);
    EXPECT_STREQ(headless->BackendName(), "headless");

    setenv("RW_HEADLESS", "1", 1);
    auto automatic = Display::Open(Display::Mode::Automatic, &error);
    // Cleared before the assertions, since a fatal one returns at once and would leave the
    // variable set for later tests.
    unsetenv("RW_HEADLESS");
    ASSERT_TRUE(automatic);
    EXPECT_STREQ(automatic->BackendName(), "headless");
}

TEST(DisplayOpenTest, NoReachableScreenIsOneClearLine)
{
    if (std::getenv("RW_TEST_DISPLAY"))
        GTEST_SKIP() << "a display is in use by this run";
    std::string saved[3];
    const char* names[3] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    for (int i = 0; i < 3; i++) {
        const char* v = std::getenv(names[i]);
        // Copied because the pointer from getenv may not survive the unsetenv that follows.
        saved[i] = v ? v : "";
        unsetenv(names[i]);
    }
    // Naming the X11 driver while DISPLAY is unset leaves SDL no server to connect to and keeps it
    // from trying another driver.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::string error;
    auto display = Display::Open(Display::Mode::Screen, &error);
    for (int i = 0; i < 3; i++) {
        if (saved[i].empty())
            unsetenv(names[i]);
        else
            setenv(names[i], saved[i].c_str(), 1);
    }
    // Failure is a null display plus a message, which must fit on one line and mention the
    // display.
    EXPECT_FALSE(display);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_NE(error.find("display"), std::string::npos);
}

}  // namespace
