// BTextControl and BTextView in a window on the headless display, driven by
// injected input as a user's would arrive: typing, Shift selection, mouse
// clicks, the clipboard shortcuts, Enter, focus and the disabled state, and
// an input method's compositions (sent as the screen backend reports them).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "TestWait.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/display/PngWriter.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/support/Json.h"
#include "WindowTestUtils.h"

namespace {

constexpr uint32 kCommit = rw_fourcc("cmit");
constexpr uint32 kModified = rw_fourcc("modi");
constexpr uint32 kSync = rw_fourcc("sync");

// Records the control messages that reach it (a control's default target
// is its window).
class RecordingWindow : public BWindow {
public:
    RecordingWindow() : BWindow(BRect(50, 50, 449, 149), "text", B_TITLED_WINDOW, 0) {}

    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> lock(fLock);
        if (message->what == kSync) {
            syncs++;
            return;
        }
        if (message->what == kCommit || message->what == kModified) {
            codes.push_back(message->what);
            if (message->what == kCommit) {
                const char* text = nullptr;
                BTextControl* source = nullptr;
                void* pointer = nullptr;
                if (message->FindPointer("source", &pointer) == B_OK)
                    source = dynamic_cast<BTextControl*>(static_cast<BControl*>(pointer));
                if (source)
                    text = source->Text();
                committed.push_back(text ? text : "?");
            }
            return;
        }
        BWindow::MessageReceived(message);
    }

    int Count(uint32 code)
    {
        std::lock_guard<std::mutex> lock(fLock);
        int n = 0;
        for (uint32 c : codes)
            n += c == code;
        return n;
    }

    std::mutex fLock;
    std::vector<uint32> codes;
    std::vector<std::string> committed;
    std::atomic<int> syncs{0};
};

class TextControlWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UseHeadlessDisplay();
        window = new RecordingWindow();
        first = new BTextControl(BRect(10, 10, 309, 29), "first", "Name", "", new BMessage(kCommit));
        first->SetModificationMessage(new BMessage(kModified));
        second = new BTextControl(BRect(10, 40, 309, 59), "second", "Other", "two",
                                  new BMessage(kCommit));
        window->AddChild(first);
        window->AddChild(second);
        window->Show();
        display = platform::CurrentHeadlessDisplay();
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(rwtest::WaitUntil([&] { return window->platform_display_id() != 0; }));
        id = window->platform_display_id();
    }

    void TearDown() override
    {
        if (window->Lock())
            window->Quit();
    }

    // Waits until the window has handled everything injected so far, and
    // what that posted to it in turn (a control's messages come after the
    // sync when the keys that send them came before it).
    void Sync()
    {
        int before = window->syncs.load();
        window->PostMessage(kSync, window);
        ASSERT_TRUE(rwtest::WaitUntil([&] { return window->syncs.load() > before; }));
        ASSERT_TRUE(rwtest::RunUntilIdle(window));
    }

    void Focus(BTextControl* control)
    {
        ASSERT_TRUE(window->Lock());
        control->MakeFocus(true);
        window->Unlock();
    }

    void Type(const std::string& text)
    {
        display->InjectText(id, text);
        Sync();
    }

    void Key(int32 key, uint32 modifiers = 0)
    {
        display->InjectKey(id, key, "", modifiers);
        Sync();
    }

    // An input method's composition so far (cursor in characters).
    void Compose(const std::string& text, int32 cursor)
    {
        display->InjectComposition(id, text, cursor);
        ASSERT_TRUE(rwtest::RunUntilIdle(window));
    }

    std::string CompositionOf(BTextControl* control)
    {
        EXPECT_TRUE(window->Lock());
        std::string text = control->TextView()->platform_composition();
        window->Unlock();
        return text;
    }

    // The window's pixels after everything pending was drawn.
    platform::Framebuffer Pixels()
    {
        EXPECT_TRUE(rwtest::RunUntilIdle(window));
        EXPECT_TRUE(window->Lock());
        window->UpdateIfNeeded();
        platform::Framebuffer frame = window->platform_framebuffer();
        window->Unlock();
        return frame;
    }

    // Window x of a byte offset into `text` as `control` would draw it
    // (unscrolled, left aligned).
    float XOf(BTextControl* control, const std::string& text, int32 offset)
    {
        EXPECT_TRUE(window->Lock());
        float x = WhereInWindow(control, 0).x + control->TextView()->StringWidth(text.c_str(), offset);
        window->Unlock();
        return x;
    }

    void Shortcut(char character)
    {
        display->InjectKey(id, platform::kKeyNone, std::string(1, character), B_COMMAND_KEY | B_CONTROL_KEY,
                           std::string(1, character));
        Sync();
    }

    // A point on the text's line, at the left edge of the character at offset.
    BPoint WhereInWindow(BTextControl* control, int32 offset)
    {
        BTextView* text = control->TextView();
        BPoint p = text->PointAt(offset);
        p.y += text->LineHeight() / 2;
        return text->ConvertToParent(control->ConvertToParent(p));
    }

    void Click(BPoint where, int32 clicks = 1, uint32 modifiers = 0)
    {
        display->InjectMouseDown(id, where, platform::kButtonPrimary, clicks, modifiers);
        display->InjectMouseUp(id, where, platform::kButtonPrimary, modifiers);
        Sync();
    }

    std::string TextOf(BTextControl* control)
    {
        EXPECT_TRUE(window->Lock());
        std::string text = control->Text();
        window->Unlock();
        return text;
    }

    std::pair<int32, int32> SelectionOf(BTextControl* control)
    {
        int32 s = -1, f = -1;
        EXPECT_TRUE(window->Lock());
        control->TextView()->GetSelection(&s, &f);
        window->Unlock();
        return {s, f};
    }

    RecordingWindow* window = nullptr;
    BTextControl* first = nullptr;
    BTextControl* second = nullptr;
    platform::HeadlessDisplay* display = nullptr;
    int32 id = 0;
};

