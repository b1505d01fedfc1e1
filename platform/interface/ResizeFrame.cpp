#include "platform/interface/InterfaceDefs.h"
#include "platform/support/Rect.h"

namespace platform {

namespace {

// How far an edge moves when the parent grows by `delta` along its axis:
// rules that follow the near side (or none) stay, the far side moves along,
// the centre moves half way.
float EdgeShift(uint32 rule, uint32 farSide, float delta)
{
    if (rule == farSide)
        return delta;
    if (rule == 5)
        return delta / 2;
    return 0;
}

}  // namespace

BRect ResizeFrame(BRect frame, uint32 mode, float dw, float dh)
{
    const uint32 top = (mode >> 12) & 0xF;
    const uint32 left = (mode >> 8) & 0xF;
    const uint32 bottom = (mode >> 4) & 0xF;
    const uint32 right = mode & 0xF;
    frame.left += EdgeShift(left, 4, dw);
    frame.right += EdgeShift(right, 4, dw);
    frame.top += EdgeShift(top, 3, dh);
    frame.bottom += EdgeShift(bottom, 3, dh);
    return frame;
}

}  // namespace platform
