// The main window on a screen of two pixels a point, beside the same window
// at one: the layout in points does not change, every view lands on twice
// its pixels, the window is 1256x832 pixels, and a click at a pixel of the
// screen reaches the view under it. With RW_SCALE_SHOTS naming a folder it
// also writes scale1.png and scale2.png there, for a person to look at.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestHome.h"
#include "app/PeopleApp.h"
#include "editor/PeopleView.h"
#include "editor/TTextControl.h"
#include "interface/WindowTestUtils.h"
#include "platform/display/DisplayEvent.h"
#include "platform/display/PngWriter.h"
#include "platform/interface/Painter.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/volume/VolumeEngine.h"
#include "tree/PeopleTreeView.h"
#include "window/PeopleWindow.h"

using namespace rw;

namespace {

namespace fs = std::filesystem;

// Five scripts and a name that mixes them.
const std::pair<const char*, const char*> kPersons[] = {
    {"太郎", "山田"}, {"דוד", "לוי"}, {"محمد", "علي"}, {"देव", "शर्मा"}, {"สมชาย", "ใจดี"},
    {"Zoë", "Ωmega 日本語 עברית"},
};

struct ViewFrame {
    std::string name;
    BRect frame;  // in the window, points
    platform::PixelRect pixels;  // where the window drew it
};

class ScaledWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        rwtest::Headless();
        platform::VolumeEngine::ShutdownBoot();
        for (const auto& e : fs::directory_iterator(rw_test_home()))
            fs::remove_all(e.path());
        std::string people = rw_test_home() + "/people";
        fs::create_directories(people);
        // Two groups: the tree sorts the persons under them, so both starts
        // show the rows in one order (under one group they come in the order
        // they arrive, from the crawl or from the index's own reading,
        // whichever is first).
        int n = 0;
        for (const auto& [first, last] : kPersons) {
            std::string name = std::string(first) + " " + last;
            std::string path = people + "/" + name;
            std::ofstream(path).flush();
            const std::pair<const char*, std::string> attrs[] = {{"META:name", name}, {"META:firstname", first},
                {"META:lastname", last}, {"META:group", n++ % 2 ? "Work" : "Friends"}};
            for (const auto& [key, value] : attrs) {
                std::string bytes = value + '\0';
                ASSERT_EQ(setxattr(path.c_str(), (std::string("user.") + key).c_str(), bytes.data(), bytes.size(), 0),
                          0);
            }
            std::string type = "application/x-person";
            setxattr(path.c_str(), "user.mime_type", type.data(), type.size(), 0);
        }
    }
    void TearDown() override
    {
        Close();
        rwtest::Headless()->SetScale(1);
    }

    // The application at `scale`, its tree built, a person shown.
    void Start(float scale)
    {
        // Both starts crawl the folder afresh, so the tree gets its rows in
        // the same order.
        fs::remove_all(rw_test_home() + "/.cache");
        rwtest::Headless()->SetScale(scale);
        app = new TPeopleApp;
        window = app->platform_window();
        ASSERT_TRUE(rwtest::WaitUntil([&] { return window->platform_display_id() != 0; }));
        ASSERT_TRUE(rwtest::WaitUntil([&] {
            if (!window->Lock())
                return false;
            bool done = window->platform_search_field()->IsEnabled();
            window->Unlock();
            return done;
        }));
        BMessage expand(M_EXPAND_ALL);
        window->PostMessage(&expand, window);
        ASSERT_TRUE(rwtest::RunUntilIdle(window));
        ASSERT_TRUE(window->Lock());
        // The mixed name in the editor and selected.
        TPeopleTreeView* tree = window->platform_tree();
        int32 row = -1;
        for (int32 i = 0; i < tree->CountItems(); i++)
            if (std::string(static_cast<BStringItem*>(tree->ItemAt(i))->Text()).rfind("Zoë", 0) == 0)
                row = i;
        window->Unlock();
        ASSERT_GT(row, 0);
        BMessage invoke(M_TREE_INVOKE);
        invoke.AddInt32("index", row);
        window->PostMessage(&invoke, window);
        ASSERT_TRUE(rwtest::RunUntilIdle(window));
        ASSERT_TRUE(window->Lock());
        tree->Select(row);
        window->Unlock();
        ASSERT_TRUE(rwtest::RunUntilIdle(window));
    }
    void Close()
    {
        if (app && window && window->Lock())
            window->Quit();
        delete app;
        app = nullptr;
        window = nullptr;
        platform::VolumeEngine::ShutdownBoot();
    }

    platform::Framebuffer Pixels()
    {
        platform::Framebuffer frame;
        EXPECT_TRUE(rwtest::Headless()->ReadFrame(window->platform_display_id(), &frame));
        return frame;
    }

    // Every view of the window, depth first, with its frame in points and
    // the pixels the window draws it on.
    std::vector<ViewFrame> Frames()
    {
        std::vector<ViewFrame> out;
        EXPECT_TRUE(window->Lock());
        platform::Framebuffer frame = window->platform_framebuffer();
        platform::Painter painter(&frame);
        std::vector<BView*> stack;
        for (int32 i = window->CountChildren() - 1; i >= 0; i--)
            stack.push_back(window->ChildAt(i));
        while (!stack.empty()) {
            BView* v = stack.back();
            stack.pop_back();
            BRect f = v->platform_frame_in_window();
            out.push_back(ViewFrame{std::string(v->platform_class_name()) + " \"" + v->Name() + "\"", f,
                                    painter.DeviceRect(f)});
            for (int32 i = v->CountChildren() - 1; i >= 0; i--)
                stack.push_back(v->ChildAt(i));
        }
        window->Unlock();
        return out;
    }

    void Picture(const char* name)
    {
        if (const char* folder = std::getenv("RW_SCALE_SHOTS")) {
            EXPECT_EQ(platform::WritePng(Pixels(), std::string(folder) + "/" + name), B_OK);
        }
    }

    TPeopleApp* app = nullptr;
    TPeopleWindow* window = nullptr;
};