using Sel = std::pair<int32, int32>;

TEST_F(TextControlWindow, TypingSendsAModificationPerEditAndEnterCommits)
{
    Focus(first);
    Type("h\xC3\xA9llo");
    EXPECT_EQ(TextOf(first), "h\xC3\xA9llo");
    EXPECT_EQ(window->Count(kModified), 5);  // one per character
    Key(platform::kKeyBackspace);
    EXPECT_EQ(TextOf(first), "h\xC3\xA9ll");
    EXPECT_EQ(window->Count(kModified), 6);
    EXPECT_EQ(window->Count(kCommit), 0);

    Key(platform::kKeyEnter);
    ASSERT_EQ(window->Count(kCommit), 1);
    EXPECT_EQ(window->committed[0], "h\xC3\xA9ll");

    // Leaving the field is not a commit; the other control sends nothing
    // for its edits since it has no modification message.
    Key(platform::kKeyTab);
    Type("x");
    EXPECT_EQ(window->Count(kCommit), 1);
    EXPECT_EQ(window->Count(kModified), 6);
    EXPECT_EQ(TextOf(second), "x");  // Tab selected all of "two"
}

TEST_F(TextControlWindow, ShiftWithTheArrowsExtendsTheSelection)
{
    Focus(first);
    Type("ab\xE2\x82\xAC" "cd");  // a b € c d: boundaries 0 1 2 5 6 7
    struct Step {
        int32 key;
        uint32 modifiers;
        Sel expected;
    };
    const Step steps[] = {
        {platform::kKeyLeft, B_SHIFT_KEY, {6, 7}},
        {platform::kKeyLeft, B_SHIFT_KEY, {5, 7}},
        {platform::kKeyLeft, B_SHIFT_KEY, {2, 7}},
        {platform::kKeyRight, B_SHIFT_KEY, {5, 7}},
        {platform::kKeyHome, B_SHIFT_KEY, {0, 7}},
        {platform::kKeyRight, 0, {7, 7}},
        {platform::kKeyHome, 0, {0, 0}},
        {platform::kKeyEnd, B_SHIFT_KEY, {0, 7}},
        {platform::kKeyLeft, 0, {0, 0}},
    };
    for (const Step& step : steps) {
        Key(step.key, step.modifiers);
        EXPECT_EQ(SelectionOf(first), step.expected) << "key " << step.key;
    }
}

TEST_F(TextControlWindow, MouseClicksPlaceTheCaretSelectWordsAndExtend)
{
    ASSERT_TRUE(window->Lock());
    first->SetText("alpha beta_2 gamma");
    window->Unlock();

    Click(WhereInWindow(first, 3));
    EXPECT_EQ(SelectionOf(first), Sel(3, 3));
    ASSERT_TRUE(window->Lock());
    EXPECT_TRUE(first->TextView()->IsFocus());
    window->Unlock();

    Click(WhereInWindow(first, 14), 1, B_SHIFT_KEY);
    EXPECT_EQ(SelectionOf(first), Sel(3, 14));

    // A double-click takes the word (letters, digits, underscore) or the
    // run of blanks under the pointer.
    struct Case {
        int32 offset;
        Sel word;
    };
    const Case cases[] = {{1, {0, 5}}, {8, {6, 12}}, {5, {5, 6}}, {16, {13, 18}}};
    for (const Case& c : cases) {
        BPoint where = WhereInWindow(first, c.offset);
        where.x += 1;
        display->InjectMouseDown(id, where, platform::kButtonPrimary, 1);
        display->InjectMouseUp(id, where);
        Click(where, 2);
        EXPECT_EQ(SelectionOf(first), c.word) << "offset " << c.offset;
    }
}

