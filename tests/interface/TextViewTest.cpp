// BTextView as a model of bytes, caret and selection: editing, character
// boundaries, the byte limit, invalid UTF-8 and the clipboard. These run on
// a view that is not in a window; the window-driven input (mouse, Shift,
// focus) is in TextControlTest.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Clipboard.h"
#include "platform/interface/TextView.h"

namespace {

class TextViewModel : public ::testing::Test {
protected:
    TextViewModel()
        : view(BRect(0, 0, 199, 19), "text", BRect(), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
    {
        view.SetModificationHook([this] { modifications++; });
    }

    std::string Text() const { return view.Text(); }
    std::pair<int32, int32> Selection() const
    {
        int32 s, f;
        view.GetSelection(&s, &f);
        return {s, f};
    }
    void Key(char key) { view.KeyDown(&key, 1); }
    void Type(const std::string& text) { view.KeyDown(text.data(), int32(text.size())); }

    BTextView view;
    int modifications = 0;
};

using Sel = std::pair<int32, int32>;

// "a" (1 byte), "é" (2), "€" (3), "😀" (4), "b" (1): boundaries 0 1 3 6 10 11.
const std::string kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                           "b";

TEST(TextViewBoundaries, CharacterLengthFollowsTheDecoder)
{
    struct Case {
        const char* what;
        std::string text;
        int32 offset;
        int32 length;
    };
    const Case cases[] = {
        {"ascii", "a", 0, 1},
        {"two bytes", "\xC3\xA9", 0, 2},
        {"three bytes", "\xE2\x82\xAC", 0, 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0, 4},
        {"continuation byte alone", "\x82", 0, 1},
        {"lead byte cut short at the end", "\xE2\x82", 0, 1},
        {"lead byte followed by ascii", "\xC3"
                                        "a",
         0, 1},
        {"overlong zero", "\xC0\x80", 0, 1},
        {"overlong three-byte form", "\xE0\x80\xAF", 0, 1},
        {"surrogate", "\xED\xA0\x80", 0, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
        {"byte 0xFF", "\xFF", 0, 1},
        {"past the end", "a", 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BTextView::CharLengthAt(c.text.data(), int32(c.text.size()), c.offset), c.length)
            << c.what;
    }
}

TEST(TextViewBoundaries, FitNeverCutsACharacter)
{
    struct Case {
        int32 maxBytes;
        int32 fits;
    };
    // Boundaries of kMixed: 0 1 3 6 10 11.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {5, 3}, {9, 6}, {10, 10}, {11, 11}, {50, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(BTextView::FitAtBoundary(kMixed.data(), int32(kMixed.size()), c.maxBytes), c.fits)
            << "max " << c.maxBytes;
    // Bad bytes are characters of one byte each, so they may be cut between.
    const std::string bad = "\xFF\xFE\xFD";
    EXPECT_EQ(BTextView::FitAtBoundary(bad.data(), 3, 2), 2);
}

TEST_F(TextViewModel, CaretStepsOverWholeCharacters)
{
    view.SetText(kMixed.c_str());
    EXPECT_EQ(Selection(), Sel(11, 11));  // SetText leaves the caret at the end
    const int32 leftStops[] = {10, 6, 3, 1, 0, 0};
    for (int32 stop : leftStops) {
        Key(B_LEFT_ARROW);
        EXPECT_EQ(Selection(), Sel(stop, stop));
    }
    const int32 rightStops[] = {1, 3, 6, 10, 11, 11};
    for (int32 stop : rightStops) {
        Key(B_RIGHT_ARROW);
        EXPECT_EQ(Selection(), Sel(stop, stop));
    }
    Key(B_HOME);
    EXPECT_EQ(Selection(), Sel(0, 0));
    Key(B_END);
    EXPECT_EQ(Selection(), Sel(11, 11));
}

TEST_F(TextViewModel, ArrowsCollapseASelectionToItsEdge)
{
    view.SetText("hello");
    view.Select(1, 4);
    Key(B_LEFT_ARROW);
    EXPECT_EQ(Selection(), Sel(1, 1));
    view.Select(1, 4);
    Key(B_RIGHT_ARROW);
    EXPECT_EQ(Selection(), Sel(4, 4));
}

TEST_F(TextViewModel, BackspaceAndDeleteRemoveWholeCharacters)
{
    struct Case {
        const char* what;
        Sel selection;
        char key;
        std::string expected;
        Sel after;
    };
    const Case cases[] = {
        {"backspace after the emoji", {10, 10}, B_BACKSPACE, "a\xC3\xA9\xE2\x82\xAC" "b", {6, 6}},
        {"backspace after the euro", {6, 6}, B_BACKSPACE, "a\xC3\xA9\xF0\x9F\x98\x80" "b", {3, 3}},
        {"backspace at the start", {0, 0}, B_BACKSPACE, kMixed, {0, 0}},
        {"delete before the e-acute", {1, 1}, B_DELETE, "a\xE2\x82\xAC\xF0\x9F\x98\x80" "b", {1, 1}},
        {"delete at the end", {11, 11}, B_DELETE, kMixed, {11, 11}},
        {"backspace on a selection", {1, 10}, B_BACKSPACE, "ab", {1, 1}},
        {"delete on a selection", {3, 11}, B_DELETE, "a\xC3\xA9", {3, 3}},
    };
    for (const Case& c : cases) {
        view.SetText(kMixed.c_str());
        view.Select(c.selection.first, c.selection.second);
        Key(c.key);
        EXPECT_EQ(Text(), c.expected) << c.what;
        EXPECT_EQ(Selection(), c.after) << c.what;
    }
}

TEST_F(TextViewModel, CaretAndBackspaceStepOverWholeClusters)
{
    struct Case {
        const char* what;
        std::string cluster;
    };
    const Case cases[] = {
        {"e and a combining acute", "e\xCC\x81"},
        {"a ZWJ family", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"Hangul jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"},
        {"a flag", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
        {"a Devanagari vowel sign", "\xE0\xA4\x95\xE0\xA4\xBF"},
        {"a Devanagari conjunct", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"},
        {"a conjunct with a vowel sign", "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},
        {"three consonants in one conjunct",
         "\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0"},
        {"a half form made with ZWJ", "\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7"},
        {"a Bengali conjunct", "\xE0\xA6\x95\xE0\xA7\x8D\xE0\xA6\xB7"},
        // The Latin letter after a final virama stays its own.
        {"a virama at the end of the script's run", "\xE0\xA4\x95\xE0\xA5\x8D"},
    };
    for (const Case& c : cases) {
        const std::string text = "x" + c.cluster + "y";
        const int32 end = int32(1 + c.cluster.size());
        view.SetText(text.c_str());
        view.Select(1, 1);
        Key(B_RIGHT_ARROW);
        EXPECT_EQ(Selection(), Sel(end, end)) << c.what;
        Key(B_LEFT_ARROW);
        EXPECT_EQ(Selection(), Sel(1, 1)) << c.what;
        view.Select(end, end);
        Key(B_BACKSPACE);
        EXPECT_EQ(Text(), "xy") << c.what;
        view.SetText(text.c_str());
        view.Select(1, 1);
        Key(B_DELETE);
        EXPECT_EQ(Text(), "xy") << c.what;
    }
}

// Clusters in a row: the caret stops between them and nowhere inside.
TEST_F(TextViewModel, CaretStopsBetweenIndicLettersOnly)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<int32> stops;
    };
    const Case cases[] = {
        // na, ma, s-t-e: "namaste".
        {"namaste", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87",
         {0, 3, 6, 18}},
        // A virama does not reach into another script's consonant.
        {"Devanagari virama, Bengali consonant", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA6\xB7", {0, 6, 9}},
        {"two syllables without a virama", "\xE0\xA4\x95\xE0\xA4\xB7", {0, 3, 6}},
    };
    for (const Case& c : cases) {
        view.SetText(c.text.c_str());
        view.Select(0, 0);
        std::vector<int32> seen{0};
        for (size_t i = 1; i < c.stops.size(); i++) {
            Key(B_RIGHT_ARROW);
            seen.push_back(Selection().first);
        }
        EXPECT_EQ(seen, c.stops) << c.what;
        std::vector<int32> back{Selection().first};
        for (size_t i = 1; i < c.stops.size(); i++) {
            Key(B_LEFT_ARROW);
            back.insert(back.begin(), Selection().first);
        }
        EXPECT_EQ(back, c.stops) << c.what;
    }
}

// Right-to-left text: the arrows move the caret the way they point, so
// through a Hebrew word Right goes backwards in the text; the caret sits at
// the edge of the letter it is before, wherever bidi put that letter.
const std::string kShalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // four letters, two bytes each

TEST_F(TextViewModel, ArrowsMoveVisuallyThroughRightToLeftRuns)
{
    struct Case {
        const char* what;
        std::string text;
        int32 from;
        char key;
        std::vector<int32> visits;  // the caret after each press
    };
    const Case cases[] = {
        // "abc " then the word: its first letter is drawn at the far right.
        {"Right from Latin into Hebrew", "abc " + kShalom, 3, B_RIGHT_ARROW, {4 + 8, 4 + 6, 4 + 4, 4 + 2, 4, 4}},
        {"Left from the end of the line back into Latin", "abc " + kShalom, 4, B_LEFT_ARROW,
         {4 + 2, 4 + 4, 4 + 6, 4 + 8, 3, 2}},
        {"Left through a Hebrew line", kShalom, 0, B_LEFT_ARROW, {2, 4, 6, 8, 8}},
        {"Right through a Hebrew line", kShalom, 8, B_RIGHT_ARROW, {6, 4, 2, 0, 0}},
        // A line that starts in Hebrew reads right to left: "ok" is drawn
        // at its left end, and Left after the word walks into it from its
        // right edge.
        {"Hebrew then Latin, Left", kShalom + " ok", 8, B_LEFT_ARROW, {11, 10, 9, 9}},
        {"Hebrew then Latin, Right", kShalom + " ok", 9, B_RIGHT_ARROW, {10, 11, 8, 6}},
    };
    for (const Case& c : cases) {
        view.SetText(c.text.c_str());
        view.Select(c.from, c.from);
        std::vector<int32> visits;
        for (size_t i = 0; i < c.visits.size(); i++) {
            Key(c.key);
            visits.push_back(Selection().first);
        }
        EXPECT_EQ(visits, c.visits) << c.what;
    }
}

TEST_F(TextViewModel, TheCaretSitsWhereBidiDrewItsLetter)
{
    const std::string text = "abc " + kShalom;
    view.SetText(text.c_str());
    auto x = [&](int32 offset) { return view.PointAt(offset).x; };
    // Latin left to right, then the Hebrew word's letters right to left,
    // its end meeting the blank.
    EXPECT_LT(x(0), x(3));
    EXPECT_GT(x(4), x(6));
    EXPECT_GT(x(6), x(8));
    EXPECT_GT(x(8), x(10));
    EXPECT_GT(x(10), x(12));
    EXPECT_GT(x(12), x(3));
    EXPECT_EQ(x(4) - x(12), view.StringWidth(kShalom.c_str()));
    // A click near a stop finds it.
    for (int32 offset : {0, 3, 4, 6, 8, 10, 12})
        EXPECT_EQ(view.OffsetAt(BPoint(x(offset) + 1, 5)), offset) << offset;
    // The selection of the first Hebrew letter is drawn over that letter:
    // at the right end.
    view.Select(4, 6);
    EXPECT_EQ(Selection(), Sel(4, 6));
}

TEST_F(TextViewModel, OffsetsInsideACharacterSnapToItsStart)
{
    view.SetText(kMixed.c_str());
    view.Select(2, 8);  // inside "é" and inside the emoji
    EXPECT_EQ(Selection(), Sel(1, 6));
    view.Select(9, -5);  // reversed and out of range
    EXPECT_EQ(Selection(), Sel(0, 6));
    view.Select(4, 400);
    EXPECT_EQ(Selection(), Sel(3, 11));
    view.Delete(2, 5);  // from inside "é" to inside "€": both snap back
    EXPECT_EQ(Text(), "a\xE2\x82\xAC\xF0\x9F\x98\x80" "b");
}

TEST_F(TextViewModel, InsertReplacesTheSelectionAndLeavesTheCaretAfter)
{
    view.SetText("Friends");
    view.Select(7, 7);
    view.Insert(",");
    view.Insert("Work");
    EXPECT_EQ(Text(), "Friends,Work");
    EXPECT_EQ(Selection(), Sel(12, 12));
    view.Select(0, 7);
    view.Insert("Family", 3);
    EXPECT_EQ(Text(), "Fam,Work");
    EXPECT_EQ(Selection(), Sel(3, 3));
    view.Select(3, 8);
    view.Delete();
    EXPECT_EQ(Text(), "Fam");
}

TEST_F(TextViewModel, ByteLimitCutsTypedAndInsertedTextAtABoundary)
{
    struct Case {
        const char* what;
        int32 maxBytes;
        std::string before;
        Sel selection;
        std::string typed;
        std::string expected;
    };
    const Case cases[] = {
        {"room for one byte of a two-byte char", 4, "abc", {3, 3}, "\xC3\xA9", "abc"},
        {"room for the euro but not the emoji", 6, "abc", {3, 3},
         "\xE2\x82\xAC\xF0\x9F\x98\x80", "abc\xE2\x82\xAC"},
        {"ascii cut at the limit", 5, "abc", {3, 3}, "defg", "abcde"},
        {"full field refuses", 3, "abc", {1, 1}, "x", "abc"},
        {"a selection makes room", 3, "abc", {0, 2}, "xyz", "xyc"},
        {"bad bytes count one each", 5, "abc", {3, 3}, "\xFF\xFE\xFD", "abc\xFF\xFE"},
    };
    for (const Case& c : cases) {
        view.SetMaxBytes(c.maxBytes);
        view.SetText(c.before.c_str());
        view.Select(c.selection.first, c.selection.second);
        Type(c.typed);
        EXPECT_EQ(Text(), c.expected) << c.what << " (typed)";
        view.SetText(c.before.c_str());
        view.Select(c.selection.first, c.selection.second);
        view.Insert(c.typed.c_str());
        EXPECT_EQ(Text(), c.expected) << c.what << " (Insert)";
    }
}

TEST_F(TextViewModel, SetTextKeepsEveryByteWhateverTheLimit)
{
    view.SetMaxBytes(2);
    const std::string bad = "ab\xFF\xC3(\xE2\x82";
    view.SetText(bad.c_str());
    EXPECT_EQ(Text(), bad);
    EXPECT_EQ(view.TextLength(), int32(bad.size()));
    // Nothing more fits, but deleting still works.
    Type("z");
    EXPECT_EQ(Text(), bad);
    Key(B_BACKSPACE);
    EXPECT_EQ(Text(), "ab\xFF\xC3(\xE2");
}

TEST_F(TextViewModel, CaretCrossesBadBytesOneByteAtATime)
{
    const std::string bad = "a\xFF\xC3"
                            "b\xE2\x82";  // bad byte, a lead byte cut short, a cut sequence
    view.SetText(bad.c_str());
    Key(B_HOME);
    for (int32 expected = 1; expected <= int32(bad.size()); expected++) {
        Key(B_RIGHT_ARROW);
        EXPECT_EQ(Selection(), Sel(expected, expected));
    }
    // Editing next to them leaves the rest untouched.
    view.Select(1, 1);
    Type("Z");
    EXPECT_EQ(Text(), "aZ\xFF\xC3"
                      "b\xE2\x82");
    // Widths exist for every byte (a replacement glyph each).
    EXPECT_GT(view.PointAt(3).x, view.PointAt(2).x);
    EXPECT_GT(view.PointAt(7).x, view.PointAt(6).x);
}

TEST_F(TextViewModel, TypedLineBreaksAndControlsDoNotHideInTheText)
{
    Type("one\ntwo\r\nthree\tfour\x01!");
    EXPECT_EQ(Text(), "one two three four!");
}

TEST_F(TextViewModel, ReadOnlyViewMovesButDoesNotEdit)
{
    view.SetText("abc");
    view.MakeEditable(false);
    Type("x");
    Key(B_BACKSPACE);
    Key(B_LEFT_ARROW);
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(Selection(), Sel(2, 2));
}

TEST_F(TextViewModel, ModificationHookSeesEveryChangeAndOnlyChanges)
{
    view.SetText("abc");
    EXPECT_EQ(modifications, 1);
    view.SetText("abc");  // the same text
    view.Select(0, 2);
    Key(B_LEFT_ARROW);
    Key(B_BACKSPACE);  // nothing before the caret
    EXPECT_EQ(modifications, 1);
    Type("x");
    Key(B_BACKSPACE);
    view.Insert("yz");
    view.Delete(0, 1);
    EXPECT_EQ(modifications, 5);
    EXPECT_EQ(Text(), "zabc");
}

TEST_F(TextViewModel, OffsetAtPicksTheNearerEdge)
{
    view.SetText("WWW");
    float w0 = view.PointAt(0).x;
    float w1 = view.PointAt(1).x;
    float y = view.PointAt(0).y + 2;
    EXPECT_EQ(view.OffsetAt(BPoint(w0 - 30, y)), 0);
    EXPECT_EQ(view.OffsetAt(BPoint(w0 + (w1 - w0) / 4, y)), 0);
    EXPECT_EQ(view.OffsetAt(BPoint(w1 - (w1 - w0) / 4, y)), 1);
    EXPECT_EQ(view.OffsetAt(BPoint(500, y)), 3);
}

TEST_F(TextViewModel, CopyCutAndPasteGoThroughTheClipboard)
{
    BClipboard clipboard("text-view-test");
    view.SetText("hello w\xC3\xB6rld");
    view.Select(6, 12);
    view.Copy(&clipboard);
    EXPECT_EQ(Text(), "hello w\xC3\xB6rld");
    ASSERT_TRUE(clipboard.Lock());
    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(clipboard.Data()->FindData("text/plain", B_MIME_TYPE, &data, &size), B_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size_t(size)), "w\xC3\xB6rld");
    clipboard.Unlock();

    view.Cut(&clipboard);
    EXPECT_EQ(Text(), "hello ");
    view.Select(0, 0);
    view.Paste(&clipboard);
    EXPECT_EQ(Text(), "w\xC3\xB6rldhello ");
    EXPECT_EQ(Selection(), Sel(6, 6));

    // A paste beyond the limit is cut inside the text at a boundary: room
    // for "w" and one byte of "ö" leaves just "w".
    view.SetMaxBytes(view.TextLength() + 2);
    view.Paste(&clipboard);
    EXPECT_EQ(Text(), "w\xC3\xB6rldw" "hello ");
}

TEST_F(TextViewModel, NothingToCopyLeavesTheClipboardAlone)
{
    BClipboard clipboard("text-view-empty");
    view.SetText("keep");
    view.Select(0, 4);
    view.Copy(&clipboard);
    view.Select(2, 2);
    view.Copy(&clipboard);
    view.Cut(&clipboard);
    EXPECT_EQ(Text(), "keep");
    view.Select(0, 0);
    view.Paste(&clipboard);
    EXPECT_EQ(Text(), "keepkeep");
}

TEST_F(TextViewModel, ClipboardMessagesReachTheView)
{
    view.SetText("abc");
    BMessage selectAll(B_SELECT_ALL);
    view.MessageReceived(&selectAll);
    EXPECT_EQ(Selection(), Sel(0, 3));
    BMessage copy(B_COPY);
    view.MessageReceived(&copy);
    BMessage cut(B_CUT);
    view.MessageReceived(&cut);
    EXPECT_EQ(Text(), "");
    BMessage paste(B_PASTE);
    view.MessageReceived(&paste);
    view.MessageReceived(&paste);
    EXPECT_EQ(Text(), "abcabc");
}

}  // namespace
