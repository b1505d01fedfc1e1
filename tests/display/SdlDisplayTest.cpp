// The SDL backend on a real (virtual) display. Runs only with
// RW_TEST_DISPLAY=1 and a reachable DISPLAY, e.g. under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/display/Display.h"

using namespace platform;

// SDL leaves libdbus's connection buffer allocated after SDL_Quit; that is
// the system library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

class SdlDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* want = std::getenv("RW_TEST_DISPLAY");
        if (!want || std::strcmp(want, "1") != 0 || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "set RW_TEST_DISPLAY=1 with a reachable DISPLAY";
        std::string error;
        display = Display::Open(Display::Mode::Screen, &error);
        ASSERT_TRUE(display) << error;
        ASSERT_STREQ(display->BackendName(), "sdl");
    }

    // Bounded wait for the display thread to have put `count` presents on screen.
    bool WaitPresented(int32 id, uint64 count)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (display->PresentedCount(id) < count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::unique_ptr<Display> display;
};

TEST_F(SdlDisplayTest, PresentsReadsBackAndMeasures)
{
    WindowParams params;
    params.frame = BRect(40, 30, 679, 509);  // 640 x 480
    params.title = "Roster Weaver display test";
    ASSERT_EQ(display->CreateWindow(1, params), B_OK);
    EXPECT_EQ(display->CreateWindow(1, params), B_NAME_IN_USE);
    display->ShowWindow(1);

    Framebuffer frame(640, 480, 0xffd8d8d8u);
    for (int32 y = 100; y < 200; y++)
        for (int32 x = 100; x < 300; x++)
            frame.SetPixel(x, y, 0xff000000u | uint32(x) << 16 | uint32(y));
    display->Present(1, frame, {BRect(0, 0, 639, 479)});
    ASSERT_TRUE(WaitPresented(1, 1));
    Framebuffer shown;
    ASSERT_TRUE(display->ReadFrame(1, &shown));
    EXPECT_EQ(shown, frame);

    // The time from handing over a full 640x480 frame to its being on the
    // window surface; reported, never asserted.
    const int rounds = 100;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        frame.SetPixel(i, 0, 0xffff0000u);
        display->Present(1, frame, {BRect(0, 0, 639, 479)});
        ASSERT_TRUE(WaitPresented(1, uint64(2 + i)));
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
    std::printf("[ measure  ] present 640x480 through SDL: %.3f ms a frame\n", ms);
    RecordProperty("present_640x480_ms", std::to_string(ms));

    display->MoveWindow(1, BPoint(60, 70));
    EXPECT_EQ(display->WindowFrame(1), BRect(60, 70, 699, 549));
    display->ResizeWindow(1, 499, 399);
    EXPECT_EQ(display->WindowFrame(1), BRect(60, 70, 559, 469));
    EXPECT_TRUE(display->ScreenFrame().IsValid());

    if (const char* hold = std::getenv("RW_TEST_DISPLAY_HOLD_MS"))  // time for a screenshot by hand
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
    display->DestroyWindow(1);
}

TEST_F(SdlDisplayTest, ClipboardRoundTrip)
{
    WindowParams params;
    params.frame = BRect(0, 0, 99, 99);
    ASSERT_EQ(display->CreateWindow(5, params), B_OK);
    display->SetClipboardText("Jane Doe \xc3\xa9");
    EXPECT_EQ(display->ClipboardText(), "Jane Doe \xc3\xa9");
}

}  // namespace
