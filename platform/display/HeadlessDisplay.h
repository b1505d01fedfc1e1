// A display without a screen: windows and their pixels live in memory, the
// screen is a fixed 1024x768 points, the clipboard is a string, and input
// comes from the Inject calls (tests, the inspector). It never touches SDL.
// Its scale is 1 unless RW_SCALE or SetScale says otherwise.
#pragma once

#include <map>
#include <mutex>

#include "platform/display/Display.h"

namespace platform {

class HeadlessDisplay : public Display {
public:
    HeadlessDisplay();
    ~HeadlessDisplay() override;

    const char* BackendName() const override { return "headless"; }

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

    BRect ScreenFrame() const override { return BRect(0, 0, 1023, 767); }
    std::string ClipboardText() override;
    void SetClipboardText(const std::string& text) override;
    void SetMouseCapture(int32 id, bool capture) override;
    void SetTextInput(int32 id, bool enabled) override;
    void SetTextInputRect(int32 id, BRect caret) override;
    void CancelComposition(int32 id) override;
    void SetWindowIcon(int32 id, const Framebuffer& icon) override;

    // Pixels per point for the windows drawn from now on; change it only
    // while no window is shown (tests of high-density screens).
    void SetScale(float scale) { SetDisplayScale(scale); }

    // What a test may look at.
    bool HasWindow(int32 id) const;
    bool IsVisible(int32 id) const;
    int32 ActiveWindow() const;  // -1 when none
    std::string WindowTitle(int32 id) const;
    WindowParams WindowSpecOf(int32 id) const;
    bool MouseCaptured(int32 id) const;
    bool TextInputEnabled(int32 id) const;
    // The last caret rectangle given for input methods (invalid when none),
    // how many compositions the program cancelled, and the window's icon.
    BRect TextInputRect(int32 id) const;
    int32 CancelledCompositions(int32 id) const;
    Framebuffer WindowIcon(int32 id) const;

    // Input, delivered to the sink on the calling thread. Points are in the
    // window's coordinates. Each returns the sink's answer.
    bool Inject(const DisplayEvent& event);
    bool InjectMouseDown(int32 id, BPoint where, uint32 button = kButtonPrimary, int32 clicks = 1,
                         uint32 modifiers = 0);
    bool InjectMouseUp(int32 id, BPoint where, uint32 button = kButtonPrimary, uint32 modifiers = 0);
    bool InjectMouseMoved(int32 id, BPoint where, uint32 modifiers = 0);
    bool InjectWheel(int32 id, float dx, float dy, uint32 modifiers = 0);
    // A key press as the screen backend reports it: KeyDown (key or
    // character), then, for a character the sink did not take as a shortcut,
    // TextInput with `text` unless `text` is empty; then KeyUp.
    bool InjectKey(int32 id, int32 key, const std::string& character, uint32 modifiers = 0,
                   const std::string& text = std::string());
    bool InjectText(int32 id, const std::string& text);
    // An input method's composition as the screen backend reports it
    // (`cursor` in characters); an empty text ends it. Text injected after a
    // composition is its commit, as on the screen.
    bool InjectComposition(int32 id, const std::string& text, int32 cursor);
    // A pointer event with its position in pixels, as a screen reports it:
    // brought to points the same way as the screen backend does.
    bool InjectFromDevice(const DisplayEvent& event);
    // The user moving, resizing or closing the window, or the focus changing.
    bool InjectWindowMoved(int32 id, BPoint leftTop);
    bool InjectWindowResized(int32 id, float width, float height);
    bool InjectCloseRequested(int32 id);
    bool InjectDropFiles(int32 id, BPoint where, const std::vector<std::string>& paths);
    bool InjectDropText(int32 id, BPoint where, const std::string& text);

private:
    struct Window {
        WindowParams params;
        bool visible = false;
        bool capture = false;
        bool textInput = true;
        BRect inputRect;
        int32 cancelled = 0;
        Framebuffer icon;
        bool composedSinceInput = false;  // as the screen backend tells commits
        float minWidth = 0, maxWidth = 1e9f, minHeight = 0, maxHeight = 1e9f;
        Framebuffer frame;
        uint64 presented = 0;
    };

    void SetActive(int32 id);  // delivers (de)activation events
    DisplayEvent PointerEvent(DisplayEventType type, int32 id, BPoint where, uint32 modifiers) const;

    mutable std::mutex fLock;
    std::map<int32, Window> fWindows;
    int32 fActive = -1;
    uint32 fButtons = 0;
    std::string fClipboard;
};

}  // namespace platform
