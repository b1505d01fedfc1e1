// Build-time tool: writes one of the Person icon tables as an RGBA PNG for the
// freedesktop icon theme, so the desktop shows the same figure as the program.
//
//   rw_make_icons large|small OUTPUT.png
//
// The pixels go through the system colour map; index 255 becomes alpha 0.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/PersonIcons.h"
#include "platform/interface/SystemColors.h"

namespace {

std::vector<png_byte> ToRgba(const uint8* indices, int size)
{
    std::vector<png_byte> rgba(size_t(size) * size_t(size) * 4);
    for (size_t i = 0; i < size_t(size) * size_t(size); i++) {
        const uint32 pixel = platform::SystemColors::PixelAt(indices[i]);
        rgba[4 * i + 0] = png_byte(pixel >> 16);
        rgba[4 * i + 1] = png_byte(pixel >> 8);
        rgba[4 * i + 2] = png_byte(pixel);
        rgba[4 * i + 3] = png_byte(pixel >> 24);
    }
    return rgba;
}

// Kept free of objects with destructors between setjmp and the calls that
// may jump back to it.
bool WriteRgbaPng(FILE* file, const png_byte* rgba, int size)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; y++)
        png_write_row(png, rgba + size_t(y) * size_t(size) * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "large") != 0 && strcmp(argv[1], "small") != 0)) {
        fprintf(stderr, "usage: %s large|small OUTPUT.png\n", argv[0]);
        return 2;
    }
    const bool large = strcmp(argv[1], "large") == 0;
    const int size = large ? 32 : 16;
    const std::vector<png_byte> rgba = ToRgba(large ? rw::kLargePersonIcon : rw::kSmallPersonIcon, size);

    // Written beside the target and renamed, so an interrupted build never
    // leaves a truncated icon that looks up to date.
    const std::string output = argv[2];
    const std::string partial = output + ".part";
    FILE* file = fopen(partial.c_str(), "wb");
    if (!file) {
        perror(partial.c_str());
        return 1;
    }
    const bool written = WriteRgbaPng(file, rgba.data(), size);
    const bool closed = fclose(file) == 0;
    if (!written || !closed || rename(partial.c_str(), output.c_str()) != 0) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
        remove(partial.c_str());
        return 1;
    }
    return 0;
}
