/*
 * Keeps a picture as rows of 8-bit palette indexes or 32-bit pixels, and converts between the two
 * when data is written. The constructor settles format, size and status; on a bitmap it refused,
 * reads return empty values and writes do nothing.
 */
#include "platform/interface/Bitmap.h"

#include <cmath>
#include <cstring>

#include "platform/interface/SystemColors.h"

namespace {
// Larger sides are refused: nothing on a screen needs them.
constexpr int32 kMaxSide = 16384;
}

int32 BBitmap::BytesPerPixel(color_space space)
{
    switch (space) {
    case B_CMAP8:
        return 1;
    case B_RGB32:
    case B_RGBA32:
        return 4;
    default:
        return 0;
    }
}

BBitmap::BBitmap(BRect bounds, color_space space)
{
    int32 bpp = BytesPerPixel(space);
    if (bpp == 0) {
        fStatus = B_BAD_VALUE;
        return;
    }
    // Written as !(a < b) so that NaN is refused too. The largest bitmap, 16384 by 16384 at 4
    // bytes, takes 1073741824 bytes, which still fits an int32.
    if (!bounds.IsValid() || !(bounds.Width() < kMaxSide) || !(bounds.Height() < kMaxSide)) {
        fStatus = B_BAD_VALUE;
        return;
    }
    fSpace = space;
    // Bounds are inclusive, so a width of 9 means 10 pixels. Rows are padded to 4 bytes: 10
    // one-byte pixels take 12.
    fWidth = int32(std::floor(bounds.Width())) + 1;
    fHeight = int32(std::floor(bounds.Height())) + 1;
    fBytesPerRow = (fWidth * bpp + 3) & ~3;
    fBits.assign(size_t(fBytesPerRow) * size_t(fHeight), 0);
    fStatus = B_OK;
}

BBitmap::~BBitmap() = default;

BRect BBitmap::Bounds() const
{
    if (!IsValid())
        return BRect();
    return BRect(0, 0, float(fWidth - 1), float(fHeight - 1));
}

uint32 BBitmap::PixelAt(int32 x, int32 y) const
{
    if (!IsValid() || x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return 0;
    const uint8* row = fBits.data() + size_t(y) * size_t(fBytesPerRow);
    if (fSpace == B_CMAP8)
        return platform::SystemColors::PixelAt(row[x]);
    uint32 p;
    std::memcpy(&p, row + size_t(x) * 4, 4);
    // B_RGB32 has no alpha of its own, so the top byte is forced to opaque.
    return fSpace == B_RGB32 ? (p | 0xff000000u) : p;
}

void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space space)
{
    if (!IsValid() || !data || length <= 0 || offset < 0)
        return;
    int32 total = BitsLength();
    if (offset >= total)
        return;
    const uint8* src = static_cast<const uint8*>(data);
    int32 srcBpp = BytesPerPixel(space);
    if (srcBpp == 0)
        return;
    int32 dstBpp = BytesPerPixel(fSpace);
    if (srcBpp == dstBpp) {
        // Same layout (B_RGB32 and B_RGBA32 share it): a plain copy.
        int32 n = length < total - offset ? length : total - offset;
        std::memcpy(fBits.data() + offset, src, size_t(n));
        return;
    }
    // Converting: the data is taken as consecutive pixels filling the
    // bitmap's rows from the pixel at `offset`.
    int32 pixel = offset / dstBpp;
    int32 count = length / srcBpp;
    // Padding counts as pixels, so a B_CMAP8 bitmap 10 wide uses up 12 source pixels a row, and
    // the 13th starts the second row.
    int32 rowPixels = fBytesPerRow / dstBpp;
    for (int32 i = 0; i < count; i++, pixel++) {
        int32 y = pixel / rowPixels;
        int32 x = pixel % rowPixels;
        if (y >= fHeight)
            break;
        uint8* dst = fBits.data() + size_t(y) * size_t(fBytesPerRow) + size_t(x) * size_t(dstBpp);
        if (space == B_CMAP8) {
            uint32 p = platform::SystemColors::PixelAt(src[i]);
            std::memcpy(dst, &p, 4);
        } else {
            uint32 p;
            std::memcpy(&p, src + size_t(i) * 4, 4);
            // Only alpha 0 maps to the transparent index; any other alpha is dropped and the
            // colour matched as if opaque.
            if (space == B_RGBA32 && (p >> 24) == 0)
                *dst = B_TRANSPARENT_MAGIC_CMAP8;
            else
                *dst = platform::SystemColors::IndexForColor(
                    make_color(uint8(p >> 16), uint8(p >> 8), uint8(p)));
        }
    }
}
