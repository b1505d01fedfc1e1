// The menu bar opened from the keyboard: F10 opens the key menu bar's first
// menu after MenusBeginning(), the arrows, Enter and Escape drive it, and a
// window without a menu bar leaves F10 to its focused view.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "WindowTestUtils.h"
#include "platform/app/Message.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuBar.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuRoster.h"
#include "platform/interface/MenuTracker.h"
#include "platform/interface/Window.h"
#include "platform/support/Json.h"

using rwtest::Headless;
using rwtest::RunUntilIdle;

namespace {

// Drives a window on the headless display and checks two records: the log that the window and its
// focused view write to, and the open menus listed by the window's MenuTracker. The fixture makes
// the window and the view, a test adds the bar if it needs one, and ShowWithFocus() then shows the
// window, sets the focus and empties the log. Each Key() waits until the window is idle, so the
// checks after it see the finished effect. Log::Take() empties what it returns, so a check covers
// only what was logged since the last one.
constexpr int32 kF10 = platform::kKeyF1 + 9;

using rwtest::Code;
using rwtest::Log;

// Logs MenusBeginning() with what is on screen at that moment, so the log
// tells whether it came before the menu showed.
class KeyMenuWindow : public BWindow {
public:
    explicit KeyMenuWindow(Log* log)
        : BWindow(BRect(100, 100, 399, 299), "keyboard menus", B_TITLED_WINDOW, 0), fLog(log)
    {
    }
    void MenusBeginning() override
    {
        platform::MenuTracker* tracker = platform::MenuRoster::Tracker(this);
        // A null tracker counts as no open menu, so the hook can log before the window has opened
        // one.
        size_t open = tracker ? tracker->OpenMenus().size() : 0;
        fLog->Add("menus beginning, open " + std::to_string(open));
        // Runs after the count is logged and before a menu shows, so what it changes in the items
        // must already be seen when the first selection is made.
        if (onBeginning)
            onBeginning();
    }
    void MenusEnded() override { fLog->Add("menus ended"); }

    std::function<void()> onBeginning;

private:
    Log* fLog;
};

// Stands for a text view: logs the keys and the messages it gets.
class Probe : public BView {
public:
    Probe(BRect frame, const char* name, Log* log)
        : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE), fLog(log)
    {
    }
    void KeyDown(const char* bytes, int32) override
    {
        // The first byte is logged as a number because the keys of interest are control bytes;
        // going through uint8 keeps a byte above 127 from turning negative.
        fLog->Add(std::string("key ") + Name() + " " + std::to_string(int(uint8(bytes[0]))));
    }
    void MessageReceived(BMessage* message) override
    {
        // Codes from 'aaaa' upward are taken as the tests' own commands, such as 'undo' or 'clos',
        // and logged. Lower ones go on to BView, which keeps its usual handling.
        if (message->what >= rw_fourcc("aaaa")) {
            fLog->Add(std::string("view ") + Name() + " " + Code(message->what));
            return;
        }
        BView::MessageReceived(message);
    }

private:
    Log* fLog;
};

class MenuKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = Headless();
        ASSERT_NE(display, nullptr);
        window = new KeyMenuWindow(&log);
        // The display directs injected input by this id, so Key() depends on it.
        id = window->platform_display_id();
        focus = new Probe(BRect(10, 40, 109, 99), "focus", &log);
        window->AddChild(focus);
    }
    void TearDown() override
    {
        // Quit() must be called with the window locked, and it destroys the window with its
        // attached views; that is why nothing here deletes the bar or the Probe. The null check
        // covers a SetUp() that stopped before making the window.
        if (window && window->Lock())
            window->Quit();
    }
    // File (Undo disabled, Open, Close) and Edit (Copy) whose items are aimed
    // at the focused view.
    void AddBar()
    {
        bar = new BMenuBar(BRect(0, 0, 32768, 15), "bar");
        file = new BMenu("File");
        undo = new BMenuItem("Undo", new BMessage(rw_fourcc("undo")));
        // Disabled from the start, so that opening File has a first item to pass over: index 0 is
        // skipped and Open, index 1, is selected.
        undo->SetEnabled(false);
        file->AddItem(undo);
        file->AddItem(new BMenuItem("Open", new BMessage(rw_fourcc("open"))));
        file->AddItem(new BMenuItem("Close", new BMessage(rw_fourcc("clos"))));
        edit = new BMenu("Edit");
        edit->AddItem(new BMenuItem("Copy", new BMessage(rw_fourcc("copy"))));
        bar->AddItem(file);
        bar->AddItem(edit);
        window->AddChild(bar);
        // A null handler with a looper leaves the receiver open until the message is delivered,
        // when the window's focused view gets it. Without this the items would send to the window
        // and Probe would log nothing.
        for (BMenu* menu : {file, edit})
            for (int32 i = 0; i < menu->CountItems(); i++)
                menu->ItemAt(i)->SetTarget(nullptr, window);
    }
    void ShowWithFocus()
    {
        window->Show();
        ASSERT_TRUE(RunUntilIdle(window));
        ASSERT_TRUE(window->Lock());
        focus->MakeFocus(true);
        window->Unlock();
        // Drops whatever showing and focusing logged, so the test's first check starts from an
        // empty log.
        log.Take();
    }
    void Key(int32 key, uint32 modifiers = 0)
    {
        display->InjectKey(id, key, "", modifiers);
        // Injected keys are handled on the window's thread, so returning earlier would race with
        // the checks. A failure here leaves Key() only; the calling test goes on.
        ASSERT_TRUE(RunUntilIdle(window));
    }
    // The labels of the open menus, outermost first.
    std::vector<std::string> OpenMenus()
    {
        std::vector<std::string> out;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns one.
        EXPECT_TRUE(window->Lock());
        if (platform::MenuTracker* tracker = platform::MenuRoster::Tracker(window))
            for (BMenu* menu : tracker->OpenMenus())
                out.push_back(menu->Name());
        window->Unlock();
        return out;
    }
    // The label of the selected item of an open menu, or "".
    std::string Selected(BMenu* menu)
    {
        EXPECT_TRUE(window->Lock());
        platform::Json described = platform::Json::MakeObject();
        // Only taking the description needs the lock; the loop then reads the local Json after the
        // window is free again.
        menu->platform_describe(described);
        window->Unlock();
        const platform::Json& items = described.get("items");
        for (size_t i = 0; i < items.size(); i++)
            if (items.at(i).get("selected").AsBool())
                return items.at(i).get("label").AsString();
        return "";
    }
    BView* CurrentFocus()
    {
        EXPECT_TRUE(window->Lock());
        BView* view = window->CurrentFocus();
        window->Unlock();
        return view;
    }

    platform::HeadlessDisplay* display = nullptr;
    KeyMenuWindow* window = nullptr;
    int32 id = 0;
    Log log;
    Probe* focus = nullptr;
    // Set by AddBar(). Once added, the bar belongs to the window and the menus to the bar, so
    // these pointers are good only while the window lives.
    BMenuBar* bar = nullptr;
    BMenu* file = nullptr;
    BMenu* edit = nullptr;
    BMenuItem* undo = nullptr;
};

