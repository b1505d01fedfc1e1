/*
 * Draws shapes, text and bitmaps into the framebuffer's 32-bit pixels. Coordinates get the origin
 * added, are rounded to whole points and scaled to device pixels; filled shapes then become one
 * horizontal span a row, which FillSpan cuts against the clip list and WriteColor combines with
 * the pixel by drawing mode. Text, bitmaps and inversion walk the clip rectangles themselves.
 * Those rectangles are in device pixels and kept disjoint, so blending or inverting reaches a
 * pixel once per call; an empty list draws nothing. Pixel rectangles and spans include both end
 * coordinates.
 */
#include "platform/interface/Painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/display/DisplayScale.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/FontEngine.h"
#include "platform/interface/SystemColors.h"

namespace platform {

namespace {

// The framebuffer's pixel layout, alpha in the top byte and blue in the lowest: (80, 80, 80, 255)
// becomes 0xff505050.
inline uint32 Pack(rgb_color c)
{
    return (uint32(c.alpha) << 24) | (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
}

// Adding 127 rounds to nearest instead of down. The ends are exact: a = 255 gives s and a = 0
// gives d.
inline uint32 Mix(uint32 s, uint32 d, uint32 a)
{
    return (s * a + d * (255 - a) + 127) / 255;
}

// Source (r, g, b) over the pixel at *dst with coverage/alpha a (0..255).
inline void Blend(uint32* dst, uint32 r, uint32 g, uint32 b, uint32 a)
{
    if (a == 0)
        return;
    uint32 d = *dst;
    if (a == 255) {
        *dst = 0xff000000u | (r << 16) | (g << 8) | b;
        return;
    }
    uint32 da = d >> 24;
    // An opaque destination stays opaque, since a + (255 - a) is 255; a fully transparent one
    // takes the alpha a.
    uint32 outA = a + (da * (255 - a) + 127) / 255;
    *dst = (outA << 24) | (Mix(r, (d >> 16) & 0xff, a) << 16) | (Mix(g, (d >> 8) & 0xff, a) << 8) |
           Mix(b, d & 0xff, a);
}

// The pattern is anchored to the framebuffer, not to the shape, so neighbouring fills join without
// a seam. The top bit is the leftmost pixel: x = 10 is column 2 and reads bit 5.
inline bool PatternBit(const pattern& p, int32 x, int32 y)
{
    return (p.data[y & 7] >> (7 - (x & 7))) & 1;
}

inline bool IsSolid(const pattern& p, uint8 value)
{
    for (uint8 row : p.data)
        if (row != value)
            return false;
    return true;
}

// Rectangles that don't meet give one whose edges are crossed, so callers test IsValid before
// using the result.
PixelRect Intersect(PixelRect a, PixelRect b)
{
    return PixelRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
}

// The parts of `a` outside `e`, appended to `out`.
void Subtract(PixelRect a, PixelRect e, std::vector<PixelRect>& out)
{
    PixelRect i = Intersect(a, e);
    if (!i.IsValid()) {
        out.push_back(a);
        return;
    }
    // Full-width strips above and below, then the sides at the height of the overlap, so the
    // pieces never overlap each other. Cutting (3, 3, 5, 5) out of (0, 0, 9, 9) gives rows 0 to 2,
    // rows 6 to 9, and columns 0 to 2 and 6 to 9 of rows 3 to 5: 91 of 100 pixels.
    if (a.top < i.top)
        out.push_back(PixelRect{a.left, a.top, a.right, i.top - 1});
    if (i.bottom < a.bottom)
        out.push_back(PixelRect{a.left, i.bottom + 1, a.right, a.bottom});
    if (a.left < i.left)
        out.push_back(PixelRect{a.left, i.top, i.left - 1, i.bottom});
    if (i.right < a.right)
        out.push_back(PixelRect{i.right + 1, i.top, a.right, i.bottom});
}

}  // namespace

// A null framebuffer is accepted: the scale is then 1 and the clip list stays empty, so drawing
// has no effect, while DrawString still returns its advance.
Painter::Painter(Framebuffer* framebuffer)
    : fTarget(framebuffer), fScale(framebuffer ? framebuffer->Scale() : 1.0f)
{
    fState.high = make_color(0, 0, 0);
    fState.low = make_color(255, 255, 255);
    fState.mode = B_OP_COPY;
    fState.font = *be_plain_font;
    ResetClipping();
}

// The first test is written as a negation so that NaN, which fails every comparison, is caught
// there. The limits also keep the conversion to int32 within range.
int32 Painter::Round(float v) const
{
    // Out-of-range and NaN coordinates end up far outside any framebuffer.
    if (!(v > -1e8f))
        return -100000000;
    if (!(v < 1e8f))
        return 100000000;
    // Halves go up for negative values too (2.5 to 3, -2.5 to -2), so a shape keeps its size when
    // it is moved by whole points across zero.
    return int32(std::floor(v + 0.5f));
}

int32 Painter::Device(int32 point) const
{
    return DeviceEdge(point, fScale);
}

// A point ends one pixel before the next one begins. Taking both edges from Device, instead of
// adding a fixed width, leaves no gaps or overlaps when the scale is fractional.
PixelRect Painter::PointPixels(int32 x, int32 y) const
{
    return PixelRect{Device(x), Device(y), Device(x + 1) - 1, Device(y + 1) - 1};
}

// Truncated, but never below one pixel: scale 1.5 gives 1 and scale 2 gives 2.
int32 Painter::LineWidth() const
{
    return std::max(1, int32(fScale));
}

// The origin is added before rounding, so a fractional origin and a fractional edge are rounded
// once, together.
PixelRect Painter::ToPixels(BRect r) const
{
    return DeviceRect(BRect(r.left + fState.origin.x, r.top + fState.origin.y, r.right + fState.origin.x,
                            r.bottom + fState.origin.y));
}

PixelRect Painter::DeviceRect(BRect r) const
{
    PixelRect p{Round(r.left), Round(r.top), Round(r.right), Round(r.bottom)};
    if (fScale == 1.0f)
        return p;
    // The last point's far edge: a rectangle of one point is `scale` pixels.
    return PixelRect{Device(p.left), Device(p.top), Device(p.right + 1) - 1, Device(p.bottom + 1) - 1};
}

void Painter::ResetClipping()
{
    fState.clip.clear();
    if (fTarget && !fTarget->IsEmpty())
        fState.clip.push_back(PixelRect{0, 0, fTarget->Width() - 1, fTarget->Height() - 1});
}

// Builds a disjoint list by cutting each new rectangle by those already accepted. With (0, 0, 9,
// 9) first, (5, 0, 14, 9) adds just (10, 0, 14, 9). An overlap left in place would blend its
// pixels twice in B_OP_ALPHA and undo itself in InvertRect. Passing no rectangles clips everything
// away.
void Painter::SetClipping(const std::vector<PixelRect>& rects)
{
    fState.clip.clear();
    if (!fTarget || fTarget->IsEmpty())
        return;
    PixelRect bounds{0, 0, fTarget->Width() - 1, fTarget->Height() - 1};
    std::vector<PixelRect> pieces, next;
    for (const PixelRect& r : rects) {
        PixelRect c = Intersect(r, bounds);
        if (!c.IsValid())
            continue;
        pieces.assign(1, c);
        for (const PixelRect& e : fState.clip) {
            next.clear();
            for (const PixelRect& p : pieces)
                Subtract(p, e, next);
            pieces.swap(next);
            if (pieces.empty())
                break;
        }
        // Added after the loop, because inserting while the clip list is being walked would
        // invalidate the iteration.
        fState.clip.insert(fState.clip.end(), pieces.begin(), pieces.end());
    }
}

// Can only narrow the clipping. Intersections of disjoint rectangles are disjoint, so no further
// cutting is needed.
void Painter::ClipToRect(PixelRect rect)
{
    std::vector<PixelRect> result;
    for (const PixelRect& c : fState.clip) {
        PixelRect i = Intersect(c, rect);
        if (i.IsValid())
            result.push_back(i);
    }
    fState.clip.swap(result);
}

void Painter::ClipToLocalRect(BRect rect)
{
    ClipToRect(ToPixels(rect));
}

bool Painter::InClip(int32 x, int32 y) const
{
    for (const PixelRect& c : fState.clip)
        if (x >= c.left && x <= c.right && y >= c.top && y <= c.bottom)
            return true;
    return false;
}

// B_OP_OVER leaves the pixel alone where the pattern selects the low colour. B_OP_ALPHA blends
// either colour with that colour's own alpha, and modes without a case of their own act as
// B_OP_COPY.
void Painter::WriteColor(uint32* dst, rgb_color color, bool isLow)
{
    switch (fState.mode) {
    case B_OP_OVER:
        if (isLow)
            return;
        *dst = Pack(color);
        return;
    case B_OP_ALPHA:
        Blend(dst, color.red, color.green, color.blue, color.alpha);
        return;
    case B_OP_COPY:
    default:
        *dst = Pack(color);
        return;
    }
}

void Painter::PlotPattern(int32 x, int32 y, const pattern& p)
{
    if (!InClip(x, y))
        return;
    bool high = PatternBit(p, x, y);
    WriteColor(fTarget->Row(y) + x, high ? fState.high : fState.low, !high);
}

void Painter::FillSpan(int32 y, int32 x0, int32 x1, const pattern& p)
{
    if (x0 > x1)
        return;
    bool solidHigh = IsSolid(p, 0xff);
    bool solidLow = IsSolid(p, 0x00);
    // A pattern of low bits alone changes nothing in this mode. Returning here also means that the
    // quick fill below never writes the low colour in B_OP_OVER.
    if (solidLow && fState.mode == B_OP_OVER)
        return;
    for (const PixelRect& c : fState.clip) {
        if (y < c.top || y > c.bottom)
            continue;
        int32 a = std::max(x0, c.left);
        int32 b = std::min(x1, c.right);
        if (a > b)
            continue;
        uint32* row = fTarget->Row(y);
        // One colour and no blending: the run can be stored without reading the destination or
        // testing pattern bits. Blending depends on each pixel below, so it takes the loop.
        if ((solidHigh || solidLow) && fState.mode != B_OP_ALPHA) {
            std::fill(row + a, row + b + 1, Pack(solidHigh ? fState.high : fState.low));
            continue;
        }
        for (int32 x = a; x <= b; x++) {
            bool high = PatternBit(p, x, y);
            WriteColor(row + x, high ? fState.high : fState.low, !high);
        }
    }
}

// `rowSpan` gets a framebuffer row and returns its first and last pixel; x0 > x1 marks an empty
// row. Rows are limited to the framebuffer first, so a shape of enormous height costs no more than
// the visible rows.
template <typename RowSpan>
void Painter::FillRows(int32 top, int32 bottom, RowSpan rowSpan, const pattern& p)
{
    if (!fTarget || fState.clip.empty())
        return;
    top = std::max<int32>(top, 0);
    bottom = std::min<int32>(bottom, fTarget->Height() - 1);
    for (int32 y = top; y <= bottom; y++) {
        Span s = rowSpan(y);
        FillSpan(y, s.x0, s.x1, p);
    }
}

template <typename RowSpan>
void Painter::OutlineRows(int32 top, int32 bottom, RowSpan rowSpan, const pattern& p, int32 thickness)
{
    // A pixel of the filled shape belongs to the outline when a pixel within
    // `thickness` steps left, right, up or down lies outside the shape: a
    // closed line that many pixels wide.
    if (!fTarget || fState.clip.empty())
        return;
    // Only the rows walked are limited. `top` and `bottom` remain the shape's real edges, so a
    // shape cut off by the framebuffer gets no false outline along the cut.
    int32 from = std::max<int32>(top, 0);
    int32 to = std::min<int32>(bottom, fTarget->Height() - 1);
    for (int32 y = from; y <= to; y++) {
        Span s = rowSpan(y);
        if (s.x0 > s.x1)
            continue;
        // Starts empty, so rows within `thickness` of the shape's top or bottom are drawn across
        // their full width.
        Span inner{1, 0};
        if (y - thickness >= top && y + thickness <= bottom) {
            inner.x0 = s.x0 + thickness;
            inner.x1 = s.x1 - thickness;
            // The interior must also lie inside the rows above and below, which keeps flat curves
            // closed where the edge moves several pixels from row to row. For a rectangle of
            // columns 0 to 9 and thickness 1, a middle row has the interior 1 to 8 and draws just
            // pixels 0 and 9.
            for (int32 k = 1; k <= thickness; k++) {
                Span up = rowSpan(y - k);
                Span down = rowSpan(y + k);
                inner.x0 = std::max({inner.x0, up.x0, down.x0});
                inner.x1 = std::min({inner.x1, up.x1, down.x1});
            }
        }
        if (inner.x0 > inner.x1) {
            FillSpan(y, s.x0, s.x1, p);
        } else {
            FillSpan(y, s.x0, inner.x0 - 1, p);
            FillSpan(y, inner.x1 + 1, s.x1, p);
        }
    }
}

void Painter::FillRect(BRect rect, const pattern& p)
{
    PixelRect r = ToPixels(rect);
    if (!r.IsValid())
        return;
    FillRows(r.top, r.bottom, [&](int32) { return Span{r.left, r.right}; }, p);
}

void Painter::FillPixels(PixelRect r, const pattern& p)
{
    if (r.IsValid())
        FillRows(r.top, r.bottom, [&](int32) { return Span{r.left, r.right}; }, p);
}

// At scale 1 the general outline does the work. At other scales each edge is filled as the pixels
// of its own points, so it covers the same pixels as a StrokeLine along that edge.
void Painter::StrokeRect(BRect rect, const pattern& p)
{
    PixelRect r = ToPixels(rect);
    if (!r.IsValid())
        return;
    if (fScale == 1.0f) {
        OutlineRows(r.top, r.bottom, [&](int32) { return Span{r.left, r.right}; }, p, 1);
        return;
    }
    // The four edges one point wide, each pixel once (a thin rectangle's
    // edges would otherwise overlap and blend twice).
    PixelRect q{Round(rect.left + fState.origin.x), Round(rect.top + fState.origin.y),
                Round(rect.right + fState.origin.x), Round(rect.bottom + fState.origin.y)};
    FillPixels(PixelRect{Device(q.left), Device(q.top), Device(q.right + 1) - 1, Device(q.top + 1) - 1}, p);
    if (q.bottom > q.top)
        FillPixels(PixelRect{Device(q.left), Device(q.bottom), Device(q.right + 1) - 1, Device(q.bottom + 1) - 1},
                   p);
    // The horizontal edges own the corners, so the sides cover just the points between them. With
    // top 0 and bottom 1 there are none, and with top 0 and bottom 2 the sides are one point high.
    if (q.bottom - q.top >= 2) {
        int32 top = Device(q.top + 1), bottom = Device(q.bottom) - 1;
        FillPixels(PixelRect{Device(q.left), top, Device(q.left + 1) - 1, bottom}, p);
        if (q.right > q.left)
            FillPixels(PixelRect{Device(q.right), top, Device(q.right + 1) - 1, bottom}, p);
    }
}

// Flips the colour bits and keeps alpha, whatever the drawing mode. A second call with the same
// rectangle and clipping restores the pixels.
void Painter::InvertRect(BRect rect)
{
    if (!fTarget)
        return;
    PixelRect r = ToPixels(rect);
    for (const PixelRect& c : fState.clip) {
        PixelRect i = Intersect(r, c);
        if (!i.IsValid())
            continue;
        for (int32 y = i.top; y <= i.bottom; y++) {
            uint32* row = fTarget->Row(y);
            for (int32 x = i.left; x <= i.right; x++)
                row[x] ^= 0x00ffffffu;
        }
    }
}

void Painter::StrokeLine(BPoint start, BPoint end, const pattern& p)
{
    if (!fTarget || fState.clip.empty())
        return;
    // Walked in whole points; each point is its pixels (one at scale 1).
    int32 x0 = Round(start.x + fState.origin.x), y0 = Round(start.y + fState.origin.y);
    int32 x1 = Round(end.x + fState.origin.x), y1 = Round(end.y + fState.origin.y);
    // Horizontal lines are one span and need no walk. The ends are ordered here because an x0 > x1
    // span would count as empty.
    if (y0 == y1) {
        if (fScale == 1.0f)
            FillSpan(y0, std::min(x0, x1), std::max(x0, x1), p);
        else
            FillPixels(PixelRect{Device(std::min(x0, x1)), Device(y0), Device(std::max(x0, x1) + 1) - 1,
                                 Device(y0 + 1) - 1},
                       p);
        return;
    }
    // Lines far outside the framebuffer are not walked pixel by pixel.
    int32 w = PointLength(fTarget->Width(), fScale), h = PointLength(fTarget->Height(), fScale);
    // Both ends beyond the same side means no point of the line can be visible. The limits are in
    // points, like the coordinates, not in pixels.
    if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= w && x1 >= w) || (y0 >= h && y1 >= h))
        return;
    if (x0 == x1 && fScale != 1.0f) {
        FillPixels(PixelRect{Device(x0), Device(std::min(y0, y1)), Device(x0 + 1) - 1,
                             Device(std::max(y0, y1) + 1) - 1},
                   p);
        return;
    }
    int64 dx = std::abs(int64(x1) - x0), dy = -std::abs(int64(y1) - y0);
    int32 sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Bresenham's walk with dy held negative: `err` tells which axis has fallen behind, and both
    // may step at once. From (0, 0) to (3, 1) it starts at 2 and visits (0, 0), (1, 0), (2, 1) and
    // (3, 1).
    int64 err = dx + dy;
    int32 x = x0, y = y0;
    // Coordinates are bounded by Round(), so the walk is too; refuse only the
    // absurd lengths that no view draws.
    if (dx - dy > 100000000)
        return;
    for (;;) {
        // A line that crosses the framebuffer may start or end outside it, so points are tested
        // one by one while the walk goes on.
        if (x >= 0 && y >= 0 && x < w && y < h) {
            if (fScale == 1.0f)
                PlotPattern(x, y, p);
            else
                FillPixels(PointPixels(x, y), p);
        }
        if (x == x1 && y == y1)
            break;
        int64 e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Gives a row of a rectangle with elliptical corners, which is also how ellipses are drawn.
Painter::Span Painter::RoundRectSpan(PixelRect r, float rx, float ry, int32 y) const
{
    if (y < r.top || y > r.bottom)
        return Span{1, 0};
    int32 inset = 0;
    // Rows counted from the nearer horizontal edge keep the shape symmetric.
    float yc = float(std::min(y - r.top, r.bottom - y)) + 0.5f;
    if (rx > 0 && ry > 0 && yc < ry) {
        float dy = (ry - yc) / ry;
        // Half the ellipse's width at the row's centre; the inset then keeps the pixels whose
        // centres lie inside. For a 10 by 10 square with radii 5, row 0 has yc 0.5, dy 0.9 and hw
        // about 2.18, so the inset is 3 and the span 3 to 6; row 4 has no inset. The max guards
        // the root against a slightly negative value.
        float hw = rx * std::sqrt(std::max(0.0f, 1.0f - dy * dy));
        inset = std::max(0, int32(std::ceil(rx - hw - 0.5f)));
    }
    return Span{r.left + inset, r.right - inset};
}

void Painter::FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p)
{
    PixelRect r = ToPixels(rect);
    if (!r.IsValid())
        return;
    // Radii are given in points and used in pixels. Limiting them to half the sides lets opposite
    // corners meet but not cross, so oversized radii turn the shape into an ellipse.
    float rx = std::clamp(xRadius * fScale, 0.0f, float(r.right - r.left + 1) / 2);
    float ry = std::clamp(yRadius * fScale, 0.0f, float(r.bottom - r.top + 1) / 2);
    FillRows(r.top, r.bottom, [&](int32 y) { return RoundRectSpan(r, rx, ry, y); }, p);
}

void Painter::StrokeRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p)
{
    PixelRect r = ToPixels(rect);
    if (!r.IsValid())
        return;
    float rx = std::clamp(xRadius * fScale, 0.0f, float(r.right - r.left + 1) / 2);
    float ry = std::clamp(yRadius * fScale, 0.0f, float(r.bottom - r.top + 1) / 2);
    OutlineRows(r.top, r.bottom, [&](int32 y) { return RoundRectSpan(r, rx, ry, y); }, p, LineWidth());
}

