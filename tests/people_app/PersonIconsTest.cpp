#include <gtest/gtest.h>

#include <span>

#include "app/PersonIcons.h"
#include "platform/interface/Bitmap.h"
#include "platform/interface/SystemColors.h"

using namespace rw;

using platform::SystemColors;

namespace {

struct IconCase {
    const char* name;
    std::span<const uint8> data;
    int32 side;
};

const IconCase kIcons[] = {
    {"large", kLargePersonIcon, 32},
    {"small", kSmallPersonIcon, 16},
};

class PersonIcons : public ::testing::TestWithParam<IconCase> {};

TEST_P(PersonIcons, FillsABitmapAsTheTypeRegistrationMakesIt)
{
    const IconCase& icon = GetParam();
    ASSERT_EQ(icon.data.size(), size_t(icon.side * icon.side));
    BBitmap bitmap(BRect(0, 0, icon.side - 1, icon.side - 1), B_CMAP8);
    ASSERT_EQ(bitmap.BitsLength(), int32(icon.data.size()));
    bitmap.SetBits(icon.data.data(), bitmap.BitsLength(), 0, B_CMAP8);
    const int32 last = icon.side - 1;
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
        EXPECT_EQ(bitmap.PixelAt(x, y) >> 24, 0u) << icon.name << " corner " << x << "," << y;
    // The figure: an opaque head in the upper middle, an opaque body below.
    EXPECT_EQ(bitmap.PixelAt(icon.side / 2, icon.side / 4) >> 24, 0xffu);
    EXPECT_EQ(bitmap.PixelAt(icon.side / 2, icon.side * 7 / 8) >> 24, 0xffu);
}

TEST_P(PersonIcons, AFigureOnATransparentBackground)
{
    const IconCase& icon = GetParam();
    int opaque = 0;
    for (uint8 index : icon.data)
        opaque += index != B_TRANSPARENT_MAGIC_CMAP8;
    // Neither empty nor a filled square.
    EXPECT_GT(opaque, int(icon.data.size()) * 2 / 5);
    EXPECT_LT(opaque, int(icon.data.size()) * 4 / 5);
    // The top row is background apart from the crown of the head.
    for (int32 x = 0; x < icon.side / 4; x++) {
        EXPECT_EQ(icon.data[size_t(x)], B_TRANSPARENT_MAGIC_CMAP8);
        EXPECT_EQ(icon.data[size_t(icon.side - 1 - x)], B_TRANSPARENT_MAGIC_CMAP8);
    }
    // A dark outline separates the figure from any background: the first
    // opaque pixel of the middle row is dark.
    const uint8* row = icon.data.data() + icon.side * (icon.side / 2);
    int32 x = 0;
    while (x < icon.side && row[x] == B_TRANSPARENT_MAGIC_CMAP8)
        x++;
    ASSERT_LT(x, icon.side);
    rgb_color edge = SystemColors::ColorAt(row[x]);
    EXPECT_LT(edge.red + edge.green + edge.blue, 3 * 80);
}

INSTANTIATE_TEST_SUITE_P(, PersonIcons, ::testing::ValuesIn(kIcons),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
