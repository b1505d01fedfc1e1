// What a view needs from the window it is attached to. The window implements
// it; views call it through their host pointer so the view code does not
// depend on the window's internals.
#pragma once

#include "platform/support/Point.h"
#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

class BView;

namespace platform {

class Framebuffer;

class ViewHost {
public:
    virtual ~ViewHost() = default;

    // A view (and, before its hooks run, its subtree) joined or is leaving
    // the window; the host keeps its handler list, focus and capture right.
    virtual void HostViewAttached(BView* view) = 0;
    virtual void HostViewDetaching(BView* view) = 0;
    // Marks a rectangle of the window (window coordinates) for redrawing
    // after the current batch of messages.
    virtual void HostInvalidate(BRect windowRect) = 0;
    // Pixels drawn outside a redraw that need presenting.
    virtual void HostDrawnDirectly(BRect windowRect) = 0;
    virtual Framebuffer* HostFramebuffer() = 0;

    virtual BView* HostFocus() const = 0;
    // Only changes the record; the views' MakeFocus hooks are called by the view.
    virtual void HostSetFocus(BView* view) = 0;

    virtual status_t HostSetMouseEventMask(BView* view, uint32 mask, uint32 options) = 0;
    // The pointer as the window last saw it, in window coordinates.
    virtual void HostGetMouse(BPoint* where, uint32* buttons) const = 0;
    // The screen position of the window's content left-top.
    virtual BPoint HostScreenOrigin() const = 0;
};

}  // namespace platform
