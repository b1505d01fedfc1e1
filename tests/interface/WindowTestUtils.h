// Helpers for tests that drive windows on the headless display: wait for a
// condition, run a window until it has nothing left to do, run code under its
// lock, read its pixels.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "TestWait.h"

#include "platform/app/Message.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace rwtest {

// The headless display (opened now if needed). Tests of this folder always
// run headless.
inline platform::HeadlessDisplay* Headless()
{
    platform::OpenDisplay();
    return platform::CurrentHeadlessDisplay();
}

// Waits until the window has handled every queued message (and those they
// posted to it) and has redrawn what they invalidated. Call without the
// window locked.
inline bool RunUntilIdle(BWindow* window, int timeoutMs = 5000)
{
    return WaitUntil(
        [window] {
            std::atomic<int32> flag{0};
            BMessage sync(platform::kMsgSync);
            sync.AddPointer("flag", &flag);
            if (window->PostMessage(&sync, window) != B_OK)
                return false;
            if (!WaitUntil([&] { return flag.load() != 0; }, 1000))
                return false;
            if (flag.load() != 1)
                return false;
            if (!window->Lock())
                return false;
            bool idle = window->CountMessages() == 0 && !window->platform_redraw_pending();
            window->Unlock();
            return idle;
        },
        timeoutMs);
}

// Runs fn with the window locked, as the window's own thread would, and
// gives back what fn gives. A lock that cannot be had fails the test.
template <typename F>
auto Locked(BWindow* window, F fn)
{
    struct Unlock {
        BWindow* window;
        bool locked;
        ~Unlock()
        {
            if (locked)
                window->Unlock();
        }
    };
    Unlock unlock{window, window->Lock()};
    EXPECT_TRUE(unlock.locked);
    return fn();
}

// The pixel 0xAARRGGBB at a window point of the newest presented frame (0
// when there is none).
inline uint32 PresentedPixel(BWindow* window, int32 x, int32 y)
{
    platform::Framebuffer frame;
    if (!Headless()->ReadFrame(window->platform_display_id(), &frame))
        return 0;
    return frame.PixelAt(x, y);
}

inline uint32 Argb(uint8 r, uint8 g, uint8 b)
{
    return 0xff000000u | uint32(r) << 16 | uint32(g) << 8 | uint32(b);
}

}  // namespace rwtest
