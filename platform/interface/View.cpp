/*
 * Keeps a tree of rectangles, each with its own scrolled coordinate system, and ties it to a
 * window through a ViewHost, which is asked for the focus, the mouse and the framebuffer and is
 * told what to redraw. Adding a subtree to an attached view first sets window and host throughout
 * it and then runs the hooks; removal runs the hooks first and clears the pointers last. Geometry
 * changes funnel into SetFrameInternal, which passes size differences down the tree. Drawing calls
 * go through a DrawScope, which takes the painter of a running redraw or makes one for the
 * framebuffer. Points reach the window by climbing the parent chain, and visibility is found by
 * clipping along the same chain.
 */
#include "platform/interface/View.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Painter.h"
#include "platform/interface/ViewAccess.h"
#include "platform/interface/ViewHost.h"
#include "platform/support/Json.h"

namespace platform {

// Copies the view's drawing state into a painter. The setters of BView pass later changes on to
// fPainter themselves, so this is needed only when a painter starts to serve a view.
void ViewAccess::LoadState(const BView* view, Painter* painter)
{
    painter->SetHighColor(view->fHighColor);
    painter->SetLowColor(view->fLowColor);
    painter->SetDrawingMode(view->fDrawingMode);
    painter->SetFont(view->fFont);
    // The origin is what must be added to a view coordinate to get a window coordinate. For a
    // frame at (10, 20) in an unscrolled parent at the window's corner, scrolled to (0, 50),
    // ToWindow gives (10, 20) and the origin becomes (10, -30), so the view's y 50 is drawn at 20.
    painter->SetOrigin(view->ToWindow(view->fScrollOrigin) - view->fScrollOrigin);
}

// Goes through ResizeTo, so the views below follow by their resizing modes.
void ViewAccess::SetRootSize(BView* root, float width, float height)
{
    root->ResizeTo(width, height);
}

namespace {

// Drawing outside a redraw (a view drawing while its window is locked):
// paints straight into the window's framebuffer, clipped to what is
// visible, and tells the window what to present.
class DrawScope {
public:
    // Leaves fPainter null, and so the scope false, when there is no host, the view or an ancestor
    // is hidden, there is no framebuffer, or clipping leaves nothing visible. Callers must test
    // the scope before using the arrow.
    explicit DrawScope(const BView* view) : fView(view)
    {
        // A painter already at work for the view is borrowed: fOwned stays empty, so the
        // destructor reports nothing to the host.
        fPainter = ViewAccess::GetPainter(view);
        if (fPainter)
            return;
        ViewHost* host = view->platform_host();
        if (!host || view->IsHidden())
            return;
        Framebuffer* target = host->HostFramebuffer();
        BRect visible = view->platform_visible_in_window();
        if (!target || !visible.IsValid())
            return;
        fOwned = std::make_unique<Painter>(target);
        ViewAccess::LoadState(view, fOwned.get());
        fOwned->ClipToRect(fOwned->DeviceRect(visible));
        // The whole visible part is reported later, however little of it the call paints.
        fDrawn = visible;
        fPainter = fOwned.get();
    }
    ~DrawScope()
    {
        // Only a painter made here paints outside a redraw, so only then must the host be told.
        // The view has to keep its host for the life of the scope, as the pointer is fetched again
        // without a test.
        if (fOwned && fDrawn.IsValid())
            fView->platform_host()->HostDrawnDirectly(fDrawn);
    }
    Painter* operator->() const { return fPainter; }
    explicit operator bool() const { return fPainter != nullptr; }

private:
    const BView* fView;
    Painter* fPainter = nullptr;
    std::unique_ptr<Painter> fOwned;
    BRect fDrawn;
};

}  // namespace
}  // namespace platform

using platform::DrawScope;

// The font is copied from be_plain_font, which must therefore be set before the first view is
// built. The view starts without parent or window; AddChild supplies both.
BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name),
      fFrame(frame),
      fScrollOrigin(0, 0),
      fResizingMode(resizingMode),
      fFlags(flags),
      fViewColor{255, 255, 255, 255},
      fHighColor{0, 0, 0, 255},
      fLowColor{255, 255, 255, 255},
      fDrawingMode(B_OP_COPY),
      fFont(*be_plain_font)
{
}

