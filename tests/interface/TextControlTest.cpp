// BTextControl and BTextView in a window on the headless display, driven by
// injected input as a user's would arrive: typing, Shift selection, mouse
// clicks, the clipboard shortcuts, Enter, focus and the disabled state.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "TestWait.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/support/Json.h"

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

    // Waits until the window has handled everything injected so far.
    void Sync()
    {
        int before = window->syncs.load();
        window->PostMessage(kSync, window);
        ASSERT_TRUE(rwtest::WaitUntil([&] { return window->syncs.load() > before; }));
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

}  // namespace