TEST_F(TextControlWindow, DraggingSelectsFromThePressToThePointer)
{
    ASSERT_TRUE(window->Lock());
    first->SetText("drag across");
    window->Unlock();
    display->InjectMouseDown(id, WhereInWindow(first, 2));
    display->InjectMouseMoved(id, WhereInWindow(first, 6));
    display->InjectMouseMoved(id, WhereInWindow(first, 9));
    display->InjectMouseUp(id, WhereInWindow(first, 9));
    Sync();
    EXPECT_EQ(SelectionOf(first), Sel(2, 9));
}

TEST_F(TextControlWindow, ClipboardShortcutsReachTheFocusedField)
{
    Focus(first);
    Type("copy me");
    Key(platform::kKeyLeft, B_SHIFT_KEY);
    Key(platform::kKeyLeft, B_SHIFT_KEY);
    Shortcut('c');
    Shortcut('x');
    EXPECT_EQ(TextOf(first), "copy ");
    Focus(second);  // selects all of "two"
    Shortcut('v');
    EXPECT_EQ(TextOf(second), "me");
    Shortcut('v');
    EXPECT_EQ(TextOf(second), "meme");
    // Command+A selects everything; the typed "a" of the shortcut is dropped.
    Shortcut('a');
    EXPECT_EQ(TextOf(second), "meme");
    EXPECT_EQ(SelectionOf(second), Sel(0, 4));
    // A Command key that no shortcut takes types nothing either.
    Shortcut('b');
    EXPECT_EQ(TextOf(second), "meme");
}

TEST_F(TextControlWindow, ADisabledControlTakesNoFocusAndNoInput)
{
    ASSERT_TRUE(window->Lock());
    second->SetEnabled(false);
    second->MakeFocus(true);
    EXPECT_FALSE(second->TextView()->IsFocus());
    first->MakeFocus(true);
    window->Unlock();
    Key(platform::kKeyTab);  // the only other field is disabled
    ASSERT_TRUE(window->Lock());
    EXPECT_TRUE(first->TextView()->IsFocus());
    window->Unlock();
    Click(WhereInWindow(second, 1));
    Type("zz");
    EXPECT_EQ(TextOf(second), "two");
    EXPECT_EQ(TextOf(first), "zz");

    ASSERT_TRUE(window->Lock());
    second->SetEnabled(true);
    window->Unlock();
    Key(platform::kKeyTab);
    ASSERT_TRUE(window->Lock());
    EXPECT_TRUE(second->TextView()->IsFocus());
    window->Unlock();
}

TEST_F(TextControlWindow, TheBoxStartsAtTheDividerAndTheCaretStaysInView)
{
    ASSERT_TRUE(window->Lock());
    first->SetDivider(60);
    EXPECT_EQ(first->Divider(), 60);
    BRect box = first->TextView()->Frame();
    EXPECT_GE(box.left, 60);
    EXPECT_LE(box.left, 62);
    EXPECT_EQ(box.right, first->Bounds().right - 1);
    first->MakeFocus(true);
    window->Unlock();

    Type(std::string(120, 'w'));
    ASSERT_TRUE(window->Lock());
    BTextView* text = first->TextView();
    float caretX = text->PointAt(text->TextLength()).x;
    EXPECT_GE(caretX, text->TextRect().left);
    EXPECT_LE(caretX, text->TextRect().right);
    window->Unlock();

    Key(platform::kKeyHome);
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(text->PointAt(0).x, text->TextRect().left);
    window->Unlock();
}

TEST_F(TextControlWindow, BadBytesAreDrawnAndKept)
{
    const std::string bad = "ok\xFF\xC3(\xE2\x82";
    ASSERT_TRUE(window->Lock());
    first->SetText(bad.c_str());
    first->MakeFocus(true);
    window->UpdateIfNeeded();
    // The frame shows something dark (text) inside the box.
    const platform::Framebuffer& frame = window->platform_framebuffer();
    BRect box = first->TextView()->Frame().OffsetByCopy(first->Frame().left, first->Frame().top);
    int dark = 0;
    for (int32 y = int32(box.top); y <= int32(box.bottom); y++)
        for (int32 x = int32(box.left) + 2; x <= int32(box.right) - 2; x++) {
            uint32 pixel = frame.PixelAt(x, y);
            dark += ((pixel >> 16) & 0xff) < 100 && ((pixel >> 8) & 0xff) < 100;
        }
    EXPECT_GT(dark, 10);
    window->Unlock();
    EXPECT_EQ(TextOf(first), bad);
}

