// Names in every script: fallback faces draw what DejaVu lacks, shaping and
// the bidirectional algorithm place the glyphs, Latin keeps its widths, and
// a row too narrow for its text ends in "…". Rows are drawn by BStringItems
// in a list on the headless display.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ListTestWindow.h"
#include "platform/display/PngWriter.h"
#include "platform/interface/Font.h"
#include "platform/interface/FontEngine.h"
#include "platform/interface/ListView.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/TextControl.h"
#include "platform/support/Utf8.h"

namespace {

using listtest::RecordingWindow;
using listtest::WindowFixture;
using platform::FontEngine;
using platform::FontFaceId;

const std::string kReplacement = "\xEF\xBF\xBD";

struct Script {
    const char* name;
    const char* text;
};
const Script kScripts[] = {
    {"CJK", "山田太郎"},
    {"Hebrew", "דוד לוי"},
    {"Arabic", "محمد علي"},
    {"Devanagari", "देवनागरी"},
    {"Thai", "สมชาย"},
};

bool Drawable(const char* text)
{
    return FontEngine::Default().CanDraw(FontFaceId::Sans, text);
}

std::string Replacements(const char* text)
{
    std::string out;
    for (size_t i = platform::utf8::Count(text); i > 0; i--)
        out += kReplacement;
    return out;
}

// One list of rows in a headless window; a row's pixels are what it drew.
class ScriptRows : public ::testing::Test, public WindowFixture {
protected:
    void Open(const std::vector<std::string>& rows, float width = 299)
    {
        auto* w = new RecordingWindow(BRect(40, 40, 40 + width, 339));
        list = new BListView(BRect(0, 0, width, 299), "rows");
        for (const std::string& text : rows)
            list->AddItem(new BStringItem(text.c_str()));
        w->AddChild(list);
        Start(w);
    }
    void TearDown() override { Stop(); }

    // Every pixel of a row, row by row.
    std::vector<uint32> RowPixels(int32 row)
    {
        if (!window->Lock())
            return {};
        BRect r = list->ItemFrame(row);
        window->Unlock();
        return RowColumns(row, 0, int32(r.right) - int32(r.left) + 1);
    }

    // The pixels of columns [left, right) of a row, row by row.
    std::vector<uint32> RowColumns(int32 row, int32 left, int32 right)
    {
        std::vector<uint32> out;
        if (!window->Lock())
            return out;
        window->UpdateIfNeeded();
        const platform::Framebuffer& frame = window->platform_framebuffer();
        BRect r = list->ItemFrame(row);
        for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
            for (int32 x = int32(r.left) + left; x < int32(r.left) + right; x++)
                out.push_back(frame.PixelAt(x, y));
        window->Unlock();
        return out;
    }