BView::~BView()
{
    // A view with a parent leaves through RemoveChild, which also takes it out of the parent's
    // list. The derived part is already destroyed here, so the detach hooks called on this view
    // are BView's empty ones, while its children still get their own.
    if (fParent)
        RemoveSelf();
    else if (fWindow)
        DetachFrom();
    // The children are owned and die with the view. Emptying fChildren first and clearing each
    // fParent keeps a child's destructor from calling RemoveSelf and changing the list during the
    // walk.
    std::vector<BView*> children;
    children.swap(fChildren);
    for (BView* child : children) {
        child->fParent = nullptr;
        delete child;
    }
}

// Hooks: the defaults do nothing.
void BView::AttachedToWindow() {}
void BView::AllAttached() {}
void BView::DetachedFromWindow() {}
void BView::AllDetached() {}
void BView::Draw(BRect) {}
void BView::DrawAfterChildren(BRect) {}
void BView::MouseDown(BPoint) {}
void BView::MouseUp(BPoint) {}
void BView::MouseMoved(BPoint, uint32, const BMessage*) {}
void BView::KeyDown(const char*, int32) {}
void BView::KeyUp(const char*, int32) {}
void BView::FrameMoved(BPoint) {}
void BView::FrameResized(float, float) {}
void BView::WindowActivated(bool) {}

void BView::MakeFocus(bool focus)
{
    if (!fHost)
        return;
    BView* current = fHost->HostFocus();
    if (focus) {
        if (current == this)
            return;
        // Record the new focus first, so the old one's hook sees it is gone.
        fHost->HostSetFocus(this);
        // The old view finds that it is no longer the host's focus, so its base MakeFocus(false)
        // does nothing and cannot clear the focus just set.
        if (current)
            current->MakeFocus(false);
    } else if (current == this) {
        fHost->HostSetFocus(nullptr);
    }
}

// The call on the parent is virtual, so each ancestor may handle the message in its override or
// pass it on by calling this one. The root view is left out of the chain.
void BView::MessageReceived(BMessage* message)
{
    // Unhandled: up the parent chain, then the window.
    if (fParent && !fParent->fIsRoot) {
        fParent->MessageReceived(message);
        return;
    }
    BHandler::MessageReceived(message);
}

void BView::SetFlags(uint32 flags)
{
    fFlags = flags;
}

// With a mask other than B_FONT_ALL only family, face and size can be taken over; the rest of
// fFont stays as it was. A null font changes nothing.
void BView::SetFont(const BFont* font, uint32 mask)
{
    if (!font)
        return;
    if (mask == B_FONT_ALL) {
        fFont = *font;
    } else {
        if (mask & B_FONT_FAMILY_AND_STYLE) {
            fFont.SetFamily(font->Family());
            fFont.SetFace(font->Face());
        }
        if (mask & B_FONT_SIZE)
            fFont.SetSize(font->Size());
    }
    if (fPainter)
        fPainter->SetFont(fFont);
}

// Hide and Show nest: after two calls of Hide, one Show leaves the level at 1 and the view hidden.
// A Show without a matching Hide is ignored, so the level does not fall below zero.
void BView::Show()
{
    if (fHiddenLevel <= 0)
        return;
    fHiddenLevel--;
    if (fHiddenLevel == 0)
        InvalidateInParent();
}

void BView::Hide()
{
    // Only the step from visible to hidden needs a redraw of the area; deeper levels change
    // nothing on the screen.
    if (fHiddenLevel == 0)
        InvalidateInParent();
    fHiddenLevel++;
}

// Tree.

void BView::AddChild(BView* child, BView* before)
{
    // A child must be free: one that has a parent has to be removed from it first, and a root view
    // cannot become a child.
    if (!child || child == this || child->fParent || child->fIsRoot)
        return;
    // If before is not among the children, find returns the end and the child is appended, just as
    // for null.
    auto at = std::find(fChildren.begin(), fChildren.end(), before);
    fChildren.insert(before ? at : fChildren.end(), child);
    child->fParent = this;
    if (fWindow || fHost) {
        // The whole subtree gets its window and host before the first hook runs, so a hook can
        // already use Window() on the views below it. AttachedToWindow then runs from the top
        // down, AllAttached from the bottom up.
        child->AttachTo(fWindow, fHost);
        child->AttachHooks();
        child->AllAttachedHooks();
        child->InvalidateInParent();
    }
}

// Detaches the child without deleting it; the caller owns it afterwards. Returns false for null
// and for a view that is not a direct child.
bool BView::RemoveChild(BView* child)
{
    if (!child || child->fParent != this)
        return false;
    if (fHost) {
        // This must come while the child still has its host and parent, since both are needed to
        // work out the area to redraw. The hooks also run before DetachFrom, so they still see the
        // window.
        child->InvalidateInParent();
        child->DetachHooks();
        child->AllDetachedHooks();
        child->DetachFrom();
    }
    fChildren.erase(std::find(fChildren.begin(), fChildren.end(), child));
    child->fParent = nullptr;
    return true;
}

