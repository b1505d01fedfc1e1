// A headless window for the list, scroll view and save panel tests: it
// records the messages its views send, and lets a test inject input and
// wait until the window has handled it.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "TestWait.h"
#include "interface/WindowTestUtils.h"
#include "platform/app/Message.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

namespace listtest {

constexpr uint32 kSync = rw_fourcc("lsSy");

// The list tests' name for the one bounded wait.
template <typename F>
bool WaitFor(F condition)
{
    return rwtest::WaitUntil(condition);
}

class RecordingWindow : public BWindow {
public:
    explicit RecordingWindow(BRect frame = BRect(40, 40, 339, 239))
        : BWindow(frame, "lists", B_TITLED_WINDOW, 0)
    {
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == kSync) {
            syncs++;
            return;
        }
        if (recordAll || message->what < 0x1000) {
            std::lock_guard<std::mutex> lock(fLock);
            messages.push_back(*message);
            return;
        }
        BWindow::MessageReceived(message);
    }

    std::vector<BMessage> Take()
    {
        std::lock_guard<std::mutex> lock(fLock);
        std::vector<BMessage> out;
        out.swap(messages);
        return out;
    }

    std::atomic<int> syncs{0};
    bool recordAll = false;

private:
    std::mutex fLock;
    std::vector<BMessage> messages;
};

// Owns a shown window; the views are added before Start().
class WindowFixture {
public:
    void Start(RecordingWindow* w)
    {
        platform::UseHeadlessDisplay();
        window = w;
        window->Show();
        display = platform::CurrentHeadlessDisplay();
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(WaitFor([&] { return window->platform_display_id() != 0; }));
        id = window->platform_display_id();
        Sync();
    }
    void Stop()
    {
        if (window && window->Lock())
            window->Quit();
        window = nullptr;
    }
    // Also waits for what handling the input posted to the window in turn
    // (a list's selection and invocation messages).
    void Sync()
    {
        int before = window->syncs.load();
        window->PostMessage(kSync, window);
        ASSERT_TRUE(WaitFor([&] { return window->syncs.load() > before; }));
        ASSERT_TRUE(rwtest::RunUntilIdle(window));
    }
    void Click(BPoint where, int32 clicks = 1, uint32 modifiers = 0)
    {
        display->InjectMouseDown(id, where, platform::kButtonPrimary, clicks, modifiers);
        display->InjectMouseUp(id, where, platform::kButtonPrimary, modifiers);
        Sync();
    }
    void Key(int32 key, uint32 modifiers = 0)
    {
        display->InjectKey(id, key, "", modifiers);
        Sync();
    }

    RecordingWindow* window = nullptr;
    platform::HeadlessDisplay* display = nullptr;
    int32 id = 0;
};

}  // namespace listtest
