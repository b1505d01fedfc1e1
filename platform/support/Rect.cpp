/*
 * Does the edge arithmetic and hit tests of rectangles, and clamps points to them. Moves and
 * insets change the rectangle in place; the tests count points on an edge as inside.
 */
#include "platform/support/Rect.h"

#include <algorithm>
#include <cmath>

const BPoint B_ORIGIN(0, 0);

void BPoint::ConstrainTo(BRect r)
{
    // The lower bound is applied last, so if right < left the result is left.
    x = std::max(r.left, std::min(r.right, x));
    y = std::max(r.top, std::min(r.bottom, y));
}

int32 BRect::IntegerWidth() const { return int32(std::ceil(right - left)); }
int32 BRect::IntegerHeight() const { return int32(std::ceil(bottom - top)); }

BRect& BRect::InsetBy(float dx, float dy)
{
    left += dx; right -= dx; top += dy; bottom -= dy;
    return *this;
}

BRect& BRect::OffsetBy(float dx, float dy)
{
    left += dx; right += dx; top += dy; bottom += dy;
    return *this;
}

BRect& BRect::OffsetTo(float x, float y)
{
    // The far edges need the old left and top, so they move first: 2..5 moved to 10 gives right
    // 13, then left 10.
    right += x - left; bottom += y - top;
    left = x; top = y;
    return *this;
}

bool BRect::Contains(BPoint p) const
{
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
}

bool BRect::Contains(BRect r) const
{
    return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
}

bool BRect::Intersects(BRect r) const
{
    if (!IsValid() || !r.IsValid())
        return false;
    return !(r.left > right || r.right < left || r.top > bottom || r.bottom < top);
}

BRect BRect::operator&(BRect r) const
{
    // Rectangles that lie apart give an invalid result: 0..4 and 6..9 yield left 6, right 4.
    return BRect(std::max(left, r.left), std::max(top, r.top),
                 std::min(right, r.right), std::min(bottom, r.bottom));
}

BRect BRect::operator|(BRect r) const
{
    return BRect(std::min(left, r.left), std::min(top, r.top),
                 std::max(right, r.right), std::max(bottom, r.bottom));
}
