// The platform's 256-colour system colour map, used by B_CMAP8 pixels.
//
// Layout of the map:
//   0..215    a 6x6x6 colour cube: index = 36*r + 6*g + b with each of r, g, b
//             in 0..5 standing for the levels 0, 51, 102, 153, 204, 255
//             (so 0 is black and 215 is white)
//   216..254  a ramp of 39 greys: 6, 12, 18, ... 246 in steps of 6, without
//             102 and 204 (which the cube already has); it holds the common
//             interface greys 96, 144 and 216 exactly
//   255       B_TRANSPARENT_MAGIC_CMAP8: transparent (white with alpha 0)
#pragma once

#include "platform/interface/GraphicsDefs.h"

namespace platform {

class SystemColors {
public:
    // The colour of an index; every colour but index 255 has alpha 255.
    static rgb_color ColorAt(uint8 index);
    // The same as a 0xAARRGGBB word, for fast conversion of pixels.
    static uint32 PixelAt(uint8 index) { return Table()[index]; }
    static const uint32* Table();
    // The opaque entry (0..254) nearest to a colour, by squared distance;
    // the alpha of the colour is ignored. Ties go to the lower index.
    static uint8 IndexForColor(rgb_color color);
};

}  // namespace platform