TEST_F(TextControlWindow, ProbeDescriptionCarriesTheControlState)
{
    ASSERT_TRUE(window->Lock());
    second->SetDivider(44);
    second->TextView()->Select(1, 3);
    platform::Json out = platform::Json::MakeObject();
    second->platform_describe(out);
    window->Unlock();
    EXPECT_EQ(out.get("label").AsString(), "Other");
    EXPECT_EQ(out.get("text").AsString(), "two");
    EXPECT_EQ(out.get("divider").AsInt(), 44);
    EXPECT_EQ(out.get("selection").at(0).AsInt(), 1);
    EXPECT_EQ(out.get("selection").at(1).AsInt(), 3);
}

// "nihon" in hiragana, as a Japanese input method composes it.
const std::string kNi = "\xE3\x81\xAB";
const std::string kHon = "\xE3\x81\xBB\xE3\x82\x93";

TEST_F(TextControlWindow, ACompositionIsDrawnUnderlinedAtTheCaretAndIsNoEditUntilCommitted)
{
    Focus(first);
    Type("ab");
    Key(platform::kKeyLeft);
    ASSERT_EQ(window->Count(kModified), 2);

    Compose(kNi + kHon, 3);
    EXPECT_EQ(CompositionOf(first), kNi + kHon);
    // Not in the text, not a change: nothing to save, nothing modified.
    EXPECT_EQ(TextOf(first), "ab");
    EXPECT_EQ(window->Count(kModified), 2);
    EXPECT_EQ(SelectionOf(first), Sel(1, 1));
    platform::Framebuffer composing = Pixels();
    if (const char* folder = getenv("RW_IME_SHOTS")) {  // a picture to look at, on request
        EXPECT_EQ(platform::WritePng(composing, std::string(folder) + "/composition.png"), B_OK);
    }

    // Committed as an input method does it: the text, then the end of the
    // composition. It goes in at the caret as typing does, as one change
    // however many characters it holds.
    display->InjectText(id, kNi + kHon);
    Compose("", 0);
    EXPECT_EQ(TextOf(first), "a" + kNi + kHon + "b");
    EXPECT_EQ(CompositionOf(first), "");
    EXPECT_EQ(window->Count(kModified), 3);
    EXPECT_EQ(SelectionOf(first), Sel(1 + int32(kNi.size() + kHon.size()), 1 + int32(kNi.size() + kHon.size())));
    platform::Framebuffer committed = Pixels();

    // The composition looked exactly like the committed text with the
    // caret at the same place, plus an underline below the composed part
    // only.
    ASSERT_EQ(composing.Width(), committed.Width());
    float left = XOf(first, TextOf(first), 1);
    float right = XOf(first, TextOf(first), 1 + int32(kNi.size() + kHon.size()));
    int32 underlineRow = -1;
    int differing = 0;
    for (int32 y = 0; y < composing.Height(); y++)
        for (int32 x = 0; x < composing.Width(); x++) {
            if (composing.PixelAt(x, y) == committed.PixelAt(x, y))
                continue;
            differing++;
            if (underlineRow == -1)
                underlineRow = y;
            EXPECT_EQ(y, underlineRow) << "at x " << x;
            EXPECT_GE(x, left - 1);
            EXPECT_LE(x, right);
        }
    EXPECT_GT(differing, int(right - left) / 2);
}

// Input methods end a composition and commit in either order; either way
// the commit is one change and typing after it is a change a character.
TEST_F(TextControlWindow, ACommitIsOneChangeWhicheverComesFirst)
{
    Focus(first);
    Compose(kNi, 1);
    Compose("", 0);
    Type(kNi + kHon);
    EXPECT_EQ(TextOf(first), kNi + kHon);
    // The control's change messages come through the window's queue after
    // the text is in: wait for them, then make sure no more follow.
    EXPECT_TRUE(rwtest::WaitUntil([&] { return window->Count(kModified) >= 1; }));
    Sync();
    EXPECT_EQ(window->Count(kModified), 1);
    Type("xy");
    EXPECT_EQ(TextOf(first), kNi + kHon + "xy");
    EXPECT_TRUE(rwtest::WaitUntil([&] { return window->Count(kModified) >= 3; }));
    Sync();
    EXPECT_EQ(window->Count(kModified), 3);
}

