// The scale between the program's points and the screen's pixels: which
// factor the desktop asks for, and how a point edge lands on a pixel edge.
//
// The program lays out and measures in points; a window, its framebuffer and
// its fonts are that many times larger on the screen. The factor comes from,
// first to last (the first usable one wins):
//   1. RW_SCALE         this program's own setting
//   2. GDK_SCALE        GTK's (a decimal is taken as it is)
//   3. QT_SCALE_FACTOR  Qt's
//   4. Xft.dpi / 96     the X resource database (RESOURCE_MANAGER), the
//                       setting desktops write for their text size
//   5. 1
// A value that is not a plain positive decimal number ("2", "1.5") is
// ignored, and the next source is asked. The factor is rounded to the
// nearest half, halves up (Xft.dpi 120 is 1.25 and becomes 1.5), and kept
// between 1 and 4.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <string_view>

#include "platform/support/SupportDefs.h"

namespace platform {

constexpr float kMinScale = 1.0f;
constexpr float kMaxScale = 4.0f;

struct ScaleChoice {
    float scale = 1.0f;
    std::string source;  // "RW_SCALE", "GDK_SCALE", "QT_SCALE_FACTOR", "Xft.dpi" or "default"
};

// A plain positive decimal ("2", " 1.5 ", "144"), or 0 when the text is not one.
float ParseScaleNumber(std::string_view text);
// Xft.dpi of a resource database string (lines "name:\tvalue"), or 0.
float XftDpiFromResources(std::string_view resources);
// To the nearest half, halves up, kept between kMinScale and kMaxScale.
float RoundScale(float factor);

// The factor by the order above. `environment` returns a variable's value
// or null; `resources` is the RESOURCE_MANAGER text (empty when there is
// none). With `desktop` false only RW_SCALE counts (the headless display:
// the desktop's settings say nothing about windows kept in memory).
ScaleChoice ChooseScale(const std::function<const char*(const char*)>& environment,
                        std::string_view resources, bool desktop = true);

// The pixel edge of a point edge: round(point * scale), halves up. A run of
// points [a, b) covers the pixels [DeviceEdge(a), DeviceEdge(b)), so
// rectangles that touch in points touch in pixels, with no gap and no
// overlap, whatever the scale.
inline int32 DeviceEdge(int32 point, float scale)
{
    if (scale == 1.0f)
        return point;
    return int32(std::floor(double(point) * double(scale) + 0.5));
}

// Pixels that a length of whole points covers.
inline int32 DeviceLength(int32 points, float scale)
{
    return DeviceEdge(points, scale);
}

// The whole points that cover a length of pixels (rounded up, so that the
// last partial point is drawn too).
inline int32 PointLength(int32 pixels, float scale)
{
    if (scale == 1.0f)
        return pixels;
    return int32(std::ceil(double(pixels) / double(scale) - 1e-6));
}

}  // namespace platform
