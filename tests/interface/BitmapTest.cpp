/*
 * Checks how BBitmap lays out, refuses, copies and converts pixels, and the 256-entry colour map
 * that its 8-bit format indexes. Data goes in through SetBits and is read back either as raw bytes
 * from Bits() or, through PixelAt, as a 32-bit value with alpha in the top byte. The conversion
 * test compares against SystemColors, whose own layout and reverse search are checked by the last
 * two tests. The tests share no state and need no window.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/interface/Bitmap.h"
#include "platform/interface/SystemColors.h"

using platform::SystemColors;

namespace {

TEST(BitmapTest, GeometryPerColourSpace)
{
    struct Case {
        BRect bounds;
        color_space space;
        int32 bytesPerRow;
        int32 length;
    };
    // BRect edges are inclusive: 0 to 4 is five pixels, which pad to 8 bytes a row, and two rows
    // make 16. From 10 to 12 is three pixels of 4 bytes, so 12 a row and 24 in all.
    const Case cases[] = {
        {BRect(0, 0, 31, 31), B_CMAP8, 32, 1024},
        {BRect(0, 0, 15, 15), B_CMAP8, 16, 256},
        {BRect(0, 0, 4, 1), B_CMAP8, 8, 16},        // rows padded to four bytes
        {BRect(10, 20, 12, 21), B_RGBA32, 12, 24},  // bounds move to 0, 0
        {BRect(0, 0, 0, 0), B_RGB32, 4, 4},
    };
    for (const Case& c : cases) {
        BBitmap bitmap(c.bounds, c.space);
        ASSERT_TRUE(bitmap.IsValid());
        EXPECT_EQ(bitmap.ColorSpace(), c.space);
        EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow);
        EXPECT_EQ(bitmap.BitsLength(), c.length);
        EXPECT_EQ(bitmap.Bounds(), BRect(0, 0, c.bounds.Width(), c.bounds.Height()));
        ASSERT_NE(bitmap.Bits(), nullptr);
    }
}

TEST(BitmapTest, InvalidBitmaps)
{
    // In turn: two unusable colour spaces, a rectangle whose right and bottom lie before its left
    // and top, and a width of about 1e9 pixels, whose 4e9 bytes a row don't fit an int32.
    const BBitmap bad[] = {
        BBitmap(BRect(0, 0, 3, 3), B_NO_COLOR_SPACE),
        BBitmap(BRect(0, 0, 3, 3), color_space(0x1234)),
        BBitmap(BRect(5, 5, 4, 4), B_CMAP8),
        BBitmap(BRect(0, 0, 1e9f, 10), B_RGBA32),
    };
    for (const BBitmap& b : bad) {
        EXPECT_FALSE(b.IsValid());
        EXPECT_EQ(b.Bits(), nullptr);
        EXPECT_EQ(b.BitsLength(), 0);
        EXPECT_FALSE(b.Bounds().IsValid());
    }
    // Setting bits of an invalid bitmap is harmless.
    BBitmap b(BRect(5, 5, 4, 4), B_CMAP8);
    const uint8 data[4] = {1, 2, 3, 4};
    b.SetBits(data, 4, 0, B_CMAP8);
}

TEST(BitmapTest, SetBitsCmap8IsAPlainCopy)
{
    std::vector<uint8> icon(256);
    for (size_t i = 0; i < icon.size(); i++)
        icon[i] = uint8(i);
    BBitmap bitmap(BRect(0, 0, 15, 15), B_CMAP8);
    bitmap.SetBits(icon.data(), bitmap.BitsLength(), 0, B_CMAP8);
    EXPECT_EQ(std::memcmp(bitmap.Bits(), icon.data(), icon.size()), 0);
    EXPECT_EQ(bitmap.PixelAt(15, 15) >> 24, 0u);  // index 255 is transparent
    EXPECT_EQ(bitmap.PixelAt(0, 0), 0xff000000u);

    // An offset places the data; data past the end is cut off.
    BBitmap small(BRect(0, 0, 3, 0), B_CMAP8);
    const uint8 four[4] = {9, 8, 7, 6};
    // Bytes 9 and 8 fill positions 2 and 3 of the four-byte row; 7 and 6 would fall past its end.
    small.SetBits(four, 4, 2, B_CMAP8);
    const uint8* bits = static_cast<const uint8*>(small.Bits());
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[2], 9);
    EXPECT_EQ(bits[3], 8);
    small.SetBits(four, 4, 99, B_CMAP8);
    small.SetBits(four, -1, 0, B_CMAP8);
    small.SetBits(nullptr, 4, 0, B_CMAP8);
    EXPECT_EQ(bits[0], 0);
}

TEST(BitmapTest, SetBitsConvertsBetweenCmap8And32Bit)
{
    BBitmap rgba(BRect(0, 0, 2, 0), B_RGBA32);
    const uint8 indices[3] = {0, 215, B_TRANSPARENT_MAGIC_CMAP8};
    rgba.SetBits(indices, 3, 0, B_CMAP8);
    EXPECT_EQ(rgba.PixelAt(0, 0), 0xff000000u);
    EXPECT_EQ(rgba.PixelAt(1, 0), 0xffffffffu);
    EXPECT_EQ(rgba.PixelAt(2, 0) >> 24, 0u);

    BBitmap cmap(BRect(0, 0, 2, 0), B_CMAP8);
    const uint32 pixels[3] = {0xffd8d8d8u, 0xffff0000u, 0x00123456u};
    // The length counts source bytes: 12 for three 32-bit pixels, against 3 for the three indices
    // above.
    cmap.SetBits(pixels, sizeof pixels, 0, B_RGBA32);
    const uint8* bits = static_cast<const uint8*>(cmap.Bits());
    EXPECT_EQ(SystemColors::ColorAt(bits[0]), make_color(216, 216, 216));
    EXPECT_EQ(SystemColors::ColorAt(bits[1]), make_color(255, 0, 0));
    EXPECT_EQ(bits[2], B_TRANSPARENT_MAGIC_CMAP8);
}

TEST(SystemColorsTest, LayoutOfTheMap)
{
    struct Case {
        uint8 index;
        rgb_color color;
    };
    // The first four entries fit a cube of six levels a channel: 180 for full red, 30 for full
    // green and 5 for full blue add up to 215, white.
    const Case cases[] = {
        {0, make_color(0, 0, 0)},          {215, make_color(255, 255, 255)},
        {5, make_color(0, 0, 255)},        {180, make_color(255, 0, 0)},
        {216, make_color(6, 6, 6)},        {254, make_color(246, 246, 246)},
        {255, make_color(255, 255, 255, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemColors::ColorAt(c.index), c.color) << int(c.index);
    // The interface greys are in the map exactly.
    for (uint8 v : {96, 144, 216})
        EXPECT_EQ(SystemColors::ColorAt(SystemColors::IndexForColor(make_color(v, v, v))),
                  make_color(v, v, v));
}

TEST(SystemColorsTest, EveryOpaqueEntryIsDistinctAndFoundAgain)
{
    // Two entries of the same colour couldn't both be found at their own index, so the match also
    // proves them distinct. The loop ends at 254 because 255 is the transparent entry.
    for (int i = 0; i < 255; i++) {
        rgb_color c = SystemColors::ColorAt(uint8(i));
        EXPECT_EQ(c.alpha, 255);
        EXPECT_EQ(SystemColors::IndexForColor(c), i);
    }
    // Alpha plays no part in the search, and the transparent index is never an answer.
    EXPECT_EQ(SystemColors::IndexForColor(make_color(255, 255, 255, 0)), 215);
}

}  // namespace
