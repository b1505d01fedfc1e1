#include "platform/interface/Window.h"

#include <algorithm>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title ? title : "window", B_DISPLAY_PRIORITY),
      fFrame(frame),
      fTitle(title ? title : ""),
      fType(type),
      fFlags(flags),
      fWorkspaces(workspace)
{
    if (be_app)
        be_app->AddWindow(this, this);
}

BWindow::~BWindow()
{
    if (be_app)
        be_app->RemoveWindow(this);
}

void BWindow::Quit()
{
    if (be_app)
        be_app->RemoveWindow(this);
    BLooper::Quit();
}

bool BWindow::QuitRequested()
{
    return true;
}

void BWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (handler == this) {
        switch (message->what) {
            case B_WINDOW_MOVED: {
                BPoint where;
                if (message->FindPoint("where", &where) == B_OK)
                    FrameMoved(where);
                return;
            }
            case B_WINDOW_RESIZED: {
                float width, height;
                if (message->FindFloat("width", &width) == B_OK && message->FindFloat("height", &height) == B_OK)
                    FrameResized(width, height);
                return;
            }
            case B_WINDOW_ACTIVATED: {
                bool active;
                if (message->FindBool("active", &active) == B_OK)
                    WindowActivated(active);
                return;
            }
            default:
                break;
        }
    }
    BLooper::DispatchMessage(message, handler);
}

void BWindow::Show()
{
    bool start = false;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        fShowLevel--;
        if (!fStarted) {
            fStarted = true;
            start = true;
        }
    }
    if (start)
        Run();
}

void BWindow::Hide()
{
    std::lock_guard<std::mutex> g(fStateMutex);
    fShowLevel++;
}

bool BWindow::IsHidden() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    return fShowLevel > 0;
}

BRect BWindow::Frame() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    return fFrame;
}

BRect BWindow::Bounds() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    return BRect(0, 0, fFrame.Width(), fFrame.Height());
}

void BWindow::SetTitle(const char* title)
{
    std::lock_guard<std::mutex> g(fStateMutex);
    fTitle = title ? title : "";
}

const char* BWindow::Title() const
{
    // The string lives as long as the title is not changed, as the caller
    // (holding the window's lock) expects.
    std::lock_guard<std::mutex> g(fStateMutex);
    return fTitle.c_str();
}

void BWindow::MoveTo(BPoint where)
{
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        if (fFrame.LeftTop() == where)
            return;
        fFrame.OffsetTo(where);
    }
    BMessage moved(B_WINDOW_MOVED);
    moved.AddPoint("where", where);
    PostMessage(&moved, this);
}

void BWindow::MoveBy(float dx, float dy)
{
    MoveTo(Frame().LeftTop() + BPoint(dx, dy));
}

void BWindow::ResizeTo(float width, float height)
{
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        width = std::clamp(width, fMinWidth, std::max(fMinWidth, fMaxWidth));
        height = std::clamp(height, fMinHeight, std::max(fMinHeight, fMaxHeight));
        if (fFrame.Width() == width && fFrame.Height() == height)
            return;
        fFrame.right = fFrame.left + width;
        fFrame.bottom = fFrame.top + height;
    }
    BMessage resized(B_WINDOW_RESIZED);
    resized.AddFloat("width", width);
    resized.AddFloat("height", height);
    PostMessage(&resized, this);
}

void BWindow::ResizeBy(float dx, float dy)
{
    BRect frame = Frame();
    ResizeTo(frame.Width() + dx, frame.Height() + dy);
}

void BWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    BRect frame;
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        fMinWidth = minWidth;
        fMaxWidth = maxWidth;
        fMinHeight = minHeight;
        fMaxHeight = maxHeight;
        frame = fFrame;
    }
    // Bring the current size inside the new limits.
    ResizeTo(frame.Width(), frame.Height());
}

void BWindow::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight, float* maxHeight) const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    if (minWidth)
        *minWidth = fMinWidth;
    if (maxWidth)
        *maxWidth = fMaxWidth;
    if (minHeight)
        *minHeight = fMinHeight;
    if (maxHeight)
        *maxHeight = fMaxHeight;
}

void BWindow::Activate(bool active)
{
    {
        std::lock_guard<std::mutex> g(fStateMutex);
        if (fActive == active)
            return;
        fActive = active;
    }
    BMessage activated(B_WINDOW_ACTIVATED);
    activated.AddBool("active", active);
    PostMessage(&activated, this);
}

bool BWindow::IsActive() const
{
    std::lock_guard<std::mutex> g(fStateMutex);
    return fActive;
}

void BWindow::WindowActivated(bool) {}

void BWindow::FrameMoved(BPoint) {}

void BWindow::FrameResized(float, float) {}

void BWindow::MenusBeginning() {}

void BWindow::MenusEnded() {}