bool BView::RemoveSelf()
{
    return fParent ? fParent->RemoveChild(this) : false;
}

int32 BView::CountChildren() const
{
    return int32(fChildren.size());
}

BView* BView::ChildAt(int32 index) const
{
    if (index < 0 || index >= int32(fChildren.size()))
        return nullptr;
    return fChildren[size_t(index)];
}

BView* BView::NextSibling() const
{
    if (!fParent)
        return nullptr;
    const auto& siblings = fParent->fChildren;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    // The last child has no next sibling: both the missing entry and the position after the last
    // one give null.
    return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : nullptr;
}

BView* BView::PreviousSibling() const
{
    if (!fParent)
        return nullptr;
    const auto& siblings = fParent->fChildren;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    return it != siblings.end() && it != siblings.begin() ? *(it - 1) : nullptr;
}

BView* BView::Parent() const
{
    // Views added to the window itself have no parent view.
    return fParent && !fParent->fIsRoot ? fParent : nullptr;
}

BWindow* BView::Window() const
{
    return fWindow;
}

// Searches depth first and does not test the view itself. A match below the first child wins over
// a second child of the same name.
BView* BView::FindView(const char* name) const
{
    if (!name)
        return nullptr;
    for (BView* child : fChildren) {
        if (std::strcmp(child->Name(), name) == 0)
            return child;
        if (BView* found = child->FindView(name))
            return found;
    }
    return nullptr;
}

// The host hears of a view before it hears of the views below it; DetachFrom goes the other way
// round.
void BView::AttachTo(BWindow* window, platform::ViewHost* host)
{
    fWindow = window;
    fHost = host;
    if (host)
        host->HostViewAttached(this);
    for (BView* child : fChildren)
        child->AttachTo(window, host);
}

void BView::AttachHooks()
{
    AttachedToWindow();
    // A hook may add or remove children: walk a copy.
    std::vector<BView*> children = fChildren;
    // The parent test skips a child that an earlier hook moved out of this view after the copy was
    // made.
    for (BView* child : children)
        if (child->fParent == this)
            child->AttachHooks();
}

void BView::AllAttachedHooks()
{
    std::vector<BView*> children = fChildren;
    for (BView* child : children)
        if (child->fParent == this)
            child->AllAttachedHooks();
    // Called after the loop, so the children walked have had their AllAttached by the time this
    // view gets its own.
    AllAttached();
}

void BView::DetachHooks()
{
    DetachedFromWindow();
    std::vector<BView*> children = fChildren;
    for (BView* child : children)
        if (child->fParent == this)
            child->DetachHooks();
}

void BView::AllDetachedHooks()
{
    std::vector<BView*> children = fChildren;
    for (BView* child : children)
        if (child->fParent == this)
            child->AllDetachedHooks();
    AllDetached();
}

void BView::DetachFrom()
{
    for (BView* child : fChildren)
        child->DetachFrom();
    // The host is told while fHost and fWindow are still set; the mouse event mask is dropped
    // together with them.
    if (fHost)
        fHost->HostViewDetaching(this);
    fHost = nullptr;
    fWindow = nullptr;
    fEventMask = 0;
    fEventOptions = 0;
}

// Geometry.

BRect BView::Frame() const
{
    return fFrame;
}

// The scroll origin is the view coordinate shown at the frame's top left. A 100 by 50 frame
// scrolled to (0, 30) has bounds from (0, 30) to (100, 80).
BRect BView::Bounds() const
{
    return BRect(fScrollOrigin.x, fScrollOrigin.y, fScrollOrigin.x + fFrame.Width(),
                 fScrollOrigin.y + fFrame.Height());
}

