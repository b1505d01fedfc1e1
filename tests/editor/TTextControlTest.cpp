// TTextControl, the person field control, in a window on the headless
// display: baseline tracking (Changed, Revert, Update), the divider after the
// label, the byte limit, and the launch codes of label clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "interface/WindowTestUtils.h"
#include "model/PersonSchema.h"
#include "editor/TTextControl.h"
#include "platform/app/Message.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

using namespace rw;

namespace {

constexpr uint32 kSync = rw_fourcc("sync");

// Records the codes that reach its MessageReceived, by the queue or handed
// over directly.
class FieldWindow : public BWindow {
public:
    FieldWindow() : BWindow(BRect(40, 40, 539, 139), "fields", B_TITLED_WINDOW, 0) {}

    void MessageReceived(BMessage* message) override
    {
        if (message->what == kSync) {
            syncs++;
            return;
        }
        std::lock_guard<std::mutex> lock(fLock);
        codes.push_back(message->what);
    }

    std::vector<uint32> Codes()
    {
        std::lock_guard<std::mutex> lock(fLock);
        return codes;
    }

    std::atomic<int> syncs{0};

private:
    std::mutex fLock;
    std::vector<uint32> codes;
};

class FieldControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::UseHeadlessDisplay();
        window = new FieldWindow();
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

    // A field as the editor builds it: length 256, attached, focused.
    TTextControl* AddField(const char* label, const char* text, uint32 message = M_NICKNAME,
                           uint32 modification = M_DIRTY)
    {
        EXPECT_TRUE(window->Lock());
        auto* control = new TTextControl(BRect(10, 10 + 30 * fields, 400, 26 + 30 * fields), label,
                                         256, text, int32(modification), int32(message),
                                         B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
        window->AddChild(control);
        control->MakeFocus(true);
        control->TextView()->Select(control->TextView()->TextLength(),
                                    control->TextView()->TextLength());
        window->Unlock();
        fields++;
        return control;
    }

    // Also waits for what handling the input posted to the window in turn.
    void Sync()
    {
        int before = window->syncs.load();
        window->PostMessage(kSync, window);
        ASSERT_TRUE(rwtest::WaitUntil([&] { return window->syncs.load() > before; }));
        ASSERT_TRUE(rwtest::RunUntilIdle(window));
    }

    void Type(const std::string& text)
    {
        display->InjectText(id, text);
        Sync();
    }

    void Key(int32 key)
    {
        display->InjectKey(id, key, "");
        Sync();
    }

    bool ChangedOf(TTextControl* control)
    {
        EXPECT_TRUE(window->Lock());
        bool changed = control->Changed();
        window->Unlock();
        return changed;
    }

    std::string TextOf(TTextControl* control)
    {
        EXPECT_TRUE(window->Lock());
        std::string text = control->Text();
        window->Unlock();
        return text;
    }

    FieldWindow* window = nullptr;
    platform::HeadlessDisplay* display = nullptr;
    int32 id = 0;
    int fields = 0;
};

TEST_F(FieldControl, TheViewIsBuiltAsTheEditorExpects)
{
    TTextControl* control = AddField("Nickname", "Bob", M_NICKNAME, M_DIRTY);
    ASSERT_TRUE(window->Lock());
    EXPECT_STREQ(control->Name(), "HOP");
    EXPECT_STREQ(control->Label(), "Nickname");
    EXPECT_STREQ(control->Text(), "Bob");
    EXPECT_EQ(control->Command(), uint32(M_NICKNAME));
    ASSERT_NE(control->ModificationMessage(), nullptr);
    EXPECT_EQ(control->ModificationMessage()->what, uint32(M_DIRTY));
    EXPECT_EQ(control->ResizingMode(), uint32(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));
    EXPECT_TRUE(control->Flags() & B_WILL_DRAW);
    // Navigation stops at the text box, once per field.
    EXPECT_TRUE(control->TextView()->Flags() & B_NAVIGABLE);
    EXPECT_EQ(control->TextView()->MaxBytes(), 255);
    window->Unlock();
}

TEST_F(FieldControl, ChangedFollowsTypingAndDeleting)
{
    TTextControl* control = AddField("Title", "Dr");
    EXPECT_FALSE(ChangedOf(control));
    Type("s");
    EXPECT_TRUE(ChangedOf(control));
    Key(platform::kKeyBackspace);
    EXPECT_EQ(TextOf(control), "Dr");
    EXPECT_FALSE(ChangedOf(control));
    // A modification message went out for each edit.
    std::vector<uint32> codes = window->Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), uint32(M_DIRTY)), 2);
}

TEST_F(FieldControl, UpdateMakesTheTextTheBaselineAndRevertGoesBackToIt)
{
    TTextControl* control = AddField("City", "Rome");
    Type("o");
    ASSERT_TRUE(window->Lock());
    control->Revert();  // no Update yet: back to the initial text
    EXPECT_STREQ(control->Text(), "Rome");
    EXPECT_FALSE(control->Changed());

    control->SetText("Paris");
    control->Update();
    EXPECT_FALSE(control->Changed());
    control->Revert();  // nothing changed: nothing happens
    EXPECT_STREQ(control->Text(), "Paris");

    control->SetText("Lyon");
    EXPECT_TRUE(control->Changed());
    control->Revert();
    EXPECT_STREQ(control->Text(), "Paris");

    // A longer baseline after a short one: the copy is made to fit.
    std::string longText(255, 'x');
    control->SetText(longText.c_str());
    control->Update();
    control->SetText("");
    control->Revert();
    EXPECT_EQ(std::string(control->Text()), longText);
    window->Unlock();
}

