// SplitPane: a view holding two panes, side by side around a vertical bar or
// stacked around a horizontal one. The primary button drags the bar between
// its limits, the secondary button switches between the two arrangements.
// The settings can be written into a message and taken back from one; a
// 'spst' message sent to the split pane applies the settings it carries.
#pragma once

#include "platform/interface/View.h"
#include "platform/support/Point.h"
#include "platform/support/Rect.h"

class BMessage;
class BWindow;

namespace rw {

class SplitPane : public BView {
public:
    // The code of a message that carries a state for SetState.
    static constexpr uint32 kStateMessage = rw_fourcc("spst");

    SplitPane(BRect frame, BView* one, BView* two, uint32 Mode);
    ~SplitPane() override;
    // Named without the application's namespace, the name scripts look for.
    const char* platform_class_name() const override;

    void MessageReceived(BMessage* msg) override;
    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void FrameResized(float w, float h) override;

    // Lays both panes out around the bar, keeping the bar within its limits
    // unless it is locked.
    void Update();
    // True for a point strictly between the two panes.
    bool IsInDraggerBounds(BPoint pt) const;

    // The current pane leaves the split pane (not deleted: it goes back to
    // the caller) and `v` takes its place; laid out at the next Update().
    void AddChildOne(BView* v);
    void AddChildTwo(BView* v);

    void SetAlignment(uint a);
    void SetBarPosition(BPoint p);
    void SetBarThickness(BPoint t);
    void SetJump(BPoint j);
    void SetViewInsetBy(BPoint p);
    void SetMinSizeOne(const BPoint& p);
    void SetMinSizeTwo(const BPoint& p);
    void SetBarLocked(bool b);
    void SetBarAlignmentLocked(bool b);
    void SetResizeViewOne(bool x, bool y);
    void SetViewOneDetachable(bool b);
    void SetViewTwoDetachable(bool b);
    void SetEditable(bool b);

    uint GetAlignment() const { return align; }
    BPoint GetBarPosition() const { return pos; }
    BPoint GetBarThickness() const { return thickness; }
    BPoint GetJump() const { return jump; }
    BPoint GetViewInsetBy() const { return pad; }
    BPoint GetMinSizeOne() const { return MinSizeOne; }
    BPoint GetMinSizeTwo() const { return MinSizeTwo; }
    bool IsBarLocked() const { return poslocked; }
    bool IsBarAlignmentLocked() const { return alignlocked; }
    void GetResizeViewOne(bool& rx, bool& ry) const
    {
        rx = resizeOneX;
        ry = resizeOneY;
    }
    bool IsViewOneDetachable() const { return VOneDetachable; }
    bool IsViewTwoDetachable() const { return VTwoDetachable; }
    bool IsEditable() const { return true; }
    bool HasViewOne() const { return PaneOne != nullptr; }
    bool HasViewTwo() const { return PaneTwo != nullptr; }

    // Adds the thirteen settings to `state` (existing fields stay; a second
    // call adds a second value under each key).
    void GetState(BMessage& state) const;
    // Takes the settings back; missing flags become false, missing values
    // stay. Lays out once, after every field is read, when attached.
    void SetState(BMessage* state);

    // The bar's alignment, position, thickness and locks.
    void GetDescription(BMessage* into) const override;

private:
    BView* PaneOne = nullptr;
    BView* PaneTwo = nullptr;
    bool VOneDetachable = false;
    bool VTwoDetachable = false;
    uint align;
    BPoint pos;
    BPoint thickness;
    BPoint jump;
    BPoint pad;
    BPoint MinSizeOne;
    BPoint MinSizeTwo;
    bool poslocked = false;
    bool alignlocked = false;
    bool resizeOneX = false;
    bool resizeOneY = false;
    bool Draggin = false;
    BPoint here;
    bool attached = false;
    BPoint prevSize;
    BWindow* WinOne = nullptr;
    BWindow* WinTwo = nullptr;
};

}  // namespace rw