// An ellipse is a rounded rectangle whose radii are half its sides, leaving no straight edge
// beyond rounding.
void Painter::FillEllipse(BRect rect, const pattern& p)
{
    PixelRect r = ToPixels(rect);
    if (!r.IsValid())
        return;
    float rx = float(r.right - r.left + 1) / 2, ry = float(r.bottom - r.top + 1) / 2;
    FillRows(r.top, r.bottom, [&](int32 y) { return RoundRectSpan(r, rx, ry, y); }, p);
}

void Painter::StrokeEllipse(BRect rect, const pattern& p)
{
    PixelRect r = ToPixels(rect);
    if (!r.IsValid())
        return;
    float rx = float(r.right - r.left + 1) / 2, ry = float(r.bottom - r.top + 1) / 2;
    OutlineRows(r.top, r.bottom, [&](int32 y) { return RoundRectSpan(r, rx, ry, y); }, p, LineWidth());
}

// Finds each row's span from where the three edges cross it, so the order of the corners doesn't
// matter. At scale 1, (0, 0), (4, 0), (2, 4) gives pixels 0 to 4 in row 0, 1 to 3 in row 2 and
// pixel 2 in row 4.
void Painter::FillTriangle(BPoint a, BPoint b, BPoint c, const pattern& p)
{
    struct P {
        double x, y;
    };
    P pts[3] = {{double(Round(a.x + fState.origin.x)), double(Round(a.y + fState.origin.y))},
                {double(Round(b.x + fState.origin.x)), double(Round(b.y + fState.origin.y))},
                {double(Round(c.x + fState.origin.x)), double(Round(c.y + fState.origin.y))}};
    double minY = std::min({pts[0].y, pts[1].y, pts[2].y});
    double maxY = std::max({pts[0].y, pts[1].y, pts[2].y});
    int32 top = Device(int32(minY));
    int32 bottom = Device(int32(maxY) + 1) - 1;
    // Above scale 1 the corners go to the centres of their points' pixels
    // and every row is widened by the rest of a point: the shape of the
    // triangle at scale 1, with pixel-fine edges.
    P v[3];
    for (int i = 0; i < 3; i++) {
        int32 x = int32(pts[i].x), y = int32(pts[i].y);
        v[i] = P{double(Device(x)) + double(Device(x + 1) - Device(x) - 1) / 2,
                 double(Device(y)) + double(Device(y + 1) - Device(y) - 1) / 2};
    }
    // Zero at scale 1, where the band of a row shrinks to a single height and the widening
    // disappears.
    double half = (double(fScale) - 1) / 2;
    double centreTop = std::min({v[0].y, v[1].y, v[2].y});
    double centreBottom = std::max({v[0].y, v[1].y, v[2].y});
    // The row's span at a height of the centre triangle.
    auto spanAt = [&](double y, double& lo, double& hi) {
        for (int i = 0; i < 3; i++) {
            const P& s = v[i];
            const P& e = v[(i + 1) % 3];
            if (y < std::min(s.y, e.y) || y > std::max(s.y, e.y))
                continue;
            // A horizontal edge would divide by zero below, so both of its ends are taken instead.
            if (s.y == e.y) {
                lo = std::min({lo, s.x, e.x});
                hi = std::max({hi, s.x, e.x});
            } else {
                double x = s.x + (y - s.y) * (e.x - s.x) / (e.y - s.y);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    };
    FillRows(top, bottom, [&](int32 row) {
        // A pixel row stands for the band of the centre triangle within
        // half a point of it: the spans at the band's ends and any corner
        // inside it.
        double lo = 1e18, hi = -1e18;
        // Clamping to the triangle's height makes the first and last rows, whose bands reach past
        // the corners, still hit at least one corner.
        double from = std::clamp(double(row) - half, centreTop, centreBottom);
        double to = std::clamp(double(row) + half, centreTop, centreBottom);
        spanAt(from, lo, hi);
        if (to != from) {
            spanAt(to, lo, hi);
            for (const P& corner : v)
                if (corner.y >= from && corner.y <= to) {
                    lo = std::min(lo, corner.x);
                    hi = std::max(hi, corner.x);
                }
        }
        if (lo > hi)
            return Span{1, 0};
        // Rounds inwards to whole pixels. The small tolerance stops an edge computed as
        // 3.0000000001 from losing pixel 3.
        return Span{int32(std::ceil(lo - half - 1e-6)), int32(std::floor(hi + half + 1e-6))};
    }, p);
}

// Text uses the high colour alone and is blended by glyph coverage in every mode, so its edges mix
// with what is below even in B_OP_COPY. The layout runs before the clip test because the advance
// is returned even when nothing can be drawn.
float Painter::DrawString(const char* text, int32 length, BPoint baseline)
{
    if (!text)
        return 0;
    std::vector<PlacedGlyph> glyphs;
    int32 advance = FontEngine::Default().LayoutScaled(fState.font.FaceId(), fState.font.Size(), fScale, text,
                                                        length, &glyphs);
    if (!fTarget || fState.clip.empty())
        return float(advance);
    int32 penX = Device(Round(baseline.x + fState.origin.x));
    int32 baseY = Device(Round(baseline.y + fState.origin.y));
    rgb_color high = fState.high;
    // In B_OP_ALPHA the colour's alpha weakens the coverage: coverage 128 with alpha 128 gives 64.
    // In other modes the coverage is used as it is.
    uint32 alphaScale = fState.mode == B_OP_ALPHA ? high.alpha : 255;
    for (const PlacedGlyph& placed : glyphs) {
        const Glyph& g = *placed.glyph;
        if (g.width == 0 || g.height == 0)
            continue;
        // Rows grow downwards while a glyph's top is measured upwards from the baseline, hence the
        // subtraction: baseline 20 and top 8 start the box at row 12.
        PixelRect box{penX + placed.x + g.left, baseY - placed.y - g.top, 0, 0};
        box.right = box.left + g.width - 1;
        box.bottom = box.top + g.height - 1;
        for (const PixelRect& c : fState.clip) {
            PixelRect i = Intersect(box, c);
            if (!i.IsValid())
                continue;
            for (int32 y = i.top; y <= i.bottom; y++) {
                uint32* row = fTarget->Row(y);
                // Coverage is one byte a pixel in rows of g.width bytes. Indexing from the box,
                // not from the clipped part, keeps the glyph in place when its first rows or
                // columns are cut off.
                const uint8* cov = g.coverage.data() + size_t(y - box.top) * size_t(g.width);
                for (int32 x = i.left; x <= i.right; x++) {
                    uint32 a = cov[x - box.left];
                    if (a == 0)
                        continue;
                    if (alphaScale != 255)
                        a = (a * alphaScale + 127) / 255;
                    Blend(row + x, high.red, high.green, high.blue, a);
                }
            }
        }
    }
    return float(advance);
}

// The destination has the bitmap's size in points, so above scale 1 the bitmap is enlarged along
// with everything else.
void Painter::DrawBitmap(const BBitmap* bitmap, BPoint where)
{
    if (!bitmap || !bitmap->IsValid())
        return;
    BRect bounds = bitmap->Bounds();
    DrawBitmap(bitmap, bounds, bounds.OffsetToCopy(where.x, where.y));
}

void Painter::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination)
{
    if (!fTarget || !bitmap || !bitmap->IsValid() || fState.clip.empty())
        return;
    int32 sl = std::max<int32>(Round(source.left), 0);
    int32 st = std::max<int32>(Round(source.top), 0);
    int32 sr = std::min<int32>(Round(source.right), bitmap->Width() - 1);
    int32 sb = std::min<int32>(Round(source.bottom), bitmap->Height() - 1);
    PixelRect d = ToPixels(destination);
    if (sl > sr || st > sb || !d.IsValid())
        return;
    // 64-bit sizes, because the sampling below multiplies destination offsets by source sizes, and
    // a destination can be far larger than the framebuffer.
    int64 sw = sr - sl + 1, sh = sb - st + 1;
    int64 dw = int64(d.right) - d.left + 1, dh = int64(d.bottom) - d.top + 1;
    bool cmap = bitmap->ColorSpace() == B_CMAP8;
    const uint8* bits = static_cast<const uint8*>(bitmap->Bits());
    int32 bpr = bitmap->BytesPerRow();
    uint32 lowPixel = Pack(fState.low);
    for (const PixelRect& c : fState.clip) {
        PixelRect i = Intersect(d, c);
        if (!i.IsValid())
            continue;
        for (int32 y = i.top; y <= i.bottom; y++) {
            // The source pixel under the centre of each destination pixel.
            int32 sy = st + int32(((2 * int64(y - d.top) + 1) * sh) / (2 * dh));
            uint32* row = fTarget->Row(y);
            const uint8* srcRow = bits + size_t(sy) * size_t(bpr);
            for (int32 x = i.left; x <= i.right; x++) {
                // Offsets count from the whole destination, not the clipped part, so separate clip
                // rectangles show matching pieces. Two source pixels over four give 0, 0, 1, 1;
                // four over two give 1 and 3. The result stays below sw, hence inside the source.
                int32 sx = sl + int32(((2 * int64(x - d.left) + 1) * sw) / (2 * dw));
                uint32 pixel;
                bool transparent;
                if (cmap) {
                    uint8 index = srcRow[sx];
                    transparent = index == B_TRANSPARENT_MAGIC_CMAP8;
                    // The transparent index has no colour of its own: it stands for the low
                    // colour, which B_OP_COPY writes and the other two modes skip.
                    pixel = transparent ? lowPixel : SystemColors::PixelAt(index);
                } else {
                    // B_RGB32 pixels get full alpha whatever their top byte holds, so they never
                    // count as transparent. In other 32-bit bitmaps the top byte is used as alpha.
                    std::memcpy(&pixel, srcRow + size_t(sx) * 4, 4);
                    if (bitmap->ColorSpace() == B_RGB32)
                        pixel |= 0xff000000u;
                    transparent = (pixel >> 24) == 0;
                }
                switch (fState.mode) {
                // Any pixel that isn't fully transparent replaces the destination unblended,
                // partial alpha included.
                case B_OP_OVER:
                    if (!transparent)
                        row[x] = pixel;
                    break;
                case B_OP_ALPHA:
                    // The substituted low colour may be opaque, so blending it would paint over
                    // the places meant to show through.
                    if (cmap && transparent)
                        break;
                    Blend(row + x, (pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff, pixel >> 24);
                    break;
                case B_OP_COPY:
                default:
                    row[x] = pixel;
                    break;
                }
            }
        }
    }
}

}  // namespace platform
