/*
 * Sizes and fills a block of pixels stored row after row, and copies clipped rectangles between
 * two such blocks.
 */
#include "platform/display/Framebuffer.h"

#include <algorithm>
#include <cstring>

namespace platform {

Framebuffer::Framebuffer(int32 width, int32 height, uint32 fill)
{
    Resize(width, height, fill);
}

void Framebuffer::Resize(int32 width, int32 height, uint32 fill)
{
    fWidth = std::max<int32>(0, width);
    fHeight = std::max<int32>(0, height);
    // One side of 0 makes both 0, so every empty framebuffer has the same size.
    if (fWidth == 0 || fHeight == 0)
        fWidth = fHeight = 0;
    fPixels.assign(size_t(fWidth) * size_t(fHeight), fill);
}

void Framebuffer::Fill(uint32 pixel)
{
    std::fill(fPixels.begin(), fPixels.end(), pixel);
}

void Framebuffer::CopyRect(const Framebuffer& source, int32 left, int32 top, int32 right, int32 bottom)
{
    left = std::max<int32>(left, 0);
    top = std::max<int32>(top, 0);
    right = std::min({right, fWidth - 1, source.fWidth - 1});
    bottom = std::min({bottom, fHeight - 1, source.fHeight - 1});
    // Also covers an empty framebuffer on either side, where right and bottom have become -1.
    if (left > right || top > bottom)
        return;
    // Both edges count: left 2 to right 5 is 4 pixels, 16 bytes.
    size_t bytes = size_t(right - left + 1) * sizeof(uint32);
    for (int32 y = top; y <= bottom; y++)
        std::memcpy(Row(y) + left, source.Row(y) + left, bytes);
}

}  // namespace platform
