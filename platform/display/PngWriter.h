// Writes a framebuffer to a PNG file (screenshots, test output).
#pragma once

#include <string>

#include "platform/display/Framebuffer.h"

namespace platform {

// 8-bit RGB, opaque: what the window shows (the alpha byte is not written).
// B_BAD_VALUE for an empty framebuffer; B_IO_ERROR and friends when the file
// cannot be written. An existing file is replaced.
status_t WritePng(const Framebuffer& frame, const std::string& path);

}  // namespace platform