// Every move and resize ends here. An unchanged frame returns early, with no redraw and no hooks.
void BView::SetFrameInternal(BRect frame)
{
    bool moved = frame.LeftTop() != fFrame.LeftTop();
    float dw = frame.Width() - fFrame.Width();
    float dh = frame.Height() - fFrame.Height();
    bool resized = dw != 0 || dh != 0;
    if (!moved && !resized)
        return;
    // Called once before and once after the change, so that both the area left behind and the area
    // newly covered are redrawn.
    InvalidateInParent();
    fFrame = frame;
    // Children hold frames relative to this view, so a plain move leaves them alone. On a resize
    // they get only the difference: going from 100 to 120 wide passes dw 20.
    if (resized)
        for (BView* child : fChildren)
            child->ApplyParentResize(dw, dh);
    InvalidateInParent();
    // The hooks come last, when the frame and the children's frames are settled, and only for an
    // attached view that asked for them with B_FRAME_EVENTS. Children that were resized have had
    // their hooks before this view.
    if (fHost && (fFlags & B_FRAME_EVENTS)) {
        if (moved)
            FrameMoved(fFrame.LeftTop());
        if (resized)
            FrameResized(fFrame.Width(), fFrame.Height());
    }
}

void BView::ApplyParentResize(float dw, float dh)
{
    SetFrameInternal(platform::ResizeFrame(fFrame, fResizingMode, dw, dh));
}

void BView::MoveTo(BPoint where)
{
    SetFrameInternal(fFrame.OffsetToCopy(where.x, where.y));
}

void BView::MoveTo(float x, float y)
{
    MoveTo(BPoint(x, y));
}

void BView::MoveBy(float dx, float dy)
{
    MoveTo(BPoint(fFrame.left + dx, fFrame.top + dy));
}

void BView::ResizeTo(float width, float height)
{
    SetFrameInternal(BRect(fFrame.left, fFrame.top, fFrame.left + width, fFrame.top + height));
}

void BView::ResizeBy(float dw, float dh)
{
    ResizeTo(fFrame.Width() + dw, fFrame.Height() + dh);
}

// Scrolling changes the coordinates and not the frame. Children move along on the screen, since
// ConvertToParent subtracts the scroll origin from their positions too.
void BView::ScrollTo(BPoint where)
{
    if (where == fScrollOrigin)
        return;
    fScrollOrigin = where;
    Invalidate();
}

void BView::ScrollBy(float dx, float dy)
{
    ScrollTo(BPoint(fScrollOrigin.x + dx, fScrollOrigin.y + dy));
}

uint32 BView::ResizingMode() const
{
    return fResizingMode;
}

void BView::SetResizingMode(uint32 mode)
{
    fResizingMode = mode;
}

uint32 BView::Flags() const
{
    return fFlags;
}

// One hidden ancestor is enough to hide the view, even if its own level is zero.
bool BView::IsHidden() const
{
    for (const BView* v = this; v; v = v->fParent)
        if (v->fHiddenLevel > 0)
            return true;
    return false;
}

bool BView::IsFocus() const
{
    return fHost && fHost->HostFocus() == this;
}

BPoint BView::ToWindow(BPoint p) const
{
    for (const BView* v = this; v; v = v->fParent)
        p = v->ConvertToParent(p);
    return p;
}

// The chain is collected from this view upwards and walked in reverse, undoing the conversions of
// ToWindow from the outermost view inwards.
BPoint BView::FromWindow(BPoint p) const
{
    std::vector<const BView*> chain;
    for (const BView* v = this; v; v = v->fParent)
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->ConvertFromParent(p);
    return p;
}

BRect BView::platform_frame_in_window() const
{
    // fFrame is in the parent's coordinates, so the conversion starts at the parent and takes in
    // the parent's scrolling, but not this view's own.
    BPoint lt = fParent ? fParent->ToWindow(fFrame.LeftTop()) : fFrame.LeftTop();
    return BRect(lt.x, lt.y, lt.x + fFrame.Width(), lt.y + fFrame.Height());
}

// Clips the frame against every ancestor and stops once nothing is left, so callers must test
// IsValid on the result. Hidden levels and overlapping siblings are not considered.
BRect BView::platform_visible_in_window() const
{
    BRect r = platform_frame_in_window();
    for (const BView* v = fParent; v && r.IsValid(); v = v->fParent)
        r = r & v->platform_frame_in_window();
    return r;
}

BPoint BView::ConvertToParent(BPoint p) const
{
    return BPoint(p.x - fScrollOrigin.x + fFrame.left, p.y - fScrollOrigin.y + fFrame.top);
}

BPoint BView::ConvertFromParent(BPoint p) const
{
    return BPoint(p.x - fFrame.left + fScrollOrigin.x, p.y - fFrame.top + fScrollOrigin.y);
}

BRect BView::ConvertToParent(BRect r) const
{
    return BRect(ConvertToParent(r.LeftTop()), ConvertToParent(r.RightBottom()));
}

