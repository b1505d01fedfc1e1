// The program's icon, which every window of the program shows on the
// desktop (title bar, taskbar, window switcher). Menus show none.
#pragma once

#include <cstddef>

#include "platform/display/Framebuffer.h"

namespace platform {

// Takes a PNG image (kept decoded) and gives it to every window, those open
// now and those to come. False, with nothing changed, when the data is not
// a PNG image.
bool SetApplicationIcon(const void* png, size_t length);
// The icon as decoded; false when none was set.
bool ApplicationIcon(Framebuffer* out);

}  // namespace platform

// The application's public face of the above: the icon of every window.
bool set_application_icon(const void* png, size_t length);
