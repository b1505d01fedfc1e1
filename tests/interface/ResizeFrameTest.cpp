/*
 * Checks how a child's frame is recomputed from its follow mode and the change in its parent's
 * width and height, using a table for growth and one case for shrinking.
 */
#include <gtest/gtest.h>

#include "platform/interface/InterfaceDefs.h"
#include "platform/support/Rect.h"

TEST(ResizeFrameTest, EveryModeAgainstAGrowingParent)
{
    // Centred modes move by half the change: left 10 + 40 / 2 = 30, top 20 + 10 / 2 = 25. A mode
    // that names one axis keeps the left or top edge on the other, so B_FOLLOW_RIGHT alone equals
    // B_FOLLOW_RIGHT with B_FOLLOW_TOP.
    const BRect f(10, 20, 110, 70);
    struct Case {
        uint32 mode;
        BRect expected;  // parent grew by 40 wide, 10 high
    } cases[] = {
        {B_FOLLOW_NONE, f},
        {B_FOLLOW_LEFT | B_FOLLOW_TOP, f},
        {B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(50, 20, 150, 70)},
        {B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(10, 20, 150, 70)},
        {B_FOLLOW_LEFT_RIGHT, BRect(10, 20, 150, 70)},
        {B_FOLLOW_H_CENTER | B_FOLLOW_TOP, BRect(30, 20, 130, 70)},
        {B_FOLLOW_LEFT | B_FOLLOW_BOTTOM, BRect(10, 30, 110, 80)},
        {B_FOLLOW_LEFT | B_FOLLOW_TOP_BOTTOM, BRect(10, 20, 110, 80)},
        {B_FOLLOW_LEFT | B_FOLLOW_V_CENTER, BRect(10, 25, 110, 75)},
        {B_FOLLOW_ALL_SIDES, BRect(10, 20, 150, 80)},
        {B_FOLLOW_RIGHT, BRect(50, 20, 150, 70)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::ResizeFrame(f, c.mode, 40, 10), c.expected) << std::hex << c.mode;
    // Shrinking follows the same rules backwards.
    EXPECT_EQ(platform::ResizeFrame(f, B_FOLLOW_ALL_SIDES, -5, -5), BRect(10, 20, 105, 65));
}