TEST_F(MenuKeyboardTest, F10OpensTheFirstMenuAfterMenusBeginningAndEnterChoosesForTheFocus)
{
    AddBar();
    ShowWithFocus();
    Key(kF10);
    EXPECT_EQ(OpenMenus(), std::vector<std::string>{"File"});
    EXPECT_EQ(log.Take(), std::vector<std::string>{"menus beginning, open 0"});
    // An open menu also shows as the selected item of its bar, which is how the Escape test can
    // tell that the bar was let go.
    EXPECT_EQ(Selected(bar), "File");
    EXPECT_EQ(Selected(file), "Open");  // the disabled first item is passed over

    // Right and Left move along the bar, each menu brought up to date first.
    Key(platform::kKeyRight);
    EXPECT_EQ(OpenMenus(), std::vector<std::string>{"Edit"});
    EXPECT_EQ(Selected(edit), "Copy");
    Key(platform::kKeyLeft);
    EXPECT_EQ(OpenMenus(), std::vector<std::string>{"File"});
    // One line for each switch, both with 0 open: the old menu is closed before the next one is
    // announced. No "menus ended" stands between them, as moving along the bar stays within one
    // menu session.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0",
                                                     "menus beginning, open 0"}));

    // Down, Enter: Close, sent to the view that had the focus, which got
    // none of the keys.
    Key(platform::kKeyDown);
    EXPECT_EQ(Selected(file), "Close");
    Key(platform::kKeyEnter);
    EXPECT_EQ(OpenMenus(), std::vector<std::string>{});
    // The session ends before the message reaches the view. A "key focus" line here would mean
    // that an arrow or Enter had leaked through to it.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus ended", "view focus clos"}));
    EXPECT_EQ(CurrentFocus(), focus);
}

TEST_F(MenuKeyboardTest, AnItemEnabledInMenusBeginningIsTheOneSelected)
{
    AddBar();
    window->onBeginning = [this] { undo->SetEnabled(true); };
    ShowWithFocus();
    Key(kF10);
    // Undo is index 0 and was disabled until the hook ran, so the selection has to be worked out
    // after MenusBeginning(), not before.
    EXPECT_EQ(Selected(file), "Undo");
    Key(platform::kKeyEnter);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended",
                                                     "view focus undo"}));
}

TEST_F(MenuKeyboardTest, EscapeOrF10AgainClosesWithoutInvokingAndTheFocusStays)
{
    AddBar();
    ShowWithFocus();
    // Both keys must leave the same state, and the second pass also shows that F10 opens the menu
    // again after Escape. The cast gives both list elements one type, which the braced list needs.
    for (int32 closer : {int32(platform::kKeyEscape), kF10}) {
        SCOPED_TRACE("closed with key " + std::to_string(closer));
        Key(kF10);
        ASSERT_EQ(OpenMenus(), std::vector<std::string>{"File"});
        Key(closer);
        EXPECT_EQ(OpenMenus(), std::vector<std::string>{});
        EXPECT_EQ(Selected(bar), "");
        EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended"}));
        EXPECT_EQ(CurrentFocus(), focus);
    }
    // The keys reach the focus again.
    Key(platform::kKeyDown);
    // 31 is the byte of the down arrow, B_DOWN_ARROW.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"key focus 31"});
}

TEST_F(MenuKeyboardTest, WithoutAShownMenuBarOrWithShiftF10GoesToTheFocus)
{
    enum class Setup { NoBar, HiddenBar, ShiftWithBar };
    struct Case {
        const char* name;
        Setup setup;
    } cases[] = {
        {"no menu bar", Setup::NoBar},
        {"hidden menu bar", Setup::HiddenBar},
        {"Shift+F10", Setup::ShiftWithBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run SetUp() once, so the first pass discards that window unused. Each
        // case gets a fresh window, the Take() drops lines logged while the old one quit, and
        // gtest's own TearDown() closes the last.
        TearDown();
        log.Take();
        SetUp();
        if (c.setup != Setup::NoBar)
            AddBar();
        if (c.setup == Setup::HiddenBar)
            bar->Hide();
        ShowWithFocus();
        Key(kF10, c.setup == Setup::ShiftWithBar ? uint32(B_SHIFT_KEY) : 0);
        EXPECT_EQ(OpenMenus(), std::vector<std::string>{});
        // A function key reaches KeyDown() as the single byte B_FUNCTION_KEY, whichever one it is.
        // The log holding this line alone also proves that MenusBeginning() was not called.
        EXPECT_EQ(log.Take(),
                  std::vector<std::string>{"key focus " + std::to_string(int(B_FUNCTION_KEY))});
    }
}

}  // namespace
