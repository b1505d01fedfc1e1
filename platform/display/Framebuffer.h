// A block of 32-bit pixels 0xAARRGGBB in native byte order, the format that
// windows draw into and that the display backends present. Its scale is
// the pixels per point of what is drawn into it (a window on a 2x screen
// draws at 2); the pixels are always device pixels.
#pragma once

#include <vector>

#include "platform/support/SupportDefs.h"

namespace platform {

class Framebuffer {
public:
    Framebuffer() = default;
    Framebuffer(int32 width, int32 height, uint32 fill = 0xff000000);

    // Changes the size; the pixels become `fill`. Negative sizes count as 0.
    void Resize(int32 width, int32 height, uint32 fill = 0xff000000);
    void Fill(uint32 pixel);

    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }
    // Pixels per row (not bytes).
    int32 Stride() const { return fWidth; }
    bool IsEmpty() const { return fWidth == 0 || fHeight == 0; }
    float Scale() const { return fScale; }
    void SetScale(float scale) { fScale = scale > 0 ? scale : 1.0f; }

    uint32* Pixels() { return fPixels.data(); }
    const uint32* Pixels() const { return fPixels.data(); }
    uint32* Row(int32 y) { return fPixels.data() + size_t(y) * size_t(fWidth); }
    const uint32* Row(int32 y) const { return fPixels.data() + size_t(y) * size_t(fWidth); }
    bool Contains(int32 x, int32 y) const { return x >= 0 && y >= 0 && x < fWidth && y < fHeight; }
    // 0 outside the framebuffer.
    uint32 PixelAt(int32 x, int32 y) const { return Contains(x, y) ? Row(y)[x] : 0; }
    void SetPixel(int32 x, int32 y, uint32 pixel)
    {
        if (Contains(x, y))
            Row(y)[x] = pixel;
    }

    // Copies the pixels of `source` inside the rectangle (both edges
    // included, clipped to both framebuffers) to the same place here.
    void CopyRect(const Framebuffer& source, int32 left, int32 top, int32 right, int32 bottom);

    bool operator==(const Framebuffer& o) const
    {
        return fWidth == o.fWidth && fHeight == o.fHeight && fPixels == o.fPixels;
    }

private:
    int32 fWidth = 0;
    int32 fHeight = 0;
    float fScale = 1.0f;
    std::vector<uint32> fPixels;
};

}  // namespace platform
