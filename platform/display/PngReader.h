// Reads a PNG image held in memory into a framebuffer (icons built into the
// program).
#pragma once

#include <cstddef>

#include "platform/display/Framebuffer.h"

namespace platform {

// Any PNG libpng reads, converted to 0xAARRGGBB with straight alpha. False
// (and `out` untouched) for data that is not a whole PNG image.
bool ReadPng(const void* data, size_t length, Framebuffer* out);

}  // namespace platform
