#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/WindowPosition.h"

using namespace rw;

TEST(WindowPositionTest, RecordIsTwoLittleEndianFloats)
{
    uint8 bytes[kWindowPositionRecordSize];
    MakeWindowPositionRecord(BPoint(100, 200), bytes);
    const uint8 expected[] = {0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x48, 0x43};
    EXPECT_EQ(memcmp(bytes, expected, sizeof expected), 0);

    BPoint pos(6, 25);
    ApplyWindowPositionRecord(expected, sizeof expected, pos);
    EXPECT_EQ(pos, BPoint(100, 200));
}

TEST(WindowPositionTest, ShortRecordsOverwriteOnlyWhatWasRead)
{
    const uint8 record[] = {0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x48, 0x43};
    BPoint pos(6, 25);
    ApplyWindowPositionRecord(record, 0, pos);
    EXPECT_EQ(pos, BPoint(6, 25));
    ApplyWindowPositionRecord(record, 4, pos);
    EXPECT_EQ(pos, BPoint(100, 25));
    // Half of y read: its low bytes come from the file, its high ones stay.
    const uint8 partial[] = {0x00, 0x00, 0xC8, 0x42, 0x12, 0x34};
    pos = BPoint(6, 25);
    ApplyWindowPositionRecord(partial, sizeof partial, pos);
    uint8 mixed[kWindowPositionRecordSize];
    MakeWindowPositionRecord(BPoint(100, 25), mixed);
    mixed[4] = 0x12;
    mixed[5] = 0x34;
    BPoint expected;
    ApplyWindowPositionRecord(mixed, sizeof mixed, expected);
    EXPECT_EQ(pos, expected);
    EXPECT_NE(pos.y, 25);
}

TEST(WindowPositionTest, FrameRule)
{
    const BRect screen(0, 0, 1023, 767);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        BPoint pos;
        BRect frame;
    } cases[] = {
        {BPoint(6, 25), BRect(6, 25, 633, 440)},
        {BPoint(100, 200), BRect(100, 200, 727, 615)},
        {BPoint(1023, 767), BRect(1023, 767, 1650, 1182)},  // last column and row
        {BPoint(1024, 10), BRect(6, 25, 633, 440)},
        {BPoint(10, -1), BRect(6, 25, 633, 440)},
        {BPoint(nan, 10), BRect(6, 25, 633, 440)},
        {BPoint(10, inf), BRect(6, 25, 633, 440)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFrameFor(c.pos, screen), c.frame) << c.pos.x << "," << c.pos.y;
    EXPECT_EQ(DefaultWindowFrame().Width(), 627);
    EXPECT_EQ(DefaultWindowFrame().Height(), 415);
}