    BListView* list = nullptr;
};

TEST_F(ScriptRows, EachScriptIsDrawnNotReplaced)
{
    std::vector<std::string> rows;
    for (const Script& s : kScripts) {
        if (!Drawable(s.text))
            GTEST_SKIP() << "no font for the " << s.name << " name";
        rows.push_back(s.text);
        rows.push_back(Replacements(s.text));
    }
    Open(rows);
    std::vector<std::vector<uint32>> drawn;
    for (size_t i = 0; i < std::size(kScripts); i++) {
        std::vector<uint32> name = RowPixels(int32(2 * i));
        EXPECT_NE(name, RowPixels(int32(2 * i + 1))) << kScripts[i].name << " drew replacement glyphs";
        for (size_t j = 0; j < drawn.size(); j++)
            EXPECT_NE(name, drawn[j]) << kScripts[i].name << " looks like " << kScripts[j].name;
        drawn.push_back(name);
    }
}

TEST_F(ScriptRows, ANarrowRowEndsInAnEllipsisAndKeepsItsText)
{
    const BFont font;
    const char* text = "Yahoo Messenger";
    const float room = 60 + 1 - 4;  // the row's width less the text's inset
    std::string cut = font.TruncateString(text, room);
    ASSERT_LT(cut.size(), std::string(text).size());
    Open({text, cut}, 60);
    EXPECT_EQ(RowPixels(0), RowPixels(1)) << "the row draws " << cut;
    ASSERT_TRUE(window->Lock());
    EXPECT_STREQ(static_cast<BStringItem*>(list->ItemAt(0))->Text(), text);
    window->Unlock();
}

// A name of Hebrew and Latin words in a row: the Latin word is drawn where
// the bidirectional order puts it. The line takes the direction of its first
// strong letter, and the row's text starts at the left inset either way, so
// the word begins after the width of what goes visually left of it.
TEST_F(ScriptRows, AMixedHebrewAndLatinNamePutsTheLatinWordWhereBidiSays)
{
    struct Case {
        std::string name;
        std::string latin;      // the Latin word looked for
        std::string leftOfIt;   // what the bidi order draws left of it
    };
    const Case cases[] = {
        {"Dana כהן", "Dana", ""},                 // left to right: first
        {"כהן Dana", "Dana", ""},                 // right to left: the Latin word goes left
        {"Dana כהן Lee", "Lee", "Dana כהן "},     // left to right: last
        {"כהן Dana לוי", "Dana", "לוי "},         // right to left: the last Hebrew word leads
    };
    if (!Drawable("כהן"))
        GTEST_SKIP() << "no Hebrew font";
    std::vector<std::string> rows;
    for (const Case& c : cases) {
        rows.push_back(c.name);
        rows.push_back(c.latin);
    }
    Open(rows);
    const BFont font;
    const int32 inset = 4;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        const int32 width = int32(font.StringWidth(c.latin.c_str()));
        const int32 at = inset + int32(font.StringWidth(c.leftOfIt.c_str()));
        std::vector<uint32> alone = RowColumns(int32(2 * i + 1), inset, inset + width);
        const uint32 background = RowColumns(int32(2 * i + 1), 0, 1).front();
        ASSERT_TRUE(std::any_of(alone.begin(), alone.end(), [&](uint32 p) { return p != background; }))
            << "the word " << c.latin << " is not drawn";
        EXPECT_EQ(RowColumns(int32(2 * i), at, at + width), alone)
            << c.name << ": " << c.latin << " is not drawn at " << at;
    }
}

// Not a check: with RW_SCRIPT_SHOTS naming a folder, writes scripts.png
// there, rows of names in several scripts, a cut row and a text field, for
// a person to look at.
TEST_F(ScriptRows, PictureOnRequest)
{
    const char* folder = getenv("RW_SCRIPT_SHOTS");
    if (!folder)
        GTEST_SKIP() << "set RW_SCRIPT_SHOTS to a folder to get a picture";
    std::vector<std::string> rows = {"Zoë Ωmega 日本語 עברית", "Müller-Lüdenscheidt, José"};
    for (const Script& s : kScripts)
        rows.push_back(std::string(s.name) + ": " + s.text);
    rows.push_back("A name far too long for its row: Bartholomew Montgomery-Featherstonehaugh");
    Open(rows);
    ASSERT_TRUE(window->Lock());
    list->ResizeTo(299, list->ItemFrame(int32(rows.size()) - 1).bottom + 4);
    auto* field = new BTextControl(BRect(4, list->Frame().bottom + 8, 295, list->Frame().bottom + 30), "name",
                                   "Name", "Zoë 山田 דוד محمد देव", nullptr);
    window->AddChild(field);
    window->UpdateIfNeeded();
    EXPECT_EQ(platform::WritePng(window->platform_framebuffer(), std::string(folder) + "/scripts.png"), B_OK);
    window->Unlock();
}

// Where each character of a string sits, by its byte offset.
std::vector<int32> GlyphX(const std::string& text)
{
    std::vector<platform::PlacedGlyph> glyphs;
    FontEngine::Default().Layout(FontFaceId::Sans, 12, text.c_str(), int32(text.size()), &glyphs);
    std::vector<int32> x(text.size(), -1);
    for (const auto& g : glyphs)
        if (x[size_t(g.byte)] < 0)
            x[size_t(g.byte)] = g.x;
    return x;
}

