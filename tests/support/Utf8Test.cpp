// The UTF-8 module: what counts as a character (the decoder's table of
// well-formed, overlong, surrogate, out-of-range and broken forms), the
// boundaries that follow from it, and the encoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/support/Utf8.h"

namespace utf8 = platform::utf8;

namespace {

// The code point reported for anything that is not a well-formed character.
constexpr uint32 kBad = utf8::kInvalid;

TEST(Utf8Decode, FormsOfOneToFourBytes)
{
    // text is a std::string so that a zero byte can be part of it. A broken form has length 1,
    // however many bytes seem to belong to it, so that a walk moves on by one byte and tries again
    // there. Length 0 appears at the end of the text alone.
    struct Case {
        const char* what;
        std::string text;
        size_t offset;
        uint32 codePoint;
        uint32 length;
    };
    // Literals such as "\xE2\x82\xAC" "b" are split because a hex escape takes in all hex digits
    // that follow; joined, the b would become part of the last escape.
    const Case cases[] = {
        {"ascii", "A", 0, 'A', 1},
        {"zero byte", std::string(1, '\0'), 0, 0, 1},
        {"smallest of two bytes", "\xC2\x80", 0, 0x80, 2},
        {"two bytes", "\xC3\xA9", 0, 0xE9, 2},
        {"largest of two bytes", "\xDF\xBF", 0, 0x7FF, 2},
        {"smallest of three bytes", "\xE0\xA0\x80", 0, 0x800, 3},
        {"three bytes", "\xE2\x82\xAC", 0, 0x20AC, 3},
        {"just below the surrogates", "\xED\x9F\xBF", 0, 0xD7FF, 3},
        {"just above the surrogates", "\xEE\x80\x80", 0, 0xE000, 3},
        {"largest of three bytes", "\xEF\xBF\xBF", 0, 0xFFFF, 3},
        {"smallest of four bytes", "\xF0\x90\x80\x80", 0, 0x10000, 4},
        {"four bytes", "\xF0\x9F\x98\x80", 0, 0x1F600, 4},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
        {"inside a text", "a\xE2\x82\xAC"
                          "b",
         1, 0x20AC, 3},

        {"overlong two bytes (zero)", "\xC0\x80", 0, kBad, 1},
        {"overlong two bytes (largest)", "\xC1\xBF", 0, kBad, 1},
        {"overlong three bytes (zero)", "\xE0\x80\x80", 0, kBad, 1},
        {"overlong three bytes (largest)", "\xE0\x9F\xBF", 0, kBad, 1},
        {"overlong four bytes (zero)", "\xF0\x80\x80\x80", 0, kBad, 1},
        {"overlong four bytes (largest)", "\xF0\x8F\xBF\xBF", 0, kBad, 1},
        {"first surrogate", "\xED\xA0\x80", 0, kBad, 1},
        {"last surrogate", "\xED\xBF\xBF", 0, kBad, 1},
        {"just past U+10FFFF", "\xF4\x90\x80\x80", 0, kBad, 1},
        {"lead byte F5", "\xF5\x80\x80\x80", 0, kBad, 1},
        {"lead byte F7", "\xF7\xBF\xBF\xBF", 0, kBad, 1},
        {"five-byte form", "\xF8\x88\x80\x80\x80", 0, kBad, 1},
        {"byte FF", "\xFF", 0, kBad, 1},
        {"stray continuation byte", "\x80", 0, kBad, 1},
        {"continuation byte of a character", "\xC3\xA9", 1, kBad, 1},
        {"two bytes cut short at the end", "\xC3", 0, kBad, 1},
        {"three bytes cut short at the end", "\xE2\x82", 0, kBad, 1},
        {"four bytes cut short at the end", "\xF0\x9F\x98", 0, kBad, 1},
        {"lead byte followed by ascii", "\xC3"
                                        "a",
         0, kBad, 1},
        {"lead byte followed by a lead byte", "\xE2\xC3\xA9", 0, kBad, 1},
        {"at the end", "a", 1, kBad, 0},
        {"empty", "", 0, kBad, 0},
    };
    for (const Case& c : cases) {
        utf8::Character got = utf8::DecodeAt(c.text, c.offset);
        EXPECT_EQ(got.codePoint, c.codePoint) << c.what;
        EXPECT_EQ(got.length, c.length) << c.what;
        // LengthAt must give the same step as the full decoder, or walks with one and the other
        // would drift apart.
        EXPECT_EQ(utf8::LengthAt(c.text, c.offset), c.length) << c.what;
    }
}

// Goes through all of 0 to 0x10FFFF, encodes each value and decodes it back. ASSERT ends the test
// at the first mismatch, where EXPECT could report over a million.
TEST(Utf8Decode, EveryCodePointRoundTripsThroughTheEncoder)
{
    for (uint32 cp = 0; cp <= 0x10FFFF; cp++) {
        std::string bytes;
        utf8::Append(bytes, cp);
        // Surrogates are not characters: the encoder appends nothing, so there is nothing to
        // decode.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            ASSERT_TRUE(bytes.empty()) << std::hex << cp;
            continue;
        }
        // The shortest form is the one allowed: 0x7FF still takes 2 bytes, 0x800 takes 3, and
        // 0x10000 is the first with 4.
        const size_t expected = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        ASSERT_EQ(bytes.size(), expected) << std::hex << cp;
        utf8::Character back = utf8::DecodeAt(bytes, 0);
        ASSERT_EQ(back.codePoint, cp) << std::hex << cp;
        ASSERT_EQ(back.length, expected) << std::hex << cp;
    }
    std::string past;
    // Values past the last code point are ignored in the same way, the first of them and the
    // largest uint32.
    utf8::Append(past, 0x110000);
    utf8::Append(past, 0xFFFFFFFF);
    EXPECT_TRUE(past.empty());
}

