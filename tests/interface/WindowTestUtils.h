// Helpers for tests that drive windows on the headless display: wait for a
// condition, run a window until it has nothing left to do, run code under its
// lock, read its pixels.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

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

// What a test window's hooks saw, line by line: written on the window's
// thread, taken by the test.
struct Log {
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(const std::string& s)
    {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(s);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};

// A message code as its four characters ('MNU1' as "MNU1").
inline std::string Code(uint32 what)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char((what >> shift) & 0xff);
    return s;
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
