// The painter on a framebuffer of more than one pixel a point: shapes land
// on the pixels of their points (no gaps between neighbours, lines as wide
// as a point), text is rasterised at the device size instead of stretched,
// and measured widths stay in points.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/display/DisplayScale.h"
#include "platform/display/Framebuffer.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/Font.h"
#include "platform/interface/Painter.h"

using platform::Framebuffer;
using platform::Painter;
using platform::PixelRect;

namespace {

constexpr uint32 kWhite = 0xffffffff;
constexpr rgb_color kRedColor = {255, 0, 0, 255};
constexpr rgb_color kBlackColor = {0, 0, 0, 255};

// A white framebuffer of `width` x `height` points at `scale`.
Framebuffer Canvas(int32 width, int32 height, float scale)
{
    Framebuffer fb(platform::DeviceLength(width, scale), platform::DeviceLength(height, scale), kWhite);
    fb.SetScale(scale);
    return fb;
}

// `small` with every pixel made a `factor` x `factor` block.
Framebuffer Doubled(const Framebuffer& small, int32 factor)
{
    Framebuffer big(small.Width() * factor, small.Height() * factor);
    for (int32 y = 0; y < big.Height(); y++)
        for (int32 x = 0; x < big.Width(); x++)
            big.SetPixel(x, y, small.PixelAt(x / factor, y / factor));
    return big;
}

PixelRect Ink(const Framebuffer& fb)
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

std::string Show(const PixelRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

using Drawing = std::function<void(Painter&)>;

Framebuffer Draw(int32 width, int32 height, float scale, const Drawing& draw)
{
    Framebuffer fb = Canvas(width, height, scale);
    Painter painter(&fb);
    painter.SetHighColor(kRedColor);
    draw(painter);
    return fb;
}

TEST(PainterScale, ShapesCoverTheirPointsPixels)
{
    // Shapes made of whole points are exactly the scale-1 picture with each
    // pixel doubled; curved and slanted ones have finer edges but the same
    // extent, pixel for pixel.
    struct Case {
        const char* name;
        Drawing draw;
        bool exact;
    };
    const Case cases[] = {
        {"FillRect", [](Painter& p) { p.FillRect(BRect(2, 3, 9, 6)); }, true},
        {"FillRect at half points", [](Painter& p) { p.FillRect(BRect(1.5f, 2.4f, 8.5f, 6.6f)); }, true},
        {"StrokeRect", [](Painter& p) { p.StrokeRect(BRect(1, 1, 12, 9)); }, true},
        {"StrokeRect one point high", [](Painter& p) { p.StrokeRect(BRect(1, 4, 12, 4)); }, true},
        {"StrokeRect one point wide", [](Painter& p) { p.StrokeRect(BRect(3, 1, 3, 9)); }, true},
        {"StrokeLine across", [](Painter& p) { p.StrokeLine(BPoint(1, 2), BPoint(13, 2)); }, true},
        {"StrokeLine down", [](Painter& p) { p.StrokeLine(BPoint(4, 9), BPoint(4, 1)); }, true},
        {"StrokeLine slanted", [](Painter& p) { p.StrokeLine(BPoint(1, 1), BPoint(13, 8)); }, true},
        {"InvertRect", [](Painter& p) { p.InvertRect(BRect(0, 0, 5, 5)); }, true},
        {"origin and local clipping",
         [](Painter& p) {
             p.SetOrigin(BPoint(3, 2));
             p.ClipToLocalRect(BRect(0, 0, 4, 4));
             p.FillRect(BRect(-3, -3, 20, 20));
         },
         true},
        {"FillRoundRect", [](Painter& p) { p.FillRoundRect(BRect(1, 1, 12, 9), 3, 3); }, false},
        {"StrokeRoundRect", [](Painter& p) { p.StrokeRoundRect(BRect(1, 1, 12, 9), 3, 3); }, false},
        {"FillEllipse", [](Painter& p) { p.FillEllipse(BRect(2, 1, 12, 9)); }, false},
        {"StrokeEllipse", [](Painter& p) { p.StrokeEllipse(BRect(2, 1, 12, 9)); }, false},
        {"FillTriangle", [](Painter& p) { p.FillTriangle(BPoint(2, 1), BPoint(2, 9), BPoint(7, 5)); }, false},
    };
    for (const Case& c : cases) {
        Framebuffer one = Draw(15, 11, 1, c.draw);
        Framebuffer two = Draw(15, 11, 2, c.draw);
        Framebuffer doubled = Doubled(one, 2);
        ASSERT_EQ(two.Width(), 30) << c.name;
        if (c.exact) {
            EXPECT_TRUE(two == doubled) << c.name;
            continue;
        }
        PixelRect a = Ink(one), b = Ink(two);
        EXPECT_EQ(Show(b), Show(PixelRect{2 * a.left, 2 * a.top, 2 * a.right + 1, 2 * a.bottom + 1})) << c.name;
    }
}

TEST(PainterScale, OutlinesAreAPointWide)
{
    struct Case {
        float scale;
        int32 width;  // pixels of a one-point line
    };
    const Case cases[] = {{2, 2}, {3, 3}};
    for (const Case& c : cases) {
        Framebuffer fb = Draw(15, 11, c.scale, [](Painter& p) { p.StrokeEllipse(BRect(1, 1, 13, 9)); });
        // Across the middle row: the ring's left side, white, its right side.
        int32 y = platform::DeviceEdge(5, c.scale);
        int32 ink = 0;
        for (int32 x = 0; x < fb.Width() / 2; x++)
            ink += fb.PixelAt(x, y) != kWhite;
        EXPECT_EQ(ink, c.width) << "scale " << c.scale;
    }
}

TEST(PainterScale, NeighboursTouchWithoutGapOrOverlap)
{
    // Half-transparent strips one beside the other: a gap shows white, an
    // overlap blends twice and comes out darker.
    for (float scale : {1.0f, 1.5f, 2.0f, 2.5f, 3.0f}) {
        Framebuffer fb = Canvas(40, 4, scale);
        Painter painter(&fb);
        painter.SetDrawingMode(B_OP_ALPHA);
        painter.SetHighColor(rgb_color{0, 0, 0, 128});
        for (int32 left = 0; left < 40; left += 3)
            painter.FillRect(BRect(float(left), 0, float(left + 2), 3));
        uint32 first = fb.PixelAt(0, 0);
        EXPECT_NE(first, kWhite);
        for (int32 y = 0; y < fb.Height(); y++)
            for (int32 x = 0; x < fb.Width(); x++)
                ASSERT_EQ(fb.PixelAt(x, y), first) << "scale " << scale << " at " << x << "," << y;
    }
}

TEST(PainterScale, TextIsRasterisedAtTheDeviceSize)
{
    // One glyph at 12 points on a 2x framebuffer is the glyph of 24 pixels,
    // not the 12-pixel one made twice as big.
    for (const char* letter : {"g", "R", "山"}) {
        auto at = [&](float size, float scale, BPoint baseline) {
            return Draw(20, 20, scale, [&](Painter& p) {
                BFont font;
                font.SetSize(size);
                p.SetFont(font);
                p.SetHighColor(kBlackColor);
                p.DrawString(letter, baseline);
            });
        };
        Framebuffer sharp = at(12, 2, BPoint(3, 14));
        Framebuffer big = Draw(40, 40, 1, [&](Painter& p) {
            BFont font;
            font.SetSize(24);
            p.SetFont(font);
            p.SetHighColor(kBlackColor);
            p.DrawString(letter, BPoint(6, 28));
        });
        EXPECT_TRUE(sharp == big) << letter;
        EXPECT_FALSE(sharp == Doubled(at(12, 1, BPoint(3, 14)), 2)) << letter << " was stretched";
    }
}

TEST(PainterScale, LabelsKeepTheirWidthsInPoints)
{
    struct Case {
        const char* text;
        float width;
    };
    const Case cases[] = {{"First name", 64}, {"Yahoo Messenger", 104}};
    for (const Case& c : cases) {
        for (float scale : {1.0f, 2.0f}) {
            float advance = 0;
            Framebuffer fb = Draw(130, 20, scale, [&](Painter& p) {
                p.SetHighColor(kBlackColor);
                advance = p.DrawString(c.text, BPoint(4, 14));
            });
            EXPECT_EQ(advance, c.width) << c.text << " at scale " << scale;
            EXPECT_EQ(be_plain_font->StringWidth(c.text), c.width) << c.text;
            // The ink stays inside what was measured (a pixel of the last
            // letter's bearing aside), at either scale.
            PixelRect ink = Ink(fb);
            EXPECT_GE(ink.left, platform::DeviceEdge(4, scale)) << c.text << " at scale " << scale;
            EXPECT_LE(ink.right, platform::DeviceEdge(4 + int32(c.width), scale)) << c.text << " at scale " << scale;
            EXPECT_GT(ink.right, platform::DeviceEdge(4 + int32(c.width) - 4, scale)) << c.text << " at scale " << scale;
        }
    }
}

TEST(PainterScale, BitmapsAreStretchedToTheirPoints)
{
    BBitmap bitmap(BRect(0, 0, 1, 1), B_RGBA32);
    const uint32 pixels[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff000000u};
    bitmap.SetBits(pixels, sizeof pixels, 0, B_RGBA32);
    Framebuffer fb = Draw(6, 6, 2, [&](Painter& p) { p.DrawBitmap(&bitmap, BPoint(1, 2)); });
    EXPECT_EQ(Show(Ink(fb)), Show(PixelRect{2, 4, 5, 7}));
    EXPECT_EQ(fb.PixelAt(2, 4), pixels[0]);
    EXPECT_EQ(fb.PixelAt(3, 5), pixels[0]);
    EXPECT_EQ(fb.PixelAt(4, 4), pixels[1]);
    EXPECT_EQ(fb.PixelAt(2, 6), pixels[2]);
    EXPECT_EQ(fb.PixelAt(5, 7), pixels[3]);
}

}  // namespace
