// A rectangle whose edges are both included: Width() is right minus left.
#pragma once

#include "platform/support/Point.h"

// Holds four float edges exactly as given; nothing sorts or clamps them, so an inset or an
// intersection can leave the rectangle inverted, and IsValid() is how a caller finds out. The
// plain InsetBy, OffsetBy and OffsetTo change this object and return it for chaining, while the
// Copy forms apply the same method to a copy. The BPoint overloads forward to the float ones, so
// each rule lives in one place.
class BRect {
public:
    float left;
    float top;
    float right;
    float bottom;

    // An invalid rectangle (right < left), as a default.
    constexpr BRect() : left(0), top(0), right(-1), bottom(-1) {}
    constexpr BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr BRect(BPoint lt, BPoint rb) : left(lt.x), top(lt.y), right(rb.x), bottom(rb.y) {}

    void Set(float l, float t, float r, float b) { left = l; top = t; right = r; bottom = b; }

    BPoint LeftTop() const { return BPoint(left, top); }
    BPoint RightBottom() const { return BPoint(right, bottom); }
    BPoint LeftBottom() const { return BPoint(left, bottom); }
    BPoint RightTop() const { return BPoint(right, top); }

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    // Whole pixels covered, both edges included.
    int32 IntegerWidth() const;
    int32 IntegerHeight() const;

    // Equal edges still count as valid: with left == right, Width() is 0 but points on that edge
    // are contained.
    bool IsValid() const { return left <= right && top <= bottom; }

    BRect& InsetBy(float dx, float dy);
    BRect& InsetBy(BPoint p) { return InsetBy(p.x, p.y); }
    BRect InsetByCopy(float dx, float dy) const { BRect r(*this); r.InsetBy(dx, dy); return r; }
    BRect& OffsetBy(float dx, float dy);
    BRect& OffsetBy(BPoint p) { return OffsetBy(p.x, p.y); }
    BRect OffsetByCopy(float dx, float dy) const { BRect r(*this); r.OffsetBy(dx, dy); return r; }
    BRect& OffsetTo(float x, float y);
    BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
    BRect OffsetToCopy(float x, float y) const { BRect r(*this); r.OffsetTo(x, y); return r; }

    bool Contains(BPoint p) const;
    bool Contains(BRect r) const;
    bool Intersects(BRect r) const;

    BRect operator&(BRect r) const;  // intersection
    BRect operator|(BRect r) const;  // union
    bool operator==(const BRect& r) const
    {
        // Compares floats exactly, with no tolerance, so edges that differ only by rounding are
        // unequal.
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const BRect& r) const { return !(*this == r); }
};
