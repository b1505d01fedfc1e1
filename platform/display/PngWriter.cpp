/*
 * Streams a framebuffer to disk through libpng one converted row at a time, with failures on the
 * way turned into a status.
 */
#include "platform/display/PngWriter.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>

namespace platform {

status_t WritePng(const Framebuffer& frame, const std::string& path)
{
    if (frame.IsEmpty())
        return B_BAD_VALUE;
    FILE* file = std::fopen(path.c_str(), "wbe");
    if (!file)
        return status_from_errno(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return B_NO_MEMORY;
    }
    // Built before setjmp, so a jump back skips neither its constructor nor its destructor.
    std::vector<png_byte> row(size_t(frame.Width()) * 3);
    // libpng reports an error by jumping back here, where setjmp then returns nonzero.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return B_IO_ERROR;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(frame.Width()), png_uint_32(frame.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32 y = 0; y < frame.Height(); y++) {
        const uint32* src = frame.Row(y);
        for (int32 x = 0; x < frame.Width(); x++) {
            // A pixel 0xFF336699 gives the bytes 33, 66, 99 in hex; the casts keep the low 8 bits.
            row[size_t(x) * 3] = png_byte(src[x] >> 16);
            row[size_t(x) * 3 + 1] = png_byte(src[x] >> 8);
            row[size_t(x) * 3 + 2] = png_byte(src[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here.
    if (std::fclose(file) != 0)
        return B_IO_ERROR;
    return B_OK;
}

}  // namespace platform
