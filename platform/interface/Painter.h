// Painter: draws into a Framebuffer through a clipping region, with an
// origin so that a view draws in its own coordinates.
//
// Device transform: coordinates are points; the framebuffer's scale says how
// many pixels a point is. Every coordinate is first rounded to a whole point
// as below, then the point's edges go to pixel edges by DeviceEdge (so that
// rectangles that touch in points touch in pixels). A one-point line is
// `scale` pixels wide. Text is rasterised at the font's size times the
// scale, not stretched; bitmaps are stretched (nearest pixel). At scale 1
// points are pixels and everything below holds to the pixel.
//
// Coordinates: a BRect includes both edges, so FillRect(BRect(0, 0, 9, 9))
// fills 10x10 pixels. Every coordinate is first moved by the origin, then
// rounded to the nearest whole pixel with halves going up (floor(v + 0.5)):
// 2.5 is pixel 3, -0.5 is pixel 0, 1.49 is pixel 1. Lines and outlines are
// one pixel wide and include both ends. A round rectangle, an ellipse or a
// triangle covers the pixels whose centres lie inside it; its outline is
// the covered pixels that touch an uncovered one (left, right, up or down).
//
// Modes: B_OP_COPY writes the source colour as it is (alpha included);
// B_OP_OVER skips fully transparent source pixels and the low-colour pixels
// of a pattern, and writes the rest as B_OP_COPY does; in B_OP_COPY the
// transparent index of a B_CMAP8 bitmap takes the low colour (draw icons
// with B_OP_OVER to see through them); B_OP_ALPHA blends the source
// over the framebuffer by the source's alpha. Text is always blended by its
// antialiasing coverage (times the high colour's alpha in B_OP_ALPHA).
#pragma once

#include <vector>

#include "platform/display/Framebuffer.h"
#include "platform/interface/Font.h"
#include "platform/interface/GraphicsDefs.h"
#include "platform/support/Rect.h"

class BBitmap;

namespace platform {

// A rectangle of whole pixels, both edges included.
struct PixelRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    bool IsValid() const { return left <= right && top <= bottom; }
    bool operator==(const PixelRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

class Painter {
public:
    // Everything the painter carries between drawing calls.
    struct State {
        BPoint origin;
        std::vector<PixelRect> clip;
        rgb_color high;
        rgb_color low;
        drawing_mode mode;
        BFont font;
    };

    explicit Painter(Framebuffer* framebuffer);

    Framebuffer* Target() const { return fTarget; }

    // The framebuffer position of the local point 0, 0.
    void SetOrigin(BPoint origin) { fState.origin = origin; }
    BPoint Origin() const { return fState.origin; }

    float Scale() const { return fScale; }

    // Clipping, in framebuffer pixels. The region is a list of rectangles
    // that never overlap (overlapping input is split), always inside the
    // framebuffer.
    void ResetClipping();
    void SetClipping(const std::vector<PixelRect>& rects);
    void ClipToRect(PixelRect rect);
    // Intersects the region with a rectangle given in local coordinates.
    void ClipToLocalRect(BRect rect);
    const std::vector<PixelRect>& Clipping() const { return fState.clip; }
    bool IsClippedOut() const { return fState.clip.empty(); }

    // Converts a local rectangle to the framebuffer pixels it covers.
    PixelRect ToPixels(BRect rect) const;
    // The same for a rectangle in framebuffer points, whatever the origin
    // (a window's coordinates).
    PixelRect DeviceRect(BRect rect) const;

    void SetHighColor(rgb_color color) { fState.high = color; }
    void SetLowColor(rgb_color color) { fState.low = color; }
    rgb_color HighColor() const { return fState.high; }
    rgb_color LowColor() const { return fState.low; }
    void SetDrawingMode(drawing_mode mode) { fState.mode = mode; }
    drawing_mode DrawingMode() const { return fState.mode; }
    void SetFont(const BFont& font) { fState.font = font; }
    const BFont& Font() const { return fState.font; }

    // Saving and restoring, for nested drawing (a parent then its children).
    const State& CurrentState() const { return fState; }
    void SetState(const State& state) { fState = state; }

    void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void InvertRect(BRect rect);
    void StrokeLine(BPoint start, BPoint end, const pattern& p = B_SOLID_HIGH);
    // Radii are clamped to half the rectangle's size; zero gives a plain rectangle.
    void FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
    void StrokeRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    // Every pixel whose position lies inside the triangle or on its edges.
    void FillTriangle(BPoint a, BPoint b, BPoint c, const pattern& p = B_SOLID_HIGH);

    // Draws UTF-8 text in the current font and high colour with its baseline
    // at `baseline` (the pen starts at baseline.x); length -1 means up to the
    // zero byte. Returns the advance, equal to the font's StringWidth.
    float DrawString(const char* text, int32 length, BPoint baseline);
    float DrawString(const char* text, BPoint baseline) { return DrawString(text, -1, baseline); }

    // Draws the whole bitmap with its left-top pixel at `where`.
    void DrawBitmap(const BBitmap* bitmap, BPoint where);
    // Draws the `source` part of the bitmap scaled (nearest pixel) into `destination`.
    void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);

private:
    struct Span {
        int32 x0;
        int32 x1;  // x0 > x1: empty
    };
    template <typename RowSpan>
    void FillRows(int32 top, int32 bottom, RowSpan rowSpan, const pattern& p);
    // The outline `thickness` pixels wide: the shape's pixels with an
    // uncovered pixel within that many steps left, right, up or down.
    template <typename RowSpan>
    void OutlineRows(int32 top, int32 bottom, RowSpan rowSpan, const pattern& p, int32 thickness);
    Span RoundRectSpan(PixelRect r, float rx, float ry, int32 y) const;

    void FillSpan(int32 y, int32 x0, int32 x1, const pattern& p);
    void FillPixels(PixelRect r, const pattern& p);
    // The pixels of the whole point at (x, y) (framebuffer points).
    PixelRect PointPixels(int32 x, int32 y) const;
    int32 Device(int32 point) const;
    int32 LineWidth() const;
    void PlotPattern(int32 x, int32 y, const pattern& p);
    void WriteColor(uint32* dst, rgb_color color, bool isLow);
    bool InClip(int32 x, int32 y) const;
    int32 Round(float v) const;

    Framebuffer* fTarget;
    float fScale = 1.0f;
    State fState;
};

}  // namespace platform
