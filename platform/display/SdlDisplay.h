// The screen backend on SDL2. One display thread is the only caller of SDL:
// it initialises SDL, waits for events, turns them into DisplayEvents and
// copies presented frames to the window surfaces. Other threads hand it
// commands through a queue and wake it with a user event; they never call
// SDL themselves (SDL_PushEvent, which SDL allows from any thread, aside).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/display/Display.h"

namespace platform {

class SdlDisplay : public Display {
public:
    // Starts the display thread and waits until SDL is up. Null with `error`
    // set when no display can be reached.
    static std::unique_ptr<SdlDisplay> Start(std::string* error);
    ~SdlDisplay() override;

    const char* BackendName() const override { return "sdl"; }

    status_t CreateWindow(int32 id, const WindowParams& params) override;
    void DestroyWindow(int32 id) override;
    void ShowWindow(int32 id) override;
    void HideWindow(int32 id) override;
    void ActivateWindow(int32 id) override;
    void MoveWindow(int32 id, BPoint leftTop) override;
    void ResizeWindow(int32 id, float width, float height) override;
    void SetWindowTitle(int32 id, const std::string& title) override;
    void SetSizeLimits(int32 id, float minWidth, float maxWidth, float minHeight,
                       float maxHeight) override;
    BRect WindowFrame(int32 id) const override;

    void Present(int32 id, const Framebuffer& frame, const std::vector<BRect>& dirty) override;
    bool ReadFrame(int32 id, Framebuffer* out) const override;
    uint64 PresentedCount(int32 id) const override;

    BRect ScreenFrame() const override;
    std::string ClipboardText() override;
    void SetClipboardText(const std::string& text) override;
    void SetMouseCapture(int32 id, bool capture) override;
    void SetTextInput(int32 id, bool enabled) override;
    void SetTextInputRect(int32 id, BRect caret) override;
    void CancelComposition(int32 id) override;
    void SetWindowIcon(int32 id, const Framebuffer& icon) override;

private:
    struct Window;

    SdlDisplay();
    // Queues work for the display thread and wakes it.
    void Post(std::function<void()> command);
    void Wake();
    void Run(std::string* error, std::mutex* readyLock, std::condition_variable* ready, bool* done);
    void HandleEvent(const void* event);  // an SDL_Event
    void RunCommands();
    void PresentPending();
    std::shared_ptr<Window> Find(int32 id) const;
    std::shared_ptr<Window> FindNative(uint32 nativeId) const;
    bool OnDisplayThread() const { return std::this_thread::get_id() == fThreadId; }

    mutable std::mutex fLock;  // guards everything below but the thread-only parts of Window
    std::map<int32, std::shared_ptr<Window>> fWindows;
    std::deque<std::function<void()>> fCommands;
    BRect fScreenFrame;
    bool fRunning = true;

    std::atomic<bool> fWakePending{false};
    uint32 fWakeEventType = 0;
    std::thread fThread;
    std::thread::id fThreadId;

    // Display-thread state.
    uint32 fButtons = 0;
    std::vector<std::string> fDropPaths;
};

}  // namespace platform