// "a", "é" (2 bytes), "€" (3), "😀" (4), a stray continuation byte, "€"
// without its last byte followed by "b", and "😀" cut short at the end.
class Utf8Boundaries : public ::testing::Test {
protected:
    // By offset: a at 0, "é" at 1, "€" at 3, "😀" at 6, the stray byte at 10, the broken "€" at 11
    // and 12, b at 13, and the cut "😀" at 14 to 16. The literal is split before the b so that it
    // does not join the hex escape.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xE2\x82"
                             "b\xF0\x9F\x98";
    // Every byte that is not part of a whole character is a character of its own, which is why all
    // offsets from 10 on are boundaries. The last entry, 17, is the end of the text; the list must
    // stay in ascending order for AtOrBefore.
    const std::vector<size_t> boundaries = {0, 1, 3, 6, 10, 11, 12, 13, 14, 15, 16, 17};

    // The boundary at or before offset.
    size_t AtOrBefore(size_t offset) const
    {
        // The last boundary that fits wins, so offset 8, inside the four-byte character, gives 6.
        // An offset past the end gives 17.
        size_t best = 0;
        for (size_t b : boundaries)
            if (b <= offset)
                best = b;
        return best;
    }
};

TEST_F(Utf8Boundaries, StepsForwardAndBackByCharacter)
{
    // Ties the hand-written table to the text: whoever changes one has to change the other.
    ASSERT_EQ(text.size(), boundaries.back());
    for (size_t k = 0; k + 1 < boundaries.size(); k++) {
        EXPECT_EQ(utf8::Next(text, boundaries[k]), boundaries[k + 1]) << "from " << boundaries[k];
        EXPECT_EQ(utf8::Previous(text, boundaries[k + 1]), boundaries[k]) << "from " << boundaries[k + 1];
    }
    EXPECT_EQ(utf8::Next(text, text.size()), text.size());
    // An offset past the end is treated as the end, here and for Previous below, which then finds
    // the last broken byte at 16.
    EXPECT_EQ(utf8::Next(text, text.size() + 5), text.size());
    EXPECT_EQ(utf8::Previous(text, 0), 0u);
    EXPECT_EQ(utf8::Previous(text, text.size() + 5), 16u);
    // Back over the whole four-byte character, not into it.
    EXPECT_EQ(utf8::Previous(text, 10), 6u);
}

TEST_F(Utf8Boundaries, OffsetsInsideACharacterBelongToIt)
{
    for (size_t offset = 0; offset < text.size(); offset++) {
        // Example for offset 4, inside "€": the start is 3, Next gives 6 just as it does from 3,
        // and Previous from 5 goes back to 3.
        size_t start = AtOrBefore(offset);
        EXPECT_EQ(utf8::CharacterStart(text, offset), start) << "at " << offset;
        EXPECT_EQ(utf8::Next(text, offset), utf8::Next(text, start)) << "at " << offset;
        EXPECT_EQ(utf8::Previous(text, offset + 1), start) << "at " << offset;
    }
    EXPECT_EQ(utf8::CharacterStart(text, text.size()), text.size());
}

