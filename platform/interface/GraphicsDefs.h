// Colours, colour spaces, drawing modes, patterns and alignment constants
// shared by views, bitmaps and the painter.
#pragma once

#include "platform/support/SupportDefs.h"

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    constexpr bool operator==(const rgb_color& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    constexpr bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

constexpr rgb_color make_color(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255)
{
    return rgb_color{red, green, blue, alpha};
}

// A view colour that means "do not fill the view before Draw".
constexpr rgb_color B_TRANSPARENT_COLOR = {0x77, 0x74, 0x77, 0x00};
constexpr rgb_color B_TRANSPARENT_32_BIT = B_TRANSPARENT_COLOR;

// Pixel layouts. B_RGB32 and B_RGBA32 are 32-bit words 0xAARRGGBB in native
// byte order (B_RGB32 ignores the alpha byte); B_CMAP8 is one byte per pixel,
// an index into the system colour map.
enum color_space : uint32 {
    B_NO_COLOR_SPACE = 0x0000,
    B_RGB32 = 0x0008,
    B_RGBA32 = 0x2008,
    B_CMAP8 = 0x0004,
};

// The index of B_CMAP8 that stands for a transparent pixel.
constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 255;

enum drawing_mode : uint32 {
    B_OP_COPY = 0,  // write the source as it is
    B_OP_OVER = 1,  // skip transparent source pixels and pattern low pixels
    B_OP_ALPHA = 2, // blend the source by its alpha
};

// An 8x8 pattern, one byte per row, most significant bit leftmost; a set bit
// takes the high colour, a clear bit the low colour.
struct pattern {
    uint8 data[8];

    constexpr bool operator==(const pattern& o) const
    {
        for (int i = 0; i < 8; i++)
            if (data[i] != o.data[i])
                return false;
        return true;
    }
};

constexpr pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
constexpr pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

enum alignment : int32 {
    B_ALIGN_LEFT = 0,
    B_ALIGN_RIGHT = 1,
    B_ALIGN_CENTER = 2,
};

enum orientation : int32 {
    B_HORIZONTAL = 0,
    B_VERTICAL = 1,
};