TEST_F(TextControlWindow, TheCandidateWindowFollowsTheCaret)
{
    Focus(first);
    Type("abc");
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    BRect atEnd = display->TextInputRect(id);
    ASSERT_TRUE(atEnd.IsValid());
    EXPECT_EQ(atEnd.left, XOf(first, "abc", 3));
    // The caret's height, on the field's line.
    BPoint line = WhereInWindow(first, 0);
    EXPECT_LE(atEnd.top, line.y);
    EXPECT_GE(atEnd.bottom, line.y);

    Key(platform::kKeyLeft);
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    EXPECT_EQ(display->TextInputRect(id).left, XOf(first, "abc", 2));

    // Inside a composition it is at the composition's cursor (one character
    // in: three bytes).
    Compose(kNi + kHon, 1);
    EXPECT_EQ(display->TextInputRect(id).left, XOf(first, "ab" + kNi + kHon + "c", 2 + int32(kNi.size())));

    // Another field: there.
    Focus(second);
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    BRect inSecond = display->TextInputRect(id);
    BPoint secondLine = WhereInWindow(second, 0);
    EXPECT_LE(inSecond.top, secondLine.y);
    EXPECT_GE(inSecond.bottom, secondLine.y);
}

// What ends a composition without committing it: the composition goes, the
// text stays as it was, the input method is told, and the key does nothing
// else.
class CompositionDrop : public TextControlWindow, public ::testing::WithParamInterface<int> {};

TEST_P(CompositionDrop, DropsTheCompositionAndChangesNothing)
{
    Focus(first);
    Type("ab");
    Compose(kNi + kHon, 3);
    ASSERT_EQ(CompositionOf(first), kNi + kHon);
    int modified = window->Count(kModified);
    int32 cancelledBefore = display->CancelledCompositions(id);

    switch (GetParam()) {
        case 0:
            Key(platform::kKeyEscape);
            EXPECT_EQ(SelectionOf(first), Sel(2, 2));
            break;
        case 1:
            Key(platform::kKeyTab);
            break;
        case 2:
            Click(WhereInWindow(second, 1));
            break;
    }
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    EXPECT_EQ(CompositionOf(first), "");
    EXPECT_EQ(TextOf(first), "ab");
    EXPECT_EQ(TextOf(second), "two");
    EXPECT_EQ(window->Count(kModified), modified);
    EXPECT_EQ(window->Count(kCommit), 0);
    EXPECT_EQ(display->CancelledCompositions(id), cancelledBefore + 1);

    // A composition arriving for a field that does not have the focus
    // (late, from the input method) is not shown in it.
    if (GetParam() != 0) {
        Compose(kNi, 1);
        EXPECT_EQ(CompositionOf(first), "");
        EXPECT_EQ(CompositionOf(second), kNi);
    } else {
        // With nothing composed, Escape has nothing to cancel.
        Key(platform::kKeyEscape);
        EXPECT_EQ(display->CancelledCompositions(id), cancelledBefore + 1);
    }
}

std::string DropName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const kNames[] = {"Escape", "TabToTheNextField", "ClickInAnotherField"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EscapeTabOrClick, CompositionDrop, ::testing::Values(0, 1, 2), DropName);

// Pictures to look at: mixed-direction text with a selection and with the
// caret, and a composition.
TEST_F(TextControlWindow, MixedDirectionPictureOnRequest)
{
    const char* folder = getenv("RW_IME_SHOTS");
    if (!folder)
        GTEST_SKIP() << "set RW_IME_SHOTS to a folder to get a picture";
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    ASSERT_TRUE(window->Lock());
    first->SetText(("abc " + shalom + " def").c_str());
    second->SetText(("abc " + shalom).c_str());
    first->MakeFocus(true);
    first->TextView()->Select(4, 6);  // the first Hebrew letter: drawn at the word's right end
    window->Unlock();
    platform::Framebuffer selected = Pixels();
    EXPECT_EQ(platform::WritePng(selected, std::string(folder) + "/rtl-selection.png"), B_OK);
    ASSERT_TRUE(window->Lock());
    second->MakeFocus(true);
    second->TextView()->Select(6, 6);
    window->Unlock();
    EXPECT_EQ(platform::WritePng(Pixels(), std::string(folder) + "/rtl-caret.png"), B_OK);
}

}  // namespace
