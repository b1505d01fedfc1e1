// The window's (and the view code's own helpers') way into a view's private
// state: the tree as stored, the painter during a redraw, the host.
#pragma once

#include <vector>

#include "platform/interface/View.h"

namespace platform {

class ViewAccess {
public:
    static const std::vector<BView*>& Children(const BView* view) { return view->fChildren; }
    static BView* RawParent(const BView* view) { return view->fParent; }
    static void MarkRoot(BView* view) { view->fIsRoot = true; }
    static bool IsRoot(const BView* view) { return view->fIsRoot; }
    static void AttachRoot(BView* root, BWindow* window, ViewHost* host)
    {
        root->AttachTo(window, host);
    }
    static void DetachRoot(BView* root) { root->DetachFrom(); }
    static void SetPainter(BView* view, Painter* painter) { view->fPainter = painter; }
    static Painter* GetPainter(const BView* view) { return view->fPainter; }
    static uint32 EventMask(const BView* view) { return view->fEventMask; }
    static void SetEventMask(BView* view, uint32 mask, uint32 options)
    {
        view->fEventMask = mask;
        view->fEventOptions = options;
    }
    // Sets the painter's colours, mode, font and origin from the view.
    static void LoadState(const BView* view, Painter* painter);
    // A frame change made by the window (the root following the window's size).
    static void SetRootSize(BView* root, float width, float height);
};

}  // namespace platform