TEST_F(ScaledWindow, EveryViewIsTwiceAsLargeInPixelsAndTheSameInPoints)
{
    Start(1);
    std::vector<ViewFrame> one = Frames();
    platform::Framebuffer small = Pixels();
    BRect windowFrame = window->Frame();
    Picture("scale1.png");
    Close();

    Start(2);
    std::vector<ViewFrame> two = Frames();
    platform::Framebuffer big = Pixels();
    Picture("scale2.png");
    EXPECT_EQ(window->Frame(), windowFrame) << "the window's frame is in points";

    EXPECT_EQ(small.Width(), 628);
    EXPECT_EQ(small.Height(), 416);
    EXPECT_EQ(big.Width(), 1256);
    EXPECT_EQ(big.Height(), 832);
    EXPECT_EQ(big.Scale(), 2);

    ASSERT_EQ(two.size(), one.size());
    ASSERT_GT(one.size(), 20u);
    for (size_t i = 0; i < one.size(); i++) {
        const ViewFrame& a = one[i];
        const ViewFrame& b = two[i];
        ASSERT_EQ(b.name, a.name);
        EXPECT_EQ(b.frame, a.frame) << a.name << ": the layout in points changed with the scale";
        EXPECT_EQ(b.pixels.left, 2 * a.pixels.left) << a.name;
        EXPECT_EQ(b.pixels.top, 2 * a.pixels.top) << a.name;
        EXPECT_EQ(b.pixels.right, 2 * a.pixels.right + 1) << a.name;
        EXPECT_EQ(b.pixels.bottom, 2 * a.pixels.bottom + 1) << a.name;
    }

    // What was drawn agrees: wherever the picture at scale 1 is flat (two
    // points all around a pixel have its colour, so no text, edge or line
    // is near), the picture at scale 2 has that colour on the pixel's
    // four pixels. A view drawn a point off its place breaks this.
    int32 checked = 0, wrong = 0;
    std::string first;
    for (int32 y = 2; y < small.Height() - 2; y++)
        for (int32 x = 2; x < small.Width() - 2; x++) {
            uint32 c = small.PixelAt(x, y);
            bool flat = true;
            for (int32 dy = -2; dy <= 2 && flat; dy++)
                for (int32 dx = -2; dx <= 2 && flat; dx++)
                    flat = small.PixelAt(x + dx, y + dy) == c;
            if (!flat)
                continue;
            checked++;
            for (int32 k = 0; k < 4; k++)
                if (big.PixelAt(2 * x + k % 2, 2 * y + k / 2) != c) {
                    if (wrong++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y);
                    break;
                }
        }
    EXPECT_GT(checked, small.Width() * small.Height() / 2);
    EXPECT_EQ(wrong, 0) << "first at point " << first;
}

TEST_F(ScaledWindow, AClickAtAPixelReachesTheViewUnderIt)
{
    Start(2);
    ASSERT_TRUE(window->Lock());
    BView* target = window->platform_editor()->platform_field(F_NICKNAME)->TextView();
    BRect frame = target->platform_frame_in_window();
    bool focused = target->IsFocus();
    window->Unlock();
    ASSERT_FALSE(focused);
    platform::DisplayEvent e;
    e.window = window->platform_display_id();
    e.x = (frame.left + frame.right) + 1;  // the field's middle, in pixels
    e.y = (frame.top + frame.bottom) + 1;
    e.buttons = platform::kButtonPrimary;
    e.button = platform::kButtonPrimary;
    e.clicks = 1;
    e.type = platform::DisplayEventType::MouseDown;
    rwtest::Headless()->InjectFromDevice(e);
    e.type = platform::DisplayEventType::MouseUp;
    e.buttons = 0;
    rwtest::Headless()->InjectFromDevice(e);
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    ASSERT_TRUE(window->Lock());
    focused = target->IsFocus();
    window->Unlock();
    EXPECT_TRUE(focused) << "the click at pixel " << e.x << "," << e.y << " missed the field";
}

TEST_F(ScaledWindow, TypingDrawsWhatAWholeRedrawDraws)
{
    // Typing redraws small pieces of the window, each handed to the screen
    // as its own rectangle of pixels: what the screen then shows (text,
    // caret, selection) is what a redraw of the whole window gives.
    Start(2);
    ASSERT_TRUE(window->Lock());
    BTextView* box = window->platform_editor()->platform_field(F_NICKNAME)->TextView();
    box->MakeFocus(true);
    window->Unlock();
    int32 id = window->platform_display_id();
    rwtest::Headless()->InjectText(id, "Ann 山 דוד");
    rwtest::Headless()->InjectKey(id, platform::kKeyLeft, "", B_SHIFT_KEY);
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    platform::Framebuffer typed = Pixels();
    ASSERT_TRUE(window->Lock());
    EXPECT_STREQ(box->Text(), "Ann 山 דוד");
    for (int32 i = 0; i < window->CountChildren(); i++)
        window->ChildAt(i)->Invalidate();
    window->UpdateIfNeeded();
    window->Unlock();
    platform::Framebuffer redrawn = Pixels();
    ASSERT_EQ(typed.Width(), 1256);
    EXPECT_TRUE(typed == redrawn);
}

}  // namespace