BRect BView::ConvertFromParent(BRect r) const
{
    return BRect(ConvertFromParent(r.LeftTop()), ConvertFromParent(r.RightBottom()));
}

// Without a host there is no screen origin to add, and the result stays in the coordinates of the
// topmost view's parent.
BPoint BView::ConvertToScreen(BPoint p) const
{
    BPoint w = ToWindow(p);
    return fHost ? w + fHost->HostScreenOrigin() : w;
}

void BView::ConvertToScreen(BPoint* p) const
{
    if (p)
        *p = ConvertToScreen(*p);
}

BPoint BView::ConvertFromScreen(BPoint p) const
{
    if (fHost)
        p -= fHost->HostScreenOrigin();
    return FromWindow(p);
}

void BView::ConvertFromScreen(BPoint* p) const
{
    if (p)
        *p = ConvertFromScreen(*p);
}

BRect BView::ConvertToScreen(BRect r) const
{
    return BRect(ConvertToScreen(r.LeftTop()), ConvertToScreen(r.RightBottom()));
}

BRect BView::ConvertFromScreen(BRect r) const
{
    return BRect(ConvertFromScreen(r.LeftTop()), ConvertFromScreen(r.RightBottom()));
}

// Input.

void BView::GetMouse(BPoint* location, uint32* buttons, bool)
{
    // Without a host the position is the window's (0, 0) converted to the view, with no buttons
    // held.
    BPoint where(0, 0);
    uint32 held = 0;
    if (fHost)
        fHost->HostGetMouse(&where, &held);
    if (location)
        *location = FromWindow(where);
    if (buttons)
        *buttons = held;
}

status_t BView::SetMouseEventMask(uint32 mask, uint32 options)
{
    if (!fHost)
        return B_ERROR;
    return fHost->HostSetMouseEventMask(this, mask, options);
}

// Colours and drawing state.

void BView::SetViewColor(rgb_color color)
{
    if (color == fViewColor)
        return;
    fViewColor = color;
    // Unlike the high and low colours, which affect only later drawing, a new view colour asks for
    // a redraw.
    Invalidate();
}

void BView::SetViewColor(uchar r, uchar g, uchar b, uchar a)
{
    SetViewColor(rgb_color{r, g, b, a});
}

rgb_color BView::ViewColor() const
{
    return fViewColor;
}

void BView::SetHighColor(rgb_color color)
{
    fHighColor = color;
    // During a redraw the painter holds its own copy of the state, so it must be told as well;
    // otherwise the new colour would show only with the next painter.
    if (fPainter)
        fPainter->SetHighColor(color);
}

void BView::SetHighColor(uchar r, uchar g, uchar b, uchar a)
{
    SetHighColor(rgb_color{r, g, b, a});
}

rgb_color BView::HighColor() const
{
    return fHighColor;
}

void BView::SetLowColor(rgb_color color)
{
    fLowColor = color;
    if (fPainter)
        fPainter->SetLowColor(color);
}

void BView::SetLowColor(uchar r, uchar g, uchar b, uchar a)
{
    SetLowColor(rgb_color{r, g, b, a});
}

rgb_color BView::LowColor() const
{
    return fLowColor;
}

void BView::SetDrawingMode(drawing_mode mode)
{
    fDrawingMode = mode;
    if (fPainter)
        fPainter->SetDrawingMode(mode);
}

drawing_mode BView::DrawingMode() const
{
    return fDrawingMode;
}

void BView::GetFont(BFont* font) const
{
    if (font)
        *font = fFont;
}

float BView::StringWidth(const char* string) const
{
    return fFont.StringWidth(string);
}

float BView::StringWidth(const char* string, int32 length) const
{
    return fFont.StringWidth(string, length);
}

void BView::GetFontHeight(font_height* height) const
{
    fFont.GetHeight(height);
}

void BView::SetPenSize(float size)
{
    fPenSize = size;
}

float BView::PenSize() const
{
    return fPenSize;
}

void BView::MovePenTo(BPoint p)
{
    fPenLocation = p;
}

BPoint BView::PenLocation() const
{
    return fPenLocation;
}

// Drawing.

void BView::FillRect(BRect rect, pattern p)
{
    // The scope lives until the end of the if statement; its destructor then reports direct
    // drawing to the host. When it is false the call is dropped without an error.
    if (DrawScope painter{this})
        painter->FillRect(rect, p);
}

void BView::StrokeRect(BRect rect, pattern p)
{
    if (DrawScope painter{this})
        painter->StrokeRect(rect, p);
}