TEST(ScriptLayout, MixedDirectionsFollowTheBidiOrder)
{
    const std::string hebrew = "שלום";  // four letters of two bytes
    struct Case {
        std::string text;
        size_t latinAt;   // byte offset of "abc"
        size_t hebrewAt;  // byte offset of the Hebrew word
    };
    const Case cases[] = {
        {"abc " + hebrew, 0, 4},  // a left-to-right line
        {hebrew + " abc", 9, 0},  // a right-to-left line: the Latin word goes left
    };
    for (const Case& c : cases) {
        std::vector<int32> x = GlyphX(c.text);
        int32 a = x[c.latinAt], b = x[c.latinAt + 1], cc = x[c.latinAt + 2];
        EXPECT_LT(a, b) << c.text;
        EXPECT_LT(b, cc) << c.text;
        for (size_t i = 0; i < 4; i++) {
            int32 letter = x[c.hebrewAt + 2 * i];
            EXPECT_GT(letter, cc) << c.text << ": Hebrew letter " << i << " is right of the Latin word";
            if (i > 0) {
                EXPECT_LT(letter, x[c.hebrewAt + 2 * (i - 1)]) << c.text << ": Hebrew reads right to left";
            }
        }
    }
}

TEST(ScriptLayout, WidthsAreWhatIsDrawnAndLatinKeepsItsWidths)
{
    const char* texts[] = {"Zoë Ωmega 日本語 עברית", "محمد علي", "देवनागरी", "e\xCC\x81", "a\nb 山"};
    for (const char* text : texts) {
        std::vector<platform::PlacedGlyph> glyphs;
        int32 advance = FontEngine::Default().Layout(FontFaceId::Sans, 12, text, -1, &glyphs);
        EXPECT_EQ(be_plain_font->StringWidth(text), float(advance)) << text;
        EXPECT_FALSE(glyphs.empty()) << text;
    }
    // Latin measures the same beside text that takes the shaping path.
    struct Case {
        const char* latin;
        float width;
    };
    const Case cases[] = {{"First name", 64}, {"Yahoo Messenger", 104}};
    for (const Case& c : cases) {
        std::string mixed = std::string(c.latin) + "山";
        if (!Drawable(mixed.c_str()))
            GTEST_SKIP() << "no CJK font";
        ASSERT_TRUE(FontEngine::Default().NeedsShaping(FontFaceId::Sans, mixed.c_str()));
        EXPECT_EQ(be_plain_font->StringWidth(c.latin), c.width);
        EXPECT_EQ(GlyphX(mixed)[std::string(c.latin).size()], int32(c.width)) << c.latin;
    }
    EXPECT_FALSE(FontEngine::Default().NeedsShaping(FontFaceId::Sans, "Zoë Ωmega, Müller-Lüdenscheidt"));
}

TEST(ScriptLayout, TruncationCutsWholeClustersAndFits)
{
    const BFont font;
    const std::string accented = "e\xCC\x81";  // e + combining acute
    std::string many;
    for (int i = 0; i < 12; i++)
        many += accented;
    struct Case {
        std::string text;
        float width;
    };
    const Case cases[] = {
        {"Yahoo Messenger", 104},  // fits exactly: unchanged
        {"Yahoo Messenger", 60},
        {many, 40},
        {"山田太郎 Zoë", 30},
        {"Zoë", 2},  // not even the ellipsis
    };
    for (const Case& c : cases) {
        std::string shown = font.TruncateString(c.text.c_str(), c.width);
        EXPECT_LE(font.StringWidth(shown.c_str()), c.width) << c.text;
        if (font.StringWidth(c.text.c_str()) <= c.width) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        if (shown.empty())
            continue;
        const std::string ellipsis = "\xE2\x80\xA6";
        ASSERT_GE(shown.size(), ellipsis.size());
        EXPECT_EQ(shown.substr(shown.size() - ellipsis.size()), ellipsis) << c.text;
        std::string kept = shown.substr(0, shown.size() - ellipsis.size());
        EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0) << c.text;
        // Never between a letter and its accent.
        if (c.text == many) {
            EXPECT_EQ(kept.size() % accented.size(), 0u) << shown;
        }
    }
}

}  // namespace
