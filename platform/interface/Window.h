// BWindow: a looper with its own thread (started by the first Show()) and a
// frame on the screen.
//
// This is the window's core: frame, title, size limits, showing, activation
// and quitting. Geometry changes reach the hooks through messages to the
// window itself (B_WINDOW_MOVED with BPoint "where", B_WINDOW_RESIZED with
// float "width"/"height", B_WINDOW_ACTIVATED with bool "active"), so a display
// backend can deliver its own events the same way.
#pragma once

#include <string>

#include "platform/app/Looper.h"
#include "platform/support/Rect.h"

enum window_type {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_NOT_MINIMIZABLE = 0x00004000,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_H_RESIZABLE = 0x00000004,
    B_NOT_V_RESIZABLE = 0x00000008,
    B_AVOID_FRONT = 0x00000080,
    B_AVOID_FOCUS = 0x00002000,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_OUTLINE_RESIZE = 0x00001000,
    B_NO_WORKSPACE_ACTIVATION = 0x00000100,
    B_NOT_ANCHORED_ON_ACTIVATE = 0x00020000,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
    B_QUIT_ON_WINDOW_CLOSE = 0x00100000,
};

constexpr uint32 B_CURRENT_WORKSPACE = 0;
constexpr uint32 B_ALL_WORKSPACES = 0xffffffff;

class BWindow : public BLooper {
public:
    // frame: the content area in screen coordinates.
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
            uint32 workspace = B_CURRENT_WORKSPACE);
    ~BWindow() override;

    // Leaves the application's window list, then quits as a looper.
    void Quit() override;
    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    // Show() and Hide() nest; the first Show() starts the window's thread.
    virtual void Show();
    virtual void Hide();
    bool IsHidden() const;

    BRect Frame() const;
    // The content area in the window's own coordinates: (0, 0) at left-top.
    BRect Bounds() const;
    void SetTitle(const char* title);
    const char* Title() const;
    window_type Type() const { return fType; }
    uint32 Flags() const { return fFlags; }
    uint32 Workspaces() const { return fWorkspaces; }

    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void MoveBy(float dx, float dy);
    // Width and height as BRect counts them (right - left); kept inside the
    // size limits.
    void ResizeTo(float width, float height);
    void ResizeBy(float dx, float dy);
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const;

    virtual void Activate(bool active = true);
    bool IsActive() const;

    // Hooks.
    virtual void WindowActivated(bool active);
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void MenusBeginning();
    virtual void MenusEnded();

private:
    mutable std::mutex fStateMutex;  // frame, title, limits, flags below
    BRect fFrame;
    std::string fTitle;
    window_type fType;
    uint32 fFlags;
    uint32 fWorkspaces;
    float fMinWidth = 0, fMaxWidth = 32768, fMinHeight = 0, fMaxHeight = 32768;
    int32 fShowLevel = 1;  // hidden while > 0
    bool fActive = false;
    bool fStarted = false;
};