void BView::FillRoundRect(BRect rect, float xRadius, float yRadius, pattern p)
{
    if (DrawScope painter{this})
        painter->FillRoundRect(rect, xRadius, yRadius, p);
}

void BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius, pattern p)
{
    if (DrawScope painter{this})
        painter->StrokeRoundRect(rect, xRadius, yRadius, p);
}

void BView::StrokeLine(BPoint start, BPoint end, pattern p)
{
    if (DrawScope painter{this})
        painter->StrokeLine(start, end, p);
    // The pen moves even when nothing could be drawn, so a chain of StrokeLine(end) calls keeps
    // its course in a hidden view.
    fPenLocation = end;
}

void BView::StrokeLine(BPoint end, pattern p)
{
    StrokeLine(fPenLocation, end, p);
}

void BView::FillEllipse(BRect rect, pattern p)
{
    if (DrawScope painter{this})
        painter->FillEllipse(rect, p);
}

void BView::StrokeEllipse(BRect rect, pattern p)
{
    if (DrawScope painter{this})
        painter->StrokeEllipse(rect, p);
}

void BView::FillTriangle(BPoint a, BPoint b, BPoint c, pattern p)
{
    if (DrawScope painter{this})
        painter->FillTriangle(a, b, c, p);
}

void BView::DrawString(const char* string, BPoint baseline)
{
    DrawString(string, -1, baseline);
}

void BView::DrawString(const char* string, int32 length, BPoint baseline)
{
    if (!string)
        return;
    // The pen must advance whether or not the text is painted, so without a painter the width is
    // measured with the font. A negative length means up to the terminating zero. A baseline at x
    // 10 and an advance of 42 leave the pen at 52.
    float advance;
    if (DrawScope painter{this})
        advance = painter->DrawString(string, length, baseline);
    else
        advance = fFont.StringWidth(string, length < 0 ? int32(std::strlen(string)) : length);
    fPenLocation = BPoint(baseline.x + advance, baseline.y);
}

void BView::DrawString(const char* string)
{
    DrawString(string, -1, fPenLocation);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
    if (!bitmap)
        return;
    if (DrawScope painter{this})
        painter->DrawBitmap(bitmap, where);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination)
{
    if (!bitmap)
        return;
    if (DrawScope painter{this})
        painter->DrawBitmap(bitmap, bitmap->Bounds(), destination);
}

// Invalidation.

void BView::Invalidate()
{
    Invalidate(Bounds());
}

void BView::Invalidate(BRect rect)
{
    if (!fHost || IsHidden() || !rect.IsValid())
        return;
    // Converting two corners is enough, as the conversions only shift points. The result is
    // clipped to what the ancestors leave visible.
    BRect inWindow(ToWindow(rect.LeftTop()), ToWindow(rect.RightBottom()));
    BRect visible = platform_visible_in_window() & inWindow;
    if (visible.IsValid())
        fHost->HostInvalidate(visible);
}

// Tests whether the parent is hidden, but not this view: Hide calls it just before the level rises
// and Show just after it reaches zero. Clipping also uses the parent's visible area, since it is
// the parent's surface that needs the redraw.
void BView::InvalidateInParent()
{
    if (!fHost)
        return;
    if (fParent) {
        BRect inWindow = platform_frame_in_window();
        BRect visible = fParent->platform_visible_in_window() & inWindow;
        if (!fParent->IsHidden() && visible.IsValid())
            fHost->HostInvalidate(visible);
    } else {
        // A view without a parent has nothing to be clipped by, and its frame is already in window
        // coordinates.
        fHost->HostInvalidate(fFrame);
    }
}

void BView::Flush() const {}
void BView::Sync() const {}

// Platform hooks.

const char* BView::platform_class_name() const
{
    // The name is worked out once and kept. typeid gives the type the object has at that moment,
    // so a first call from a base class constructor would store the base's name for good.
    if (fClassName.empty()) {
        const char* mangled = typeid(*this).name();
        int status = 0;
        char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
        // If demangling fails, the mangled name is used. The buffer from __cxa_demangle comes from
        // malloc and must be freed, which is harmless for null. The pointer returned to the caller
        // belongs to the view and lasts as long as it does.
        fClassName = status == 0 && demangled ? demangled : mangled;
        std::free(demangled);
    }
    return fClassName.c_str();
}

void BView::GetDescription(BMessage*) const {}

void BView::platform_describe(platform::Json&) const {}

bool BView::platform_takes_tab() const
{
    return false;
}
