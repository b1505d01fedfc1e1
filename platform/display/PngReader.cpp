/*
 * Decodes a PNG held in memory through libpng's simplified API: the header is read and its size
 * checked first, then the pixels go into a local framebuffer that reaches the caller only on
 * success.
 */
#include "platform/display/PngReader.h"

#include <png.h>

#include <cstring>

namespace platform {

bool ReadPng(const void* data, size_t length, Framebuffer* out)
{
    if (!data || length == 0 || !out)
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, length))
        return false;
    // Bytes B, G, R, A are 0xAARRGGBB read as a little-endian word.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel byte order");
    image.format = PNG_FORMAT_BGRA;
    // Checked before the pixel memory is allocated: 4096 x 4096 at 4 bytes each caps it at 64 MiB.
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
        png_image_free(&image);
        return false;
    }
    Framebuffer frame(int32(image.width), int32(image.height), 0);
    if (!png_image_finish_read(&image, nullptr, frame.Pixels(), int32(image.width) * 4, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *out = std::move(frame);
    return true;
}

}  // namespace platform
