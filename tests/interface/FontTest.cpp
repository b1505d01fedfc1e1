#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/interface/Font.h"
#include "platform/interface/FontEngine.h"

namespace {

TEST(FontTest, PlainFontMatchesMeasuredWidths)
{
    struct Case {
        const char* text;
        float width;
    };
    const Case cases[] = {
        {"First name", 64}, {"Cell Phone", 62}, {"Yahoo Messenger", 104},
        {"search for", 60}, {"Group", 37}, {"", 0},
    };
    ASSERT_EQ(be_plain_font->Size(), 12.0f);
    for (const Case& c : cases)
        EXPECT_EQ(be_plain_font->StringWidth(c.text), c.width) << c.text;
}

TEST(FontTest, Heights)
{
    font_height h;
    be_plain_font->GetHeight(&h);
    EXPECT_EQ(h.ascent, 12);
    EXPECT_EQ(h.descent, 3);
    EXPECT_EQ(be_plain_font->LineHeight(), 14);
    EXPECT_GE(h.leading, 0);
}
}  // namespace