TEST_F(Utf8Boundaries, CutKeepsWholeCharactersOnly)
{
    // Runs two past the size to show that a limit larger than the text keeps all of it. With a
    // limit of 5 the cut is at 3, because "€" would need 6.
    for (size_t maxBytes = 0; maxBytes <= text.size() + 2; maxBytes++)
        EXPECT_EQ(utf8::CutLength(text, maxBytes), AtOrBefore(maxBytes)) << "max " << maxBytes;
    EXPECT_EQ(utf8::CutLength("", 4), 0u);
}

TEST_F(Utf8Boundaries, CountsCharacters)
{
    // The 12 boundaries include the end, which leaves 11 characters, broken bytes counted one by
    // one.
    EXPECT_EQ(utf8::Count(text), boundaries.size() - 1);
    EXPECT_EQ(utf8::Count(""), 0u);
}

// A text is valid only when every character in it is, wherever the bad one
// stands: first, last, or cut short by the end.
TEST(Utf8Validity, OneBadCharacterAnywhereMakesTheTextInvalid)
{
    // The good text in front of a bad character shows that the check does not stop early; the row
    // with the zero byte needs an explicit length to get past the zero.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", true},  // 2, 3 and 4 bytes
        {"\xF4\x8F\xBF\xBF", true},                                    // U+10FFFF
        {"\x80" "abc", false},                                         // stray continuation first
        {"abc\xC3", false},                                             // lead cut short at the end
        {"abc\xE2\x82", false},
        {"ab\xC0\xAF", false},                                         // overlong '/'
        {"ab\xE0\x80\xAF", false},                                     // overlong, three bytes
        {"ab\xED\xA0\x80", false},                                     // a surrogate
        {"ab\xF4\x90\x80\x80", false},                                 // past U+10FFFF
        {"ab\xFF", false},
        {std::string("a\0b", 3), true},                                 // a zero byte is a character
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8::IsValid(c.text), c.valid) << testing::PrintToString(c.text);
}

// The boundary functions look back a few bytes instead of decoding from the
// start; on every short mix of lead, continuation and plain bytes they must
// agree with a walk from the start.
TEST(Utf8BoundariesExhaustive, LookingBackAgreesWithDecodingFromTheStart)
{
    // The bytes sit at the limits that decide whether a form is valid: after E0 the second byte
    // must be at least A0, after ED below A0, after F0 at least 90, after F4 below 90. 80 and BF
    // are the ends of the continuation range.
    const char alphabet[] = {'a', '\x80', '\x8F', '\x90', '\xA0', '\xBF', '\xC3', '\xE0', '\xED', '\xF0', '\xF4'};
    const size_t n = sizeof alphabet;
    for (size_t length = 1; length <= 5; length++) {
        // 11 to the power of length; for length 5 that is 161051 texts.
        size_t combinations = 1;
        for (size_t k = 0; k < length; k++)
            combinations *= n;
        for (size_t code = 0; code < combinations; code++) {
            std::string text;
            // Reads code as a number in base 11, lowest digit first, so every text of this length
            // comes up exactly once. For length 2, code 12 has the digits 1 and 1 and gives the
            // bytes 80 80.
            for (size_t k = 0, rest = code; k < length; k++, rest /= n)
                text += alphabet[rest % n];
            // For every byte, the offset at which its character starts, found by walking from the
            // front. This is the reference for the functions that look back.
            std::vector<size_t> startOf(text.size());
            size_t count = 0;
            // count goes up once per character in the loop header, while i jumps to the next
            // character in the body. It ends because inside the text LengthAt gives at least 1.
            for (size_t i = 0; i < text.size(); count++) {
                size_t next = i + utf8::LengthAt(text, i);
                for (size_t j = i; j < next; j++)
                    startOf[j] = i;
                i = next;
            }
            ASSERT_EQ(utf8::Count(text), count);
            for (size_t i = 0; i < text.size(); i++) {
                ASSERT_EQ(utf8::CharacterStart(text, i), startOf[i]) << testing::PrintToString(text) << " at " << i;
                ASSERT_EQ(utf8::Previous(text, i + 1), startOf[i]) << testing::PrintToString(text) << " at " << i;
                // A limit of i + 1 bytes ends just before byte i + 1. If that byte belongs to a
                // character begun earlier, the cut moves back to its start: for C3 80 and a limit
                // of 1 it is 0. With no byte after the limit the whole text stays.
                size_t cut = i + 1 < text.size() ? startOf[i + 1] : text.size();
                ASSERT_EQ(utf8::CutLength(text, i + 1), cut) << testing::PrintToString(text) << " max " << i + 1;
            }
        }
    }
}

}  // namespace
