// BWindow: a looper with its own thread (started by the first Show()), a
// frame on the screen, a tree of views and a window of the display.
//
// Geometry changes reach the hooks through messages to the window itself
// (B_WINDOW_MOVED with BPoint "where", B_WINDOW_RESIZED with float
// "width"/"height", B_WINDOW_ACTIVATED with bool "active"), whether the
// program or the user moved the window. Input arrives from the display as
// B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED, B_MOUSE_WHEEL_CHANGED, B_KEY_DOWN
// and B_KEY_UP messages to the window, which hands them to its views. What
// the views invalidate is redrawn, back to front, after each batch of
// messages and presented through the display.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app/Looper.h"
#include "platform/display/Framebuffer.h"
#include "platform/interface/ViewHost.h"
#include "platform/support/Rect.h"

class BButton;
class BView;

namespace platform {
class Json;
struct PointerState;
class Painter;
}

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

class BWindow : public BLooper, private platform::ViewHost {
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

    // The view tree. Views added here have no parent view.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;
    // The deepest shown view under a point of the window, or null.
    BView* FindView(BPoint point) const;
    BView* CurrentFocus() const { return fFocus; }
    BView* LastMouseMovedView() const { return fLastMouseView; }

    // The button that Enter presses.
    void SetDefaultButton(BButton* button);
    BButton* DefaultButton() const { return fDefaultButton; }

    // Redraws what is invalid now instead of after the batch of messages.
    void UpdateIfNeeded();

    void ConvertToScreen(BPoint* point) const;
    BPoint ConvertToScreen(BPoint point) const;
    void ConvertFromScreen(BPoint* point) const;
    BPoint ConvertFromScreen(BPoint point) const;
    BRect ConvertToScreen(BRect rect) const;
    BRect ConvertFromScreen(BRect rect) const;

    // Command (Ctrl) with a character key: the menus claim the keys they
    // know by overriding this; true means handled, and the text of that key
    // press is dropped. `key` is the key's character, lower case. The
    // default sends Command+X/C/V/A to the focus as B_CUT/B_COPY/B_PASTE/
    // B_SELECT_ALL, and Command+W asks the window to quit.
    virtual bool HandleShortcut(uint32 key, uint32 modifiers);

    // Platform: the id of the window on the display (0 before the window
    // has one), the pixels of the last redraw, and whether it is modal.
    int32 platform_display_id() const { return fDisplayId; }
    const platform::Framebuffer& platform_framebuffer() const { return fFramebuffer; }
    bool platform_is_modal() const { return fType == B_MODAL_WINDOW; }
    bool platform_is_menu() const { return fType == B_BORDERED_WINDOW; }
    // The display id of the window this one belongs to (a dialog's opener),
    // so that the window manager keeps it above that one; set before the
    // first Show().
    void platform_set_parent(int32 displayId) { fParentId = displayId; }
    // Called by the display's event sink (any thread): the frame the user
    // gave the window, or its activation; they post the matching message
    // when something changed.
    void platform_frame_changed(BRect frame);
    void platform_activation_changed(bool active);
    std::shared_ptr<platform::PointerState> platform_pointer() const { return fPointer; }
    // The view tree as the inspector last saw it at a redraw (null when the
    // inspector is off).
    std::shared_ptr<const platform::Json> platform_snapshot() const;
    // True while something invalidated waits for the next redraw.
    bool platform_redraw_pending() const { return !fDirty.empty() || !fDrawnDirectly.empty(); }

protected:
    void QueueDrained() override;

private:
    // ViewHost.
    void HostViewAttached(BView* view) override;
    void HostViewDetaching(BView* view) override;
    void HostInvalidate(BRect windowRect) override;
    void HostDrawnDirectly(BRect windowRect) override;
    platform::Framebuffer* HostFramebuffer() override;
    BView* HostFocus() const override { return fFocus; }
    void HostSetFocus(BView* view) override;
    status_t HostSetMouseEventMask(BView* view, uint32 mask, uint32 options) override;
    void HostGetMouse(BPoint* where, uint32* buttons) const override;
    BPoint HostScreenOrigin() const override;

    void CreateNativeWindow();
    void Redraw();
    void DrawView(BView* view, platform::Painter& painter, BRect area);
    void LayOut();
    void HandleMouse(BMessage* message);
    void HandleKeyDown(BMessage* message, BHandler* handler);
    void HandleDrop(BMessage* message);
    bool NavigateFocus(bool backwards);
    void ReleaseCapture();

    BView* fTopView = nullptr;
    BView* fFocus = nullptr;
    BView* fCapture = nullptr;       // gets every pointer event until release
    BView* fLastMouseView = nullptr;
    BButton* fDefaultButton = nullptr;
    int32 fDisplayId = 0;
    int32 fParentId = -1;
    bool fNativeCreated = false;
    bool fNativeShown = false;
    platform::Framebuffer fFramebuffer;
    std::vector<BRect> fDirty;        // to redraw, window coordinates
    std::vector<BRect> fDrawnDirectly;  // drawn outside a redraw, to present
    std::shared_ptr<platform::PointerState> fPointer;
    mutable std::mutex fSnapshotMutex;
    std::shared_ptr<const platform::Json> fSnapshot;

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
