/*
 * Keeps one decoded icon for the whole program behind a mutex and hands it to the open windows
 * through the display. Without a display it is only stored, for ApplicationIcon() to copy out
 * later.
 */
#include "platform/interface/AppIcon.h"

#include <mutex>

#include "platform/display/PngReader.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Window.h"

namespace platform {
namespace {

std::mutex gIconLock;
Framebuffer gIcon;

}  // namespace

bool SetApplicationIcon(const void* png, size_t length)
{
    Framebuffer icon;
    if (!ReadPng(png, length, &icon))
        return false;
    {
        // Held only for the store; the windows below are given the local copy.
        std::lock_guard<std::mutex> lock(gIconLock);
        gIcon = icon;
    }
    if (Display* display = CurrentDisplay())
        ForEachDisplayWindow([&](int32 id, BWindow* window) {
            if (!window->platform_is_menu())
                display->SetWindowIcon(id, icon);
        });
    return true;
}

bool ApplicationIcon(Framebuffer* out)
{
    std::lock_guard<std::mutex> lock(gIconLock);
    if (gIcon.IsEmpty())
        return false;
    // A null `out` merely asks whether an icon is set.
    if (out)
        *out = gIcon;
    return true;
}

}  // namespace platform

bool set_application_icon(const void* png, size_t length)
{
    return platform::SetApplicationIcon(png, length);
}
