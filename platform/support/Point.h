// A point in a two-dimensional coordinate space, in floats.
#pragma once

#include "platform/support/SupportDefs.h"

// A forward declaration is enough, since ConstrainTo is only declared here; code that calls it
// needs the full BRect.
class BRect;

class BPoint {
public:
    float x;
    float y;

    constexpr BPoint() : x(0), y(0) {}
    constexpr BPoint(float X, float Y) : x(X), y(Y) {}

    void Set(float X, float Y) { x = X; y = Y; }
    void ConstrainTo(BRect rect);

    BPoint operator+(const BPoint& p) const { return BPoint(x + p.x, y + p.y); }
    BPoint operator-(const BPoint& p) const { return BPoint(x - p.x, y - p.y); }
    BPoint& operator+=(const BPoint& p) { x += p.x; y += p.y; return *this; }
    BPoint& operator-=(const BPoint& p) { x -= p.x; y -= p.y; return *this; }
    BPoint operator-() const { return BPoint(-x, -y); }
    // Compares exactly, with no tolerance, so results of different float calculations may differ
    // slightly. A NaN coordinate makes a point unequal even to itself.
    bool operator==(const BPoint& p) const { return x == p.x && y == p.y; }
    bool operator!=(const BPoint& p) const { return !(*this == p); }
};

extern const BPoint B_ORIGIN;