TEST_F(FieldControl, TheDividerSitsSevenPointsAfterTheLabel)
{
    struct Case {
        const char* label;
    };
    const Case cases[] = {{"First name"}, {"E-mail"}, {""}};
    for (const Case& c : cases) {
        TTextControl* control = AddField(c.label, "");
        ASSERT_TRUE(window->Lock());
        float w = control->StringWidth(c.label);
        EXPECT_EQ(control->Divider(), w + 7) << '"' << c.label << '"';
        EXPECT_GE(control->TextView()->Frame().left, w + 7);
        window->Unlock();
    }
}

TEST_F(FieldControl, TheFieldRefusesATwoHundredFiftySixthByte)
{
    TTextControl* control = AddField("Notes", "");
    Type(std::string(254, 'n'));
    Type("\xC3\xA9");  // a two-byte character into the last byte's room
    EXPECT_EQ(TextOf(control).size(), 254u);
    Type("ab");
    EXPECT_EQ(TextOf(control), std::string(254, 'n') + "a");
    Type("c");
    EXPECT_EQ(TextOf(control).size(), 255u);

    // The initial text is not cut by the limit that comes at attachment.
    std::string loaded(300, 'L');
    TTextControl* big = AddField("Notes", loaded.c_str());
    EXPECT_EQ(TextOf(big), loaded);
}

TEST_F(FieldControl, LabelClicksHandTheLaunchCodeToTheWindowAtOnce)
{
    struct Case {
        const char* label;
        uint32 message;
        uint32 expected;  // 0: nothing is sent
    };
    const Case cases[] = {
        {"E-mail", M_HEMAIL, M_LAUNCH_HMAIL},
        {"E-mail", M_WEMAIL, M_LAUNCH_WMAIL},
        {"E-mail 3", M_IEMAIL3, M_LAUNCH_IMAIL3},
        {"E-mail 4", M_IEMAIL4, M_LAUNCH_IMAIL4},
        {"E-mail 5", M_IEMAIL5, M_LAUNCH_IMAIL5},
        {"URL", M_HURL, M_LAUNCH_HURL},
        {"URL", M_WURL, M_LAUNCH_WURL},
        {"Other URL", M_IURL3, M_LAUNCH_IURL3},
        {"Nickname", M_NICKNAME, 0},
        {"", M_GROUPNAME, 0},
        {"", M_NOTES, 0},
        {"e-mail", M_HEMAIL, 0},  // the match is exact
    };
    for (const Case& c : cases) {
        TTextControl* control = AddField(c.label, "someone@example.org", c.message);
        ASSERT_TRUE(window->Lock());
        size_t before = window->Codes().size();
        // Called inside the window's lock as the window's own dispatch would:
        // the code must be there when MouseDown returns.
        control->MouseDown(BPoint(1, 5));
        std::vector<uint32> codes = window->Codes();
        window->Unlock();
        if (c.expected == 0) {
            EXPECT_EQ(codes.size(), before) << c.label;
        } else {
            ASSERT_EQ(codes.size(), before + 1) << c.label;
            EXPECT_EQ(codes.back(), c.expected) << c.label;
        }
    }
}

TEST_F(FieldControl, AClickOnTheLabelOfAnEmptyFieldSendsNothing)
{
    TTextControl* control = AddField("E-mail 4", "");
    Sync();
    size_t before = window->Codes().size();
    // A real click, on the label (left of the divider).
    display->InjectMouseDown(id, BPoint(control->Frame().left + 2, control->Frame().top + 8));
    display->InjectMouseUp(id, BPoint(control->Frame().left + 2, control->Frame().top + 8));
    Sync();
    EXPECT_EQ(window->Codes().size(), before);

    Type("a@b.c");
    display->InjectMouseDown(id, BPoint(control->Frame().left + 2, control->Frame().top + 8));
    display->InjectMouseUp(id, BPoint(control->Frame().left + 2, control->Frame().top + 8));
    Sync();
    std::vector<uint32> codes = window->Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), uint32(M_LAUNCH_IMAIL4)), 1);
}

// A click on a label sends the code its label and command give; the editor
// finds the field to launch from that code in the schema. Both must name the
// same field, for every field, or a click opens the wrong address.
TEST(FieldLaunchCodes, TheLabelClickAndTheSchemaAgreeForEveryField)
{
    for (const PersonField& f : kPersonFields) {
        SCOPED_TRACE(f.attribute);
        EXPECT_EQ(TTextControl::LaunchCodeFor(f.label, f.message), f.launch);
        if (f.launch == 0)
            continue;
        EXPECT_EQ(FieldForLaunch(f.launch), f.field);
        bool mail = std::strncmp(f.attribute, "META:email", 10) == 0;
        EXPECT_EQ(IsMailLaunch(f.launch), mail);
    }
    for (uint32 code = M_LAUNCH_HMAIL; code <= M_LAUNCH_IURL3; code++)
        EXPECT_NE(FieldForLaunch(code), F_END) << code;  // every code has its field
    EXPECT_EQ(FieldForLaunch(0), F_END);
    EXPECT_EQ(FieldForLaunch(M_SAVE), F_END);
}

}  // namespace
