/*
 * Draws with the painter into small in-memory framebuffers, where a point is one pixel, and
 * compares the resulting pixels with exact colours, bounding boxes, counts or text pictures. The
 * tests work from what differs from a white background, so the framebuffer is refilled between
 * cases while the painter keeps its colours, mode, origin and clipping until a case sets them
 * again. Shapes, clipping, drawing modes and bitmaps share one fixture family; text has its own,
 * wider canvas. The last test instead sends a finished framebuffer to a display window and waits
 * for it to be presented, and is skipped unless the environment asks for it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/Framebuffer.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Painter.h"
#include "platform/interface/SystemColors.h"

using platform::Framebuffer;
using platform::Painter;
using platform::PixelRect;

namespace {

// Pixels are 0xAARRGGBB, as the red pair below shows. This value is both the background and the
// test for "not drawn", so white drawn on white goes unnoticed by the helpers.
constexpr uint32 kWhite = 0xffffffff;
constexpr uint32 kRed = 0xffff0000;
constexpr rgb_color kRedColor = {255, 0, 0, 255};

// Googletest builds a fresh fixture for each test, so painter state never leaks from one test to
// the next; within a test it does carry over from case to case.
class PainterTest : public ::testing::Test {
protected:
    PainterTest() : fb(16, 12, kWhite), painter(&fb) { painter.SetHighColor(kRedColor); }

    // The framebuffer as rows of '#' (pixel differs from white) and '.'.
    std::string Art(int32 width = -1, int32 height = -1) const
    {
        // A negative size means the whole framebuffer. With a smaller crop, ink outside it does
        // not show in the picture.
        if (width < 0)
            width = fb.Width();
        if (height < 0)
            height = fb.Height();
        std::string s;
        for (int32 y = 0; y < height; y++) {
            for (int32 x = 0; x < width; x++)
                s += fb.PixelAt(x, y) == kWhite ? '.' : '#';
            s += '\n';
        }
        return s;
    }

    // Complements Ink(): a bounding box alone would also fit a hollow or ragged shape, while box
    // and count together prove a filled rectangle.
    int32 CountChanged() const
    {
        int32 n = 0;
        for (int32 y = 0; y < fb.Height(); y++)
            for (int32 x = 0; x < fb.Width(); x++)
                n += fb.PixelAt(x, y) != kWhite;
        return n;
    }

    // The smallest rectangle around every changed pixel.
    PixelRect Ink() const
    {
        // Starts inside out, so the first changed pixel sets all four edges. With no ink the
        // result stays at left 1 << 20 and right -1, which equals no real rectangle.
        PixelRect r{1 << 20, 1 << 20, -1, -1};
        for (int32 y = 0; y < fb.Height(); y++)
            for (int32 x = 0; x < fb.Width(); x++)
                if (fb.PixelAt(x, y) != kWhite) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x);
                    r.bottom = std::max(r.bottom, y);
                }
        return r;
    }

    // Declared before the painter because members are built in this order and the painter is given
    // this framebuffer's address.
    Framebuffer fb;
    Painter painter;
};

TEST_F(PainterTest, FillRectCoversBothEdgesAndRoundsHalvesUp)
{
    struct Case {
        BRect rect;
        // Inclusive on all four sides, so {3, 4, 3, 4} is a single pixel.
        PixelRect pixels;
    };
    // Coordinates round as floor(v + 0.5): 1.49 gives 1, 2.5 gives 3, 3.5 gives 4 and 4.4 gives 4.
    // A negative half also goes up, so -0.5 gives 0.
    const Case cases[] = {
        {BRect(0, 0, 9, 9), {0, 0, 9, 9}},
        {BRect(3, 4, 3, 4), {3, 4, 3, 4}},              // one pixel
        {BRect(1.49f, 2.5f, 3.5f, 4.4f), {1, 3, 4, 4}},  // nearest, halves up
        {BRect(-0.5f, -3, 1, 0.49f), {0, 0, 1, 0}},      // clipped by the framebuffer
        {BRect(10, 5, 40, 40), {10, 5, 15, 11}},
    };
    for (const Case& c : cases) {
        fb.Fill(kWhite);
        painter.FillRect(c.rect);
        PixelRect ink = Ink();
        EXPECT_EQ(ink, c.pixels) << c.rect.left << "," << c.rect.top << "," << c.rect.right << ","
                                 << c.rect.bottom;
        // The + 1 comes from inclusive edges: {1, 3, 4, 4} is 4 x 2 = 8 pixels.
        EXPECT_EQ(CountChanged(), (c.pixels.right - c.pixels.left + 1) * (c.pixels.bottom - c.pixels.top + 1));
    }
    fb.Fill(kWhite);
    painter.FillRect(BRect(5, 5, 4, 8));  // right < left: nothing
    EXPECT_EQ(CountChanged(), 0);
}

TEST_F(PainterTest, SolidPatternsAndExactColours)
{
    painter.SetLowColor(make_color(216, 216, 216));
    painter.FillRect(BRect(0, 0, 1, 0), B_SOLID_HIGH);
    painter.FillRect(BRect(2, 0, 3, 0), B_SOLID_LOW);
    // Changing the high colour affects later drawing only; pixel 1, filled before, must still read
    // red. 145 is 0x91 and 216 is 0xd8, so the colours have to arrive without any rounding.
    painter.SetHighColor(make_color(145, 145, 145));
    painter.FillRect(BRect(4, 0, 4, 0));
    EXPECT_EQ(fb.PixelAt(1, 0), kRed);
    EXPECT_EQ(fb.PixelAt(2, 0), 0xffd8d8d8u);
    EXPECT_EQ(fb.PixelAt(4, 0), 0xff919191u);
    EXPECT_EQ(fb.PixelAt(5, 0), kWhite);
}

TEST_F(PainterTest, OriginAndClipping)
{
    painter.SetOrigin(BPoint(4, 2));
    painter.ClipToLocalRect(BRect(0, 0, 3, 3));  // framebuffer 4..7, 2..5
    painter.FillRect(BRect(-10, -10, 100, 100));
    EXPECT_EQ(Ink(), (PixelRect{4, 2, 7, 5}));
    EXPECT_EQ(CountChanged(), 16);

    // A region of two rectangles: only their union is drawn.
    fb.Fill(kWhite);
    painter.SetOrigin(BPoint(0, 0));
    // Replaces the earlier clip instead of narrowing it, since these rectangles lie outside 4..7,
    // 2..5. The second one reaches past the 16 x 12 framebuffer, which leaves columns 14..15 and
    // rows 10..11, four pixels.
    painter.SetClipping({{0, 0, 1, 1}, {14, 10, 20, 20}});
    painter.FillRect(BRect(0, 0, 15, 11));
    EXPECT_EQ(CountChanged(), 4 + 4);
    EXPECT_EQ(fb.PixelAt(15, 11), kRed);
    EXPECT_EQ(fb.PixelAt(2, 2), kWhite);

    // Nothing is drawn once the region is empty.
    fb.Fill(kWhite);
    // Unlike SetClipping this intersects with the current region. The rectangle touches neither of
    // the two above, so nothing is left.
    painter.ClipToRect({5, 5, 6, 6});
    EXPECT_TRUE(painter.IsClippedOut());
    painter.FillRect(BRect(0, 0, 15, 11));
    painter.StrokeLine(BPoint(0, 0), BPoint(15, 11));
    painter.DrawString("Group", BPoint(0, 10));
    EXPECT_EQ(CountChanged(), 0);
}

TEST_F(PainterTest, OverlappingClipRectsBlendOnce)
{
    // The first two rectangles share 3..5 in both directions, nine pixels, and the third repeats
    // the first.
    painter.SetClipping({{0, 0, 5, 5}, {3, 3, 8, 8}, {0, 0, 5, 5}});
    int32 area = 0;
    for (const PixelRect& r : painter.Clipping())
        area += (r.right - r.left + 1) * (r.bottom - r.top + 1);
    // The areas add up to the union, 63, only if the painter keeps its clip rectangles disjoint.
    // Any overlap left in the list would be counted twice here and blended twice below.
    EXPECT_EQ(area, 36 + 36 - 9);

    fb.Fill(0xff000000);
    painter.SetDrawingMode(B_OP_ALPHA);
    painter.SetHighColor(make_color(255, 255, 255, 128));
    painter.FillRect(BRect(0, 0, 15, 11));
    EXPECT_EQ(fb.PixelAt(4, 4), fb.PixelAt(0, 0));  // overlap blended once
    // White at alpha 128 over black gives 128, 0x80. A second blend would lift it to about 0xc0.
    EXPECT_EQ(fb.PixelAt(0, 0), 0xff808080u);
}

TEST_F(PainterTest, DrawingModes)
{
    struct Case {
        drawing_mode mode;
        pattern pat;
        rgb_color high;
        uint32 onHigh;  // result where the pattern is high (pixel 0, 0)
        uint32 onLow;   // result where it is low (pixel 1, 0)
    };
    const rgb_color halfBlue = make_color(0, 0, 255, 128);
    // The mixed pattern alternates high and low pixels. Copy writes both colours and stores alpha
    // as it is, so half blue lands as 0x800000ff; over leaves low pixels alone, even when the
    // whole pattern is low; alpha blends, so white's red and green drop to 255 * 127 / 255 = 127,
    // 0x7f, and the result stays opaque.
    const Case cases[] = {
        {B_OP_COPY, B_MIXED_COLORS, kRedColor, kRed, 0xff00ff00u},
        {B_OP_OVER, B_MIXED_COLORS, kRedColor, kRed, kWhite},
        {B_OP_OVER, B_SOLID_LOW, kRedColor, kWhite, kWhite},
        {B_OP_COPY, B_SOLID_HIGH, halfBlue, 0x800000ffu, 0x800000ffu},
        {B_OP_ALPHA, B_SOLID_HIGH, halfBlue, 0xff7f7fffu, 0xff7f7fffu},
    };
    for (const Case& c : cases) {
        fb.Fill(kWhite);
        painter.SetDrawingMode(c.mode);
        painter.SetHighColor(c.high);
        painter.SetLowColor(make_color(0, 255, 0));
        // Two neighbouring pixels are enough to meet both halves of the pattern.
        painter.FillRect(BRect(0, 0, 1, 0), c.pat);
        EXPECT_EQ(fb.PixelAt(0, 0), c.onHigh) << "mode " << c.mode;
        EXPECT_EQ(fb.PixelAt(1, 0), c.onLow) << "mode " << c.mode;
    }
}

TEST_F(PainterTest, StrokeLineIncludesBothEnds)
{
    struct Case {
        BPoint a, b;
    };
    // Covers both directions of the same diagonal, shallow and steep slopes, straight lines and a
    // line of one point.
    const Case cases[] = {
        {{0, 0}, {15, 11}}, {{15, 11}, {0, 0}}, {{2, 9}, {13, 1}}, {{7, 0}, {7, 11}},
        {{12, 3}, {1, 3}},  {{4, 4}, {4, 4}},   {{0, 11}, {3, 0}}, {{5, 2}, {6, 10}},
    };
    for (const Case& c : cases) {
        fb.Fill(kWhite);
        painter.StrokeLine(c.a, c.b);
        EXPECT_EQ(fb.PixelAt(int32(c.a.x), int32(c.a.y)), kRed);
        EXPECT_EQ(fb.PixelAt(int32(c.b.x), int32(c.b.y)), kRed);
        // One pixel is drawn for each step along the longer axis, plus the starting one: (2, 9) to
        // (13, 1) has max(11, 8) = 11 steps and so 12 pixels. More would mean doubled corners,
        // fewer would mean gaps.
        int32 steps = std::max(std::abs(int32(c.a.x - c.b.x)), std::abs(int32(c.a.y - c.b.y)));
        EXPECT_EQ(CountChanged(), steps + 1) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
    }
    // A line leaving the framebuffer draws its visible part.
    fb.Fill(kWhite);
    painter.StrokeLine(BPoint(-5, 3), BPoint(100, 3));
    EXPECT_EQ(CountChanged(), 16);
}

TEST_F(PainterTest, StrokeRectIsTheOutline)
{
    painter.StrokeRect(BRect(1, 1, 5, 4));
    // The crop is one column and one row larger than the outline, so a stroke that spilled over
    // its right or bottom edge would show.
    EXPECT_EQ(Art(7, 6),
              ".......\n"
              ".#####.\n"
              ".#...#.\n"
              ".#...#.\n"
              ".#####.\n"
              ".......\n");
}

TEST_F(PainterTest, RoundRectsAndEllipses)
{
    // A pixel is inside when its centre is: with radius 3 the corner ellipse
    // leaves out only the corner pixel.
    painter.FillRoundRect(BRect(0, 0, 9, 5), 3, 3);
    // The corner centre is (3, 3). Pixel (0, 0) has its centre 2.5 away on both axes, and 12.5 is
    // more than 3 * 3 = 9; for pixel (1, 0) it is 2.25 + 6.25 = 8.5, which is inside.
    EXPECT_EQ(Art(10, 6),
              ".########.\n"
              "##########\n"
              "##########\n"
              "##########\n"
              "##########\n"
              ".########.\n");

    fb.Fill(kWhite);
    // The vertical radius is half the height of 8, so the upper and lower arcs meet halfway down
    // the sides; across the top only columns 5 and 6 lie between the arcs.
    painter.StrokeRoundRect(BRect(0, 0, 11, 7), 5, 4);
    EXPECT_EQ(Art(12, 8),
              "...######...\n"
              ".##......##.\n"
              "#..........#\n"
              "#..........#\n"
              "#..........#\n"
              "#..........#\n"
              ".##......##.\n"
              "...######...\n");

    fb.Fill(kWhite);
    // Inclusive edges make this 8 pixels wide, hence radius 4 about (4, 4). In the top row the
    // centre of column 1 gives 6.25 + 12.25 = 18.5, over 16, while column 2 gives 14.5 and is
    // drawn.
    painter.FillEllipse(BRect(0, 0, 7, 7));
    EXPECT_EQ(Art(8, 8),
              "..####..\n"
              ".######.\n"
              "########\n"
              "########\n"
              "########\n"
              "########\n"
              ".######.\n"
              "..####..\n");

    // Radius zero is a plain rectangle; huge radii clamp to an ellipse.
    fb.Fill(kWhite);
    painter.FillRoundRect(BRect(0, 0, 3, 3), 0, 0);
    EXPECT_EQ(CountChanged(), 16);
    fb.Fill(kWhite);
    // The radii can be at most half of each side, 4 here, which makes the four corners one circle.
    painter.FillRoundRect(BRect(0, 0, 7, 7), 50, 50);
    std::string clamped = Art(8, 8);
    fb.Fill(kWhite);
    painter.FillEllipse(BRect(0, 0, 7, 7));
    EXPECT_EQ(Art(8, 8), clamped);
}

TEST_F(PainterTest, FillTriangleIncludesVertices)
{
    // The slanted edge falls 3 rows over 6 columns, so row y ends at column 6 - 2y: 6, 4, 2 and
    // then the vertex at 0. Pixels on the edge itself belong to the triangle.
    painter.FillTriangle(BPoint(0, 0), BPoint(6, 0), BPoint(0, 3));
    EXPECT_EQ(Art(8, 5),
              "#######.\n"
              "#####...\n"
              "###.....\n"
              "#.......\n"
              "........\n");
}

TEST_F(PainterTest, InvertRectFlipsColourKeepsAlpha)
{
    // Each colour byte becomes 255 minus itself, 0x10 to 0xef. The half-transparent alpha is
    // chosen so that inverting it by mistake would show, as 0x7f.
    fb.SetPixel(0, 0, 0x80102030u);
    painter.InvertRect(BRect(0, 0, 0, 0));
    EXPECT_EQ(fb.PixelAt(0, 0), 0x80efdfcfu);
}

// Adds a 3 x 2 palette bitmap with transparent pixels in both rows. The expected pixels of the
// tests using it follow this layout, so a change to the icon changes them too.
class PainterBitmapTest : public PainterTest {
protected:
    PainterBitmapTest() : icon(BRect(0, 0, 2, 1), B_CMAP8)
    {
        // Row 0: black, transparent, white; row 1: transparent, a grey, black.
        const uint8 data[] = {0, B_TRANSPARENT_MAGIC_CMAP8, 215, 0, 0, 0, 0, 0,
                              B_TRANSPARENT_MAGIC_CMAP8, 216, 0, 0};
        // Rows are padded to four bytes: pack the pixels at the row starts.
        uint8 bits[8] = {data[0], data[1], data[2], 0, data[8], data[9], data[10], 0};
        // Two padded rows of four bytes make the length 8, the size of `bits`. A larger icon needs
        // a larger array, or the copy would read past its end.
        icon.SetBits(bits, icon.BitsLength(), 0, B_CMAP8);
        // Blue appears neither in the icon nor in the background, so a pixel filled with the low
        // colour is unmistakable.
        painter.SetLowColor(make_color(0, 0, 255));
    }
    BBitmap icon;
};

TEST_F(PainterBitmapTest, Cmap8TransparentIndexPerMode)
{
    const uint32 grey = platform::SystemColors::PixelAt(216);
    struct Case {
        drawing_mode mode;
        uint32 transparentPixel;
    };
    // Over and alpha skip the transparent index and keep the background; copy has to write
    // something and uses the low colour.
    const Case cases[] = {
        {B_OP_OVER, kWhite},
        {B_OP_ALPHA, kWhite},
        {B_OP_COPY, 0xff0000ffu},  // the low colour
    };
    for (const Case& c : cases) {
        fb.Fill(kWhite);
        painter.SetDrawingMode(c.mode);
        painter.DrawBitmap(&icon, BPoint(2, 3));
        EXPECT_EQ(fb.PixelAt(2, 3), 0xff000000u) << c.mode;
        EXPECT_EQ(fb.PixelAt(3, 3), c.transparentPixel) << c.mode;
        EXPECT_EQ(fb.PixelAt(4, 3), 0xffffffffu) << c.mode;
        EXPECT_EQ(fb.PixelAt(2, 4), c.transparentPixel) << c.mode;
        EXPECT_EQ(fb.PixelAt(3, 4), grey) << c.mode;
        EXPECT_EQ(fb.PixelAt(5, 3), kWhite) << c.mode;  // nothing beyond the bitmap
    }
}

TEST_F(PainterBitmapTest, ScaledIntoDestination)
{
    painter.SetDrawingMode(B_OP_OVER);
    // Green instead of white, so that the icon's white pixel can be told from places left
    // untouched.
    fb.Fill(0xff00ff00u);
    // Source 3 x 2 goes into 6 x 4 pixels, so destination (x, y) shows icon pixel (x / 2, y / 2):
    // (3, 2) shows (1, 1), the grey one.
    painter.DrawBitmap(&icon, icon.Bounds(), BRect(0, 0, 5, 3));  // twice the size
    const uint32 grey = platform::SystemColors::PixelAt(216);
    const uint32 expected[4][6] = {
        {0xff000000u, 0xff000000u, 0xff00ff00u, 0xff00ff00u, kWhite, kWhite},
        {0xff000000u, 0xff000000u, 0xff00ff00u, 0xff00ff00u, kWhite, kWhite},
        {0xff00ff00u, 0xff00ff00u, grey, grey, 0xff000000u, 0xff000000u},
        {0xff00ff00u, 0xff00ff00u, grey, grey, 0xff000000u, 0xff000000u},
    };
    for (int32 y = 0; y < 4; y++)
        for (int32 x = 0; x < 6; x++)
            EXPECT_EQ(fb.PixelAt(x, y), expected[y][x]) << x << "," << y;
    EXPECT_EQ(fb.PixelAt(6, 0), 0xff00ff00u);
}

TEST_F(PainterTest, Rgba32BitmapBlendsByAlpha)
{
    BBitmap bitmap(BRect(0, 0, 2, 0), B_RGBA32);
    // Opaque, half transparent and fully transparent, in a single row of 12 bytes.
    const uint32 pixels[3] = {0xffff0000u, 0x800000ffu, 0x00000000u};
    bitmap.SetBits(pixels, sizeof pixels, 0, B_RGBA32);
    struct Case {
        drawing_mode mode;
        uint32 p0, p1, p2;
    };
    // Copy stores all three values unchanged, alpha included. Over leaves the fully transparent
    // pixel alone but still writes half blue unblended; only alpha mixes it with the white below.
    const Case cases[] = {
        {B_OP_COPY, 0xffff0000u, 0x800000ffu, 0x00000000u},
        {B_OP_OVER, 0xffff0000u, 0x800000ffu, kWhite},
        {B_OP_ALPHA, 0xffff0000u, 0xff7f7fffu, kWhite},
    };
    for (const Case& c : cases) {
        fb.Fill(kWhite);
        painter.SetDrawingMode(c.mode);
        painter.DrawBitmap(&bitmap, BPoint(0, 0));
        EXPECT_EQ(fb.PixelAt(0, 0), c.p0) << c.mode;
        EXPECT_EQ(fb.PixelAt(1, 0), c.p1) << c.mode;
        EXPECT_EQ(fb.PixelAt(2, 0), c.p2) << c.mode;
    }
}

// A canvas wide enough for whole labels. No colour is set, so tests that look for ink without
// setting one rely on the painter's default high colour not being white.
class PainterTextTest : public ::testing::Test {
protected:
    PainterTextTest() : fb(200, 30, kWhite), painter(&fb) {}

    PixelRect Ink() const
    {
        PixelRect r{1 << 20, 1 << 20, -1, -1};
        for (int32 y = 0; y < fb.Height(); y++)
            for (int32 x = 0; x < fb.Width(); x++)
                if (fb.PixelAt(x, y) != kWhite) {
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                    r.right = std::max(r.right, x);
                    r.bottom = std::max(r.bottom, y);
                }
        return r;
    }

    Framebuffer fb;
    Painter painter;
};

TEST_F(PainterTextTest, AdvanceEqualsStringWidthAndInkSitsOnTheBaseline)
{
    const char* texts[] = {"First name", "Cell Phone", "Yahoo Messenger", "search for", "Group"};
    for (const char* text : texts) {
        fb.Fill(kWhite);
        float advance = painter.DrawString(text, BPoint(10, 20));
        // Exact equality of floats is intended: drawing and measuring must add up the same
        // advances, and a painter without a font set must use the plain font.
        EXPECT_EQ(advance, be_plain_font->StringWidth(text)) << text;
        // With the baseline at row 20, ink may reach from row 8 down to row 22.
        PixelRect ink = Ink();
        EXPECT_GE(ink.left, 10) << text;
        EXPECT_LE(ink.right, 10 + int32(advance)) << text;
        EXPECT_GE(ink.top, 20 - 12) << text;     // ascent
        EXPECT_LE(ink.bottom, 20 + 3 - 1) << text; // descent
    }
    // The same text with the origin moved lands moved.
    fb.Fill(kWhite);
    painter.DrawString("Group", BPoint(10, 20));
    PixelRect before = Ink();
    fb.Fill(kWhite);
    painter.SetOrigin(BPoint(30, 2));
    painter.DrawString("Group", BPoint(10, 20));
    PixelRect after = Ink();
    // Compares two drawings of the same text, so it holds for any glyph shapes; the offset is
    // whole points, which keeps the rasterised letters identical.
    EXPECT_EQ(after.left, before.left + 30);
    EXPECT_EQ(after.top, before.top + 2);
}

TEST_F(PainterTextTest, TextIsAntialiasedAndClipped)
{
    painter.SetHighColor(make_color(0, 0, 0));
    painter.DrawString("Yahoo Messenger", BPoint(2, 20));
    bool partial = false, solid = false;
    for (int32 y = 0; y < fb.Height(); y++)
        for (int32 x = 0; x < fb.Width(); x++) {
            uint32 p = fb.PixelAt(x, y);
            // Full coverage gives the exact text colour; a value between it and white comes from a
            // partly covered edge pixel. Antialiased text must have both.
            solid |= p == 0xff000000u;
            partial |= p != kWhite && p != 0xff000000u;
        }
    EXPECT_TRUE(solid);
    EXPECT_TRUE(partial);

    fb.Fill(kWhite);
    // The right edge is inclusive, so column 20 may still have ink. It falls well inside the
    // label, which starts at 2.
    painter.ClipToRect({0, 0, 20, 29});
    painter.DrawString("Yahoo Messenger", BPoint(2, 20));
    EXPECT_LE(Ink().right, 20);
}

TEST_F(PainterTextTest, InvalidUtf8DrawsReplacementGlyphs)
{
    // Three kinds of damage: 0xff, which never occurs in UTF-8; a lead byte 0xc3 followed by "("
    // instead of a continuation byte; and a three-byte sequence cut off by the end of the text.
    const char bad[] = "a\xff\xc3(\xe2\x82";
    float advance = painter.DrawString(bad, BPoint(2, 20));
    EXPECT_EQ(advance, be_plain_font->StringWidth(bad));
    EXPECT_GT(Ink().right, 2);
    // An explicit length stops inside the text, even in the middle of a sequence.
    EXPECT_EQ(painter.DrawString("\xc3\xa9", 1, BPoint(2, 20)), be_plain_font->StringWidth("\xff"));
}

}  // namespace

// The painter's output on a real (virtual) screen, for a look by eye: runs
// only with RW_TEST_DISPLAY=1 and a reachable DISPLAY.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/display/Display.h"

// SDL leaves libdbus's connection buffer allocated after SDL_Quit; that is
// the system library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its plain C name, so it needs extern "C" and must stay
    // outside the unnamed namespace. Leaks with a matching name in their allocation stack are left
    // out of the report.
    return "leak:libdbus-1.so\n";
}

namespace {

TEST(PainterScreenTest, DrawsOnTheScreen)
{
    const char* want = std::getenv("RW_TEST_DISPLAY");
    // The null check comes first because strcmp may not be given a null pointer. This only sees
    // that DISPLAY is set; whether it can be reached shows when the display is opened.
    if (!want || std::strcmp(want, "1") != 0 || !std::getenv("DISPLAY"))
        GTEST_SKIP() << "set RW_TEST_DISPLAY=1 with a reachable DISPLAY";
    std::string error;
    auto display = platform::Display::Open(platform::Display::Mode::Screen, &error);
    ASSERT_TRUE(display) << error;
    platform::WindowParams params;
    // Edges are inclusive: 20..339 and 20..219 are 320 x 200, the size of the framebuffer
    // presented below.
    params.frame = BRect(20, 20, 339, 219);
    params.title = "Painter";
    ASSERT_EQ(display->CreateWindow(1, params), B_OK);
    display->ShowWindow(1);

    Framebuffer fb(320, 200, 0xffd8d8d8u);
    Painter p(&fb);
    const char* labels[] = {"First name", "Cell Phone", "Yahoo Messenger", "search for", "Group"};
    float y = 20;
    for (const char* label : labels) {
        p.SetHighColor(make_color(0, 0, 0));
        float w = p.DrawString(label, BPoint(10, y));
        p.SetHighColor(make_color(255, 0, 0));
        // The - 1 turns a width into an inclusive end: an advance of 64 from 10 underlines columns
        // 10 to 73.
        p.StrokeLine(BPoint(10, y + 1), BPoint(10 + w - 1, y + 1));  // the advance, under the text
        y += 16;
    }
    p.SetFont(*be_bold_font);
    p.SetHighColor(make_color(0, 0, 128));
    // After five labels 16 apart y is 100, so this baseline is at 104. The text mixes valid
    // two-byte characters with one invalid byte, to show the replacement glyph in bold.
    p.DrawString("Bold \xc3\xa9t\xc3\xa9 \xff", BPoint(10, y + 4));
    p.SetHighColor(make_color(145, 145, 145));
    // Equal left and right edges give a line one pixel wide; the white bar of two pixels begins in
    // the very next column.
    p.FillRect(BRect(200, 10, 200, 190));
    p.SetHighColor(make_color(255, 255, 255));
    p.FillRect(BRect(201, 10, 202, 190));
    p.SetHighColor(make_color(96, 96, 96));
    p.FillRect(BRect(206, 10, 206, 190));
    p.SetHighColor(make_color(40, 120, 200));
    p.FillRoundRect(BRect(220, 20, 300, 60), 6, 6);
    p.SetHighColor(make_color(0, 0, 0));
    p.StrokeRoundRect(BRect(220, 70, 300, 110), 6, 6);
    p.FillEllipse(BRect(220, 120, 260, 160));
    display->Present(1, fb, {BRect(0, 0, 319, 199)});

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls until the first presentation is counted, for at most five seconds, on a clock that
    // changes to the system time cannot move. On a timeout the loop just ends and the check below
    // reports the failure.
    while (display->PresentedCount(1) < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_EQ(display->PresentedCount(1), 1u);
    // Text that is not a number becomes 0 in atoi, which means no wait.
    if (const char* hold = std::getenv("RW_TEST_DISPLAY_HOLD_MS"))  // time for a screenshot by hand
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(hold)));
}

}  // namespace
