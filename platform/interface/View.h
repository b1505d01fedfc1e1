// BView: a rectangle of a window that draws itself and takes input. Views
// form a tree under the window; each has a frame in its parent's coordinates
// and bounds in its own (the bounds' left-top is the scroll origin).
#pragma once

#include <string>
#include <vector>

#include "platform/app/Handler.h"
#include "platform/interface/Font.h"
#include "platform/interface/GraphicsDefs.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/support/Rect.h"

class BBitmap;
class BMessage;
class BWindow;

namespace platform {
class Json;
class Painter;
class ViewAccess;  // the window's way into a view's private state
class ViewHost;
}  // namespace platform

class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    virtual ~BView();

    // Hooks.
    virtual void AttachedToWindow();
    virtual void AllAttached();
    virtual void DetachedFromWindow();
    virtual void AllDetached();
    virtual void Draw(BRect updateRect);
    virtual void DrawAfterChildren(BRect updateRect);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void KeyDown(const char* bytes, int32 numBytes);
    virtual void KeyUp(const char* bytes, int32 numBytes);
    virtual void MakeFocus(bool focus = true);
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void WindowActivated(bool active);
    virtual void MessageReceived(BMessage* message) override;
    virtual void SetFlags(uint32 flags);
    virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    virtual void Show();
    virtual void Hide();

    // Tree.
    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* NextSibling() const;
    BView* PreviousSibling() const;
    BView* Parent() const;
    BWindow* Window() const;
    BView* FindView(const char* name) const;

    // Geometry.
    BRect Frame() const;
    BRect Bounds() const;
    void MoveTo(BPoint where);
    void MoveTo(float x, float y);
    void MoveBy(float dx, float dy);
    void ResizeTo(float width, float height);
    void ResizeBy(float dw, float dh);
    void ScrollTo(BPoint where);
    void ScrollTo(float x, float y) { ScrollTo(BPoint(x, y)); }
    void ScrollBy(float dx, float dy);
    uint32 ResizingMode() const;
    void SetResizingMode(uint32 mode);
    uint32 Flags() const;
    bool IsHidden() const;
    bool IsFocus() const;

    void ConvertToScreen(BPoint* p) const;
    BPoint ConvertToScreen(BPoint p) const;
    void ConvertFromScreen(BPoint* p) const;
    BPoint ConvertFromScreen(BPoint p) const;
    BRect ConvertToScreen(BRect r) const;
    BRect ConvertFromScreen(BRect r) const;
    BPoint ConvertToParent(BPoint p) const;
    BPoint ConvertFromParent(BPoint p) const;
    BRect ConvertToParent(BRect r) const;
    BRect ConvertFromParent(BRect r) const;

    // Input.
    void GetMouse(BPoint* location, uint32* buttons, bool checkMessageQueue = true);
    status_t SetMouseEventMask(uint32 mask, uint32 options = 0);

    // Colours and drawing state.
    void SetViewColor(rgb_color color);
    void SetViewColor(uchar r, uchar g, uchar b, uchar a = 255);
    rgb_color ViewColor() const;
    void SetHighColor(rgb_color color);
    void SetHighColor(uchar r, uchar g, uchar b, uchar a = 255);
    rgb_color HighColor() const;
    void SetLowColor(rgb_color color);
    void SetLowColor(uchar r, uchar g, uchar b, uchar a = 255);
    rgb_color LowColor() const;
    void SetDrawingMode(drawing_mode mode);
    drawing_mode DrawingMode() const;
    void GetFont(BFont* font) const;
    float StringWidth(const char* string) const;
    float StringWidth(const char* string, int32 length) const;
    void GetFontHeight(font_height* height) const;
    void SetPenSize(float size);
    float PenSize() const;
    void MovePenTo(BPoint p);
    BPoint PenLocation() const;

    // Drawing, in this view's coordinates; only valid inside Draw (or with the
    // window locked, when the view is attached).
    void FillRect(BRect rect, pattern p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, pattern p = B_SOLID_HIGH);
    void FillRoundRect(BRect rect, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
    void StrokeRoundRect(BRect rect, float xRadius, float yRadius, pattern p = B_SOLID_HIGH);
    void StrokeLine(BPoint start, BPoint end, pattern p = B_SOLID_HIGH);
    void StrokeLine(BPoint end, pattern p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, pattern p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, pattern p = B_SOLID_HIGH);
    void FillTriangle(BPoint a, BPoint b, BPoint c, pattern p = B_SOLID_HIGH);
    void DrawString(const char* string, BPoint baseline);
    void DrawString(const char* string, int32 length, BPoint baseline);
    void DrawString(const char* string);  // at the pen location, which advances
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    void DrawBitmap(const BBitmap* bitmap, BRect destination);

    // Asks for (part of) the view to be redrawn after the current batch of
    // messages.
    void Invalidate();
    void Invalidate(BRect rect);
    void Flush() const;
    void Sync() const;

    // What the view shows of itself beyond its frame and state (the bar of a
    // split pane, say), for tools that look into a running window: points,
    // numbers, flags and texts added to `into`, one value a name. Call the
    // base class first.
    virtual void GetDescription(BMessage* into) const;

    // Platform hooks, not part of the public face.
    //
    // The class name the inspector reports (default: the demangled C++ name).
    virtual const char* platform_class_name() const;
    // Adds the view's own fields (label, text, value, rows...) to its
    // inspector description; call the base class first.
    virtual void platform_describe(platform::Json& out) const;
    // True when the view takes a plain Tab (and Shift+Tab) itself instead of
    // letting the window move the focus.
    virtual bool platform_takes_tab() const;

    // The frame in window coordinates, and the part of it that is visible
    // through every parent (invalid when nothing is).
    BRect platform_frame_in_window() const;
    BRect platform_visible_in_window() const;
    platform::ViewHost* platform_host() const { return fHost; }

private:
    friend class BWindow;
    friend class platform::ViewAccess;

    void AttachTo(BWindow* window, platform::ViewHost* host);
    void AttachHooks();
    void AllAttachedHooks();
    void DetachFrom();
    void DetachHooks();
    void AllDetachedHooks();
    BPoint ToWindow(BPoint p) const;
    BPoint FromWindow(BPoint p) const;
    void InvalidateInParent();
    void ApplyParentResize(float dw, float dh);
    void SetFrameInternal(BRect frame);

    BRect fFrame;              // in the parent's coordinates
    BPoint fScrollOrigin;      // left-top of the bounds
    BView* fParent = nullptr;
    std::vector<BView*> fChildren;
    BWindow* fWindow = nullptr;
    uint32 fResizingMode;
    uint32 fFlags;
    int32 fHiddenLevel = 0;
    rgb_color fViewColor;
    rgb_color fHighColor;
    rgb_color fLowColor;
    drawing_mode fDrawingMode;
    BFont fFont;
    float fPenSize = 1;
    BPoint fPenLocation;
    uint32 fEventMask = 0;
    uint32 fEventOptions = 0;
    platform::Painter* fPainter = nullptr;  // set while the view draws
    platform::ViewHost* fHost = nullptr;
    bool fIsRoot = false;  // the window's own top view
    mutable std::string fClassName;
};
