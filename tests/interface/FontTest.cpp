/*
 * Checks text measuring with the plain, bold and fixed fonts: known widths and heights, broken
 * UTF-8, length limits, copies at other sizes, and several threads using the shared font engine at
 * once. Expected widths are either fixed numbers for the 12 point plain font or come from
 * measuring a simpler string.
 */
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
    // The widths in the table hold only for this size, so a different default stops the test here.
    // They are compared exactly, without tolerance.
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
    // Checked on its own, as it is not the sum of the two above: 12 + 3 would be 15.
    EXPECT_EQ(be_plain_font->LineHeight(), 14);
    EXPECT_GE(h.leading, 0);
}
}  // namespace

namespace {

TEST(FontTest, InvalidUtf8CountsOneReplacementPerBadByte)
{
    // These three bytes are U+FFFD, the replacement character, whose width stands for each bad
    // byte below.
    const float replacement = be_plain_font->StringWidth("\xef\xbf\xbd");
    const float a = be_plain_font->StringWidth("a");
    ASSERT_GT(replacement, 0);
    struct Case {
        const char* text;
        float width;
    };
    // "\xc3" and "a" are separate literals because "a" is a hex digit and would otherwise be read
    // as part of the escape.
    const Case cases[] = {
        {"\xff", replacement},
        {"a\xc3", a + replacement},                  // cut short at the end
        {"\xc3" "a", replacement + a},               // continuation missing
        {"\xc0\xaf", 2 * replacement},               // overlong
        {"\xed\xa0\x80", 3 * replacement},           // a surrogate
        {"\xf4\x90\x80\x80", 4 * replacement},       // past U+10FFFF
        {"\x80\x80", 2 * replacement},               // stray continuations
    };
    for (const Case& c : cases)
        EXPECT_EQ(be_plain_font->StringWidth(c.text), c.width) << c.text;
    // Valid multi-byte text is one glyph per character.
    EXPECT_EQ(be_plain_font->StringWidth("\xc3\xa9"), be_plain_font->StringWidth("\xc3\xa9", 2));
    EXPECT_GT(be_plain_font->StringWidth("\xc3\xa9"), 0);
}

TEST(FontTest, LengthPrefixesAndNullText)
{
    EXPECT_EQ(be_plain_font->StringWidth("Group name", 5), be_plain_font->StringWidth("Group"));
    EXPECT_EQ(be_plain_font->StringWidth("Group", 0), 0);
    // A negative length measures nothing, just as zero does.
    EXPECT_EQ(be_plain_font->StringWidth("Group", -3), 0);
    EXPECT_EQ(be_plain_font->StringWidth(nullptr), 0);
    const char* strings[] = {"Group", "First name"};
    const int32 lengths[] = {5, 10};
    float widths[2];
    be_plain_font->GetStringWidths(strings, lengths, 2, widths);
    EXPECT_EQ(widths[0], 37);
    EXPECT_EQ(widths[1], 64);
}

TEST(FontTest, FacesSizesAndCopies)
{
    BFont font(be_plain_font);
    EXPECT_EQ(font, *be_plain_font);
    font.SetSize(24);
    EXPECT_EQ(be_plain_font->Size(), 12);  // a copy is independent
    // Twice the size should give about twice the width; 1.8 leaves room for rounding, so "Group"
    // at 37 must exceed 66.6.
    EXPECT_GT(font.StringWidth("Group"), 1.8f * be_plain_font->StringWidth("Group"));
    font_height h;
    font.GetHeight(&h);
    EXPECT_GT(h.ascent, 20);

    EXPECT_GT(be_bold_font->StringWidth("Yahoo Messenger"), be_plain_font->StringWidth("Yahoo Messenger"));
    EXPECT_TRUE(be_fixed_font->IsFixed());
    EXPECT_EQ(be_fixed_font->StringWidth("iiii"), be_fixed_font->StringWidth("WWWW"));
    // Control characters take no room.
    EXPECT_EQ(be_plain_font->StringWidth("Gro\nup"), be_plain_font->StringWidth("Group"));

    EXPECT_NE(platform::FontEngine::Default().FacePath(platform::FontFaceId::Sans).find("DejaVuSans"),
              std::string::npos);
}

TEST(FontTest, ThreadsMeasureAlike)
{
    const float expected = be_plain_font->StringWidth("Yahoo Messenger");
    std::vector<std::thread> threads;
    std::vector<int> mismatches(6, 0);
    for (int t = 0; t < 6; t++)
        threads.emplace_back([t, expected, &mismatches] {
            BFont font;
            font.SetSize(float(12 + (t % 3)));  // different sizes share the engine
            for (int i = 0; i < 200; i++) {
                // Each thread empties the shared cache at rounds 0, 50, 100 and 150, so others
                // lose cached glyphs in the middle of measuring.
                if (i % 50 == 0)
                    platform::FontEngine::Default().ClearCache();
                if (be_plain_font->StringWidth("Yahoo Messenger") != expected)
                    mismatches[size_t(t)]++;
                font.StringWidth("search for");
            }
        });
    // The counts may be read only once all threads have ended.
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

}  // namespace
