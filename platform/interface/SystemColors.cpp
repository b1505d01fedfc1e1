/*
 * Builds the 256-entry colour map and converts between indexes and colours. The table is packed
 * once, on first use, and ColorAt and IndexForColor both read that copy.
 */
#include "platform/interface/SystemColors.h"

#include <array>

namespace platform {

namespace {

std::array<uint32, 256> BuildTable()
{
    std::array<uint32, 256> table{};
    auto pack = [](uint32 r, uint32 g, uint32 b, uint32 a) { return (a << 24) | (r << 16) | (g << 8) | b; };
    int index = 0;
    for (uint32 r = 0; r < 6; r++)
        for (uint32 g = 0; g < 6; g++)
            for (uint32 b = 0; b < 6; b++)
                table[size_t(index++)] = pack(r * 51, g * 51, b * 51, 255);
    // These are 41 steps less the two skipped, so the greys fill 216..254 and leave 255 for the
    // transparent entry.
    for (uint32 v = 6; v <= 246; v += 6) {
        if (v == 102 || v == 204)
            continue;
        table[size_t(index++)] = pack(v, v, v, 255);
    }
    table[255] = pack(255, 255, 255, 0);
    return table;
}

}  // namespace

const uint32* SystemColors::Table()
{
    static const std::array<uint32, 256> table = BuildTable();
    return table.data();
}

rgb_color SystemColors::ColorAt(uint8 index)
{
    uint32 p = Table()[index];
    return make_color(uint8(p >> 16), uint8(p >> 8), uint8(p), uint8(p >> 24));
}

uint8 SystemColors::IndexForColor(rgb_color color)
{
    const uint32* table = Table();
    int best = 0;
    int bestDistance = 1 << 30;
    // Stops before 255 so that an opaque colour never maps to the transparent entry. A grey of 100
    // is nearest to 102, cube index 86.
    for (int i = 0; i < 255; i++) {
        int dr = int((table[i] >> 16) & 0xff) - color.red;
        int dg = int((table[i] >> 8) & 0xff) - color.green;
        int db = int(table[i] & 0xff) - color.blue;
        int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint8(best);
}

}  // namespace platform
