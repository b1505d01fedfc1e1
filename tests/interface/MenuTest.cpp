// Menus: the item model (insertion, lookup, marking, enabling), shortcuts of
// the key menu bar and where their messages go, and menus opened with the
// mouse and the keyboard in a window on the headless display.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "WindowTestUtils.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuBar.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuRoster.h"
#include "platform/interface/MenuTracker.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/SeparatorItem.h"
#include "platform/interface/Window.h"
#include "platform/support/Json.h"

using rwtest::Headless;
using rwtest::RunUntilIdle;
using rwtest::WaitUntil;

namespace {

// Checks menus at two levels. The MenuModelTest cases build menus without a window and look at
// what the calls return and how items, menus and submenus refer to each other. The MenuWindowTest
// cases inject mouse, wheel and key input into a window on the headless display, wait until it is
// idle, and compare the lines that the window, its views and a second looper wrote to one shared
// log. Taking the log empties it, so each expectation depends on where the previous Take() stood.
// Window state is read with the window locked, since its own thread changes it.
constexpr uint32 kCtrl = B_COMMAND_KEY | B_CONTROL_KEY;

// Copies the labels in index order, so a single comparison checks both which items a menu has and
// where they stand.
std::vector<std::string> Labels(const BMenu& menu)
{
    std::vector<std::string> out;
    for (int32 i = 0; i < menu.CountItems(); i++)
        out.push_back(menu.ItemAt(i)->Label());
    return out;
}

// A what of 0 makes an item without a message, enough for tests that never invoke it. The caller
// owns the item until a menu accepts it.
BMenuItem* Item(const char* label, uint32 what = 0, char shortcut = 0, uint32 modifiers = 0)
{
    return new BMenuItem(label, what ? new BMessage(what) : nullptr, shortcut, modifiers);
}

// The item model needs no window.

TEST(MenuModelTest, ItemsGoWhereTheirIndexSaysAndBadInsertionsAreRefused)
{
    BMenu menu("m");
    EXPECT_TRUE(menu.AddItem(Item("b")));
    EXPECT_TRUE(menu.AddItem(Item("d")));
    // From b, d the list becomes a, b, d, then a, b, c, d with "c" at index 2. Index 4 then equals
    // the count and appends "e".
    EXPECT_TRUE(menu.AddItem(Item("a"), 0));
    EXPECT_TRUE(menu.AddItem(Item("c"), 2));
    EXPECT_TRUE(menu.AddItem(Item("e"), 4));  // the end is a valid place
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // A refused item stays with the caller, so the unique_ptr frees it. Had an insertion
    // succeeded, the menu and the pointer would both own it.
    std::unique_ptr<BMenuItem> past(Item("x"));
    // With five items the valid places are 0 to 5, so 6 and -1 are the nearest wrong ones on
    // either side.
    EXPECT_FALSE(menu.AddItem(past.get(), 6));
    EXPECT_FALSE(menu.AddItem(past.get(), -1));
    EXPECT_FALSE(menu.AddItem(static_cast<BMenuItem*>(nullptr)));
    EXPECT_FALSE(menu.AddItem(menu.ItemAt(0)));  // already in a menu
    EXPECT_EQ(past->Menu(), nullptr);
    EXPECT_EQ(menu.CountItems(), 5);

    // Removing hands the item back, no longer in the menu.
    BMenuItem* removed = menu.RemoveItem(int32(1));
    ASSERT_NE(removed, nullptr);
    EXPECT_STREQ(removed->Label(), "b");
    EXPECT_EQ(removed->Menu(), nullptr);
    delete removed;
    // The int32() casts pick the overload that takes an index; a bare 0, as the loop below would
    // have, could also be read as a null item pointer. An index past the end gives null, and that
    // is what ends the loop.
    EXPECT_EQ(menu.RemoveItem(int32(9)), nullptr);
    BMenuItem* d = menu.FindItem("d");
    EXPECT_TRUE(menu.RemoveItem(d));
    // After the first removal the item belongs to the test, and the menu refuses to remove what it
    // no longer holds. The test must therefore delete it itself.
    EXPECT_FALSE(menu.RemoveItem(d));
    delete d;
    EXPECT_EQ(Labels(menu), (std::vector<std::string>{"a", "c", "e"}));
    // Removal closes the gap: with b and d gone, e moves from index 4 to 2.
    EXPECT_EQ(menu.IndexOf(menu.FindItem("e")), 2);

    // Emptying from the front, as a rebuild does.
    while (BMenuItem* item = menu.RemoveItem(int32(0)))
        delete item;
    EXPECT_EQ(menu.CountItems(), 0);
}

TEST(MenuModelTest, FindItemMatchesExactLabelsAndCommandsAlsoInSubmenus)
{
    BMenu menu("m");
    // The two labels differ only in case and carry different commands, so the command tells which
    // of them a lookup found.
    menu.AddItem(Item("Work", rw_fourcc("work")));
    menu.AddItem(Item("work", rw_fourcc("wrk2")));
    menu.AddItem(Item("", rw_fourcc("empt")));  // a group value ending in a comma
    menu.AddSeparatorItem();
    auto* sub = new BMenu("More");
    sub->AddItem(Item("Deep", rw_fourcc("deep")));
    menu.AddItem(sub);

    struct Case {
        const char* label;
        uint32 expected;  // 0: not found
    } cases[] = {
        {"Work", rw_fourcc("work")}, {"work", rw_fourcc("wrk2")}, {"WORK", 0}, {"Work ", 0},
        {"", rw_fourcc("empt")},     {"Deep", rw_fourcc("deep")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("label '") + c.label + "'");
        BMenuItem* found = menu.FindItem(c.label);
        // 0 can stand for "not found" because each item the table looks for has a command of its
        // own that is not 0.
        EXPECT_EQ(found ? found->Command() : 0, c.expected);
    }
    // The submenu's item is found by its label and belongs to the submenu.
    BMenuItem* more = menu.FindItem("More");
    ASSERT_NE(more, nullptr);
    // The link is checked from each end: the item knows its submenu, the submenu knows its
    // superitem and the menu above it.
    EXPECT_EQ(more->Submenu(), sub);
    EXPECT_EQ(sub->Superitem(), more);
    EXPECT_EQ(sub->Supermenu(), &menu);
    // The uint32 cast selects the search by command instead of by label. The item found reports
    // the submenu as its menu, not the menu that was searched.
    EXPECT_EQ(menu.FindItem(uint32(rw_fourcc("deep")))->Menu(), sub);
    EXPECT_EQ(menu.FindItem(uint32(rw_fourcc("none"))), nullptr);
    // The separator takes an index like any item: three items at 0 to 2, the separator at 3, the
    // submenu at 4.
    EXPECT_EQ(menu.IndexOf(sub), 4);
}

TEST(MenuModelTest, RadioModeKeepsOneMarkAndItsAbsenceLeavesTheFieldShowingTheTitle)
{
    // In radio mode with the label from the marked item: one mark, and the
    // field shows it.
    auto* radio = new BPopUpMenu("Kind");
    radio->AddItem(Item("One"));
    radio->AddItem(Item("Two"));
    BMenuField radioField(BRect(0, 0, 99, 19), "f", "", radio);
    radio->ItemAt(0)->SetMarked(true);
    // Marking Two must clear One without an explicit SetMarked(false); the next three checks see
    // the result from the item, the menu and the field.
    radio->ItemAt(1)->SetMarked(true);
    EXPECT_FALSE(radio->ItemAt(0)->IsMarked());
    EXPECT_EQ(radio->FindMarkedIndex(), 1);
    EXPECT_STREQ(radioField.platform_shown_label(), "Two");

    // Radio mode off: marks are independent and the field keeps the title.
    auto* groups = new BPopUpMenu("Group");
    groups->SetRadioMode(false);
    // Turning radio mode off also stops the label from following the mark, though only the first
    // was asked for.
    EXPECT_FALSE(groups->IsLabelFromMarked());
    groups->AddItem(Item("Family"));
    groups->AddItem(Item("Work"));
    BMenuField field(BRect(0, 0, 99, 19), "", "", groups);
    field.SetDivider(0);
    EXPECT_STREQ(field.platform_shown_label(), "Group");
    groups->ItemAt(0)->SetMarked(true);
    groups->ItemAt(1)->SetMarked(true);
    // The second mark leaves the first alone, and with two marked items the field still has its
    // title to show.
    EXPECT_TRUE(groups->ItemAt(0)->IsMarked());
    EXPECT_STREQ(field.platform_shown_label(), "Group");
    EXPECT_EQ(field.Menu(), groups);
    EXPECT_EQ(field.MenuItem()->Submenu(), groups);
    EXPECT_EQ(field.Divider(), 0);
}

TEST(MenuModelTest, EnabledStatesFollowTheMenuAndSeparatorsAreNeverEnabled)
{
    BMenu top("top");
    auto* sub = new BMenu("sub");
    BMenuItem* item = Item("x");
    sub->AddItem(item);
    top.AddItem(sub);
    auto* separator = new BSeparatorItem();
    top.AddItem(separator);

    EXPECT_TRUE(item->IsEnabled());
    // The item's own flag is never touched in this test. IsEnabled() also answers for the menu
    // holding the item and for that menu's superitem, so enabling the menu again is enough to
    // bring the item back.
    sub->SetEnabled(false);
    EXPECT_FALSE(item->IsEnabled());
    sub->SetEnabled(true);
    // The same effect from one level higher: disabling the superitem reaches the submenu and,
    // through it, the item.
    top.FindItem("sub")->SetEnabled(false);  // the superitem
    EXPECT_FALSE(item->IsEnabled());
    EXPECT_FALSE(sub->IsEnabled());

    // Asking for it has no effect, so code that enables a whole menu in a loop cannot make a
    // separator selectable.
    separator->SetEnabled(true);
    EXPECT_FALSE(separator->IsEnabled());
    EXPECT_TRUE(separator->IsSeparator());
}

TEST(MenuModelTest, ShortcutsAreShownCtrlStyleAndMatchedWithoutCaseButWithModifiers)
{
    BMenu menu("m");
    menu.AddItem(Item("Save", rw_fourcc("save"), 'S'));
    // Shares its letter with Save, so only the Shift bit can tell the two apart.
    menu.AddItem(Item("Save all", rw_fourcc("sall"), 'S', B_SHIFT_KEY));
    menu.AddItem(Item("Plain", rw_fourcc("plai")));
    auto* sub = new BMenu("sub");
    // Given in lower case on purpose: it is shown as Ctrl+G, and the table below finds it with
    // 'G'.
    sub->AddItem(Item("Next", rw_fourcc("next"), 'g'));
    menu.AddItem(sub);

    EXPECT_EQ(menu.FindItem("Save")->platform_shortcut_text(), "Ctrl+S");
    EXPECT_EQ(menu.FindItem("Save all")->platform_shortcut_text(), "Ctrl+Shift+S");
    EXPECT_EQ(menu.FindItem("Plain")->platform_shortcut_text(), "");
    EXPECT_EQ(menu.FindItem("Next")->platform_shortcut_text(), "Ctrl+G");
    uint32 mods = 0;
    EXPECT_EQ(menu.FindItem("Save")->Shortcut(&mods), 'S');
    // Save was made with no modifiers, yet the Command key is reported: a shortcut gets it
    // implicitly.
    EXPECT_EQ(mods, uint32(B_COMMAND_KEY));

    struct Case {
        uint32 key;
        uint32 modifiers;
        uint32 expected;
    } cases[] = {
        {'s', kCtrl, rw_fourcc("save")},
        {'S', kCtrl | B_CAPS_LOCK, rw_fourcc("save")},
        {'s', kCtrl | B_SHIFT_KEY, rw_fourcc("sall")},
        {'s', B_SHIFT_KEY, 0},  // no Command key
        {'s', kCtrl | B_OPTION_KEY, 0},
        {'G', kCtrl, rw_fourcc("next")},
        {'p', kCtrl, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, char(c.key)) + " " + std::to_string(c.modifiers));
        // kCtrl carries the Control bit besides Command, while Save stores Command alone, so
        // matching must disregard Control, and Caps Lock too. Shift and Option do count: Shift
        // leads to Save all, Option to nothing. 'p' finds nothing because Plain has a label but no
        // shortcut, and 'G' is found inside the submenu.
        BMenuItem* found = platform::MenuRoster::FindShortcut(&menu, c.key, c.modifiers);
        EXPECT_EQ(found ? found->Command() : 0, c.expected);
    }
}

// Windows with menus.

using rwtest::Code;
using rwtest::Log;

class MenuWindow : public BWindow {
public:
    explicit MenuWindow(Log* log)
        : BWindow(BRect(100, 100, 399, 299), "menus", B_TITLED_WINDOW, 0), fLog(log)
    {
    }
    void MessageReceived(BMessage* message) override
    {
        if (message->what >= rw_fourcc("aaaa")) {
            // An invoked item adds its position in its menu as "index". The default of -1 would
            // show in the log if the field were absent, so it cannot be mistaken for the first
            // item.
            fLog->Add("window " + Code(message->what) + " index " +
                      std::to_string(message->GetInt32("index", -1)));
            return;
        }
        BWindow::MessageReceived(message);
    }
    void MenusBeginning() override
    {
        // What is on screen at that moment tells whether it came first.
        platform::MenuTracker* tracker = platform::MenuRoster::Tracker(this);
        size_t open = tracker ? tracker->OpenMenus().size() : 0;
        fLog->Add("menus beginning, open " + std::to_string(open));
        if (onBeginning)
            onBeginning();
    }
    void MenusEnded() override { fLog->Add("menus ended"); }
    bool HandleShortcut(uint32 key, uint32 modifiers) override
    {
        // The menus get the first chance at the key. If they do not take it, BWindow does, and a
        // key that neither wants ends up at the focused view, as 'k' does in the shortcut test.
        if (platform::MenuRoster::DispatchShortcut(this, key, modifiers))
            return true;
        return BWindow::HandleShortcut(key, modifiers);
    }

    std::function<void()> onBeginning;

private:
    Log* fLog;
};

class ProbeView : public BView {
public:
    // With handles left at 0 the view matches none of the commands sent here and passes them on,
    // which lets a test follow a message up from child to parent.
    ProbeView(BRect frame, const char* name, Log* log, uint32 handles = 0)
        : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE), fLog(log), fHandles(handles)
    {
    }
    void MessageReceived(BMessage* message) override
    {
        if (message->what == fHandles) {
            fLog->Add(std::string("view ") + Name() + " " + Code(message->what));
            return;
        }
        // The base class hands an unknown message to the next handler, here the parent view and
        // finally the window. Without this call the message would end at the child.
        BView::MessageReceived(message);
    }
    void KeyDown(const char* bytes, int32) override
    {
        fLog->Add(std::string("key ") + Name() + " " + bytes);
    }
    // A text view selects its text when it gets the focus: menus must not
    // take it away and give it back.
    void MakeFocus(bool focused) override
    {
        // Logged before the base call and as 1 or 0, so a menu that took the focus and returned it
        // would leave extra lines in the log, even though CurrentFocus() looked the same
        // afterwards.
        fLog->Add(std::string("focus ") + Name() + " " + std::to_string(focused));
        BView::MakeFocus(focused);
    }

private:
    Log* fLog;
    uint32 fHandles;
};

// Another looper standing in for the application.
class AppLooper : public BLooper {
public:
    explicit AppLooper(Log* log) : BLooper("app stand-in"), fLog(log) {}
    void MessageReceived(BMessage* message) override
    {
        fLog->Add("app " + Code(message->what));
    }

private:
    Log* fLog;
};

// The tests rely on the positions in these menus: File holds New 0, Close 1, a separator 2, Save 3
// and Quit 4; Edit holds Copy 0 and About 1. Inserting an item changes the "index" numbers
// expected in the log, and the entries picked by number from the description.
class MenuWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = Headless();
        ASSERT_NE(display, nullptr);
        window = new MenuWindow(&log);
        id = window->platform_display_id();

        // The size given here does not last: once shown, the bar takes the window's width and its
        // font's height.
        bar = new BMenuBar(BRect(0, 0, 32768, 15), "bar");
        file = new BMenu("File");
        file->AddItem(Item("New", rw_fourcc("new_"), 'N'));
        file->AddItem(Item("Close", rw_fourcc("clos"), 'W'));
        file->AddSeparatorItem();
        save = Item("Save", rw_fourcc("save"), 'S');
        save->SetEnabled(false);
        file->AddItem(save);
        file->AddItem(Item("Quit", rw_fourcc("quit"), 'Q'));
        edit = new BMenu("Edit");
        edit->AddItem(Item("Copy", rw_fourcc("copy"), 'C'));
        edit->AddItem(Item("About", rw_fourcc("abou")));
        bar->AddItem(file);
        bar->AddItem(edit);
        window->AddChild(bar);

        // Only the parent handles 'copy', and the child is the view that gets the focus, so a Copy
        // aimed at the focus has to climb one level to be logged.
        focusParent = new ProbeView(BRect(10, 40, 109, 99), "parent", &log, rw_fourcc("copy"));
        focus = new ProbeView(BRect(5, 5, 49, 29), "child", &log);
        focusParent->AddChild(focus);
        window->AddChild(focusParent);
    }
    void TearDown() override
    {
        if (window && window->Lock())
            window->Quit();
        // app is made by a single test and is null in the others. Like the window, it has to be
        // locked for Quit(), which also deletes it.
        if (app && app->Lock())
            app->Quit();
    }
    void ShowAndSettle()
    {
        window->Show();
        ASSERT_TRUE(RunUntilIdle(window));
        // Throws away the lines from showing the window, so that the test's expectations start
        // with its own input.
        log.Take();
    }
    void Click(BPoint where)
    {
        // The move comes first, as with a real mouse. Press and release at one spot count as a
        // click, after which a menu opened from its title stays open.
        display->InjectMouseMoved(id, where);
        display->InjectMouseDown(id, where);
        display->InjectMouseUp(id, where);
        ASSERT_TRUE(RunUntilIdle(window));
    }
    void Key(int32 key, const char* character = "", uint32 modifiers = 0)
    {
        // Shortcut tests pass key 0 and a character, while arrows, Enter and Escape go by key code
        // with no character.
        display->InjectKey(id, key, character, modifiers);
        ASSERT_TRUE(RunUntilIdle(window));
    }
    // The window rectangle of an item of an open or bar menu.
    BRect ItemFrame(BMenu* menu, const char* label)
    {
        EXPECT_TRUE(window->Lock());
        // The label has to exist, since the item is used unchecked. It should also be an item of
        // this very menu: FindItem() searches submenus too, and a frame from there would be in
        // another menu's coordinates.
        BMenuItem* item = menu->FindItem(label);
        BRect frame = item->Frame();
        BRect inWindow = menu->platform_frame_in_window();
        BRect bounds = menu->Bounds();
        // Moves the frame from the menu's own coordinates to the window's. Subtracting the bounds'
        // origin accounts for scrolling: an item at top 40, in a menu whose bounds start at 30 and
        // which lies at 16 in the window, appears at 40 + 16 - 30 = 26.
        frame.OffsetBy(inWindow.left - bounds.left, inWindow.top - bounds.top);
        window->Unlock();
        return frame;
    }
    BPoint Centre(BRect r) { return BPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    bool IsOpen(BMenu* menu)
    {
        EXPECT_TRUE(window->Lock());
        // No tracker means that no menu is open. The list is walked under the lock because the
        // window's thread changes it as menus open and close.
        platform::MenuTracker* tracker = platform::MenuRoster::Tracker(window);
        bool open = false;
        if (tracker)
            for (BMenu* m : tracker->OpenMenus())
                open = open || m == menu;
        window->Unlock();
        return open;
    }

    platform::HeadlessDisplay* display = nullptr;
    MenuWindow* window = nullptr;
    AppLooper* app = nullptr;
    int32 id = 0;
    Log log;
    BMenuBar* bar = nullptr;
    BMenu* file = nullptr;
    BMenu* edit = nullptr;
    BMenuItem* save = nullptr;
    ProbeView* focusParent = nullptr;
    ProbeView* focus = nullptr;
};

TEST_F(MenuWindowTest, TheMenuBarFitsItsFontAndTheWindowAndIsTheKeyMenuBar)
{
    ShowAndSettle();
    ASSERT_TRUE(window->Lock());
    font_height fh;
    bar->GetFontHeight(&fh);
    EXPECT_EQ(bar->Frame().top, 0);
    // Rounded up so that the tallest glyph fits: 9.4 of ascent and 2.3 of descent would give 12.
    // BRect::Height() is bottom minus top, one less than the rows covered.
    EXPECT_EQ(bar->Frame().Height(), std::ceil(fh.ascent + fh.descent));
    EXPECT_EQ(bar->Frame().Width(), window->Bounds().Width());
    EXPECT_EQ(platform::MenuRoster::KeyMenuBar(window), bar);
    // The items stand in a row, each as wide as its label and some room.
    BRect fileFrame = bar->ItemAt(0)->Frame();
    BRect editFrame = bar->ItemAt(1)->Frame();
    // BRect edges are inclusive, so neighbours without gap or overlap differ by one: a title
    // ending at 33 is followed by one starting at 34.
    EXPECT_EQ(editFrame.left, fileFrame.right + 1);
    EXPECT_GT(fileFrame.Width(), bar->StringWidth("File"));
    window->Unlock();
}

TEST_F(MenuWindowTest, ShortcutsReachTheWindowTheFocusOrTheApplication)
{
    app = new AppLooper(&log);
    // Run() starts the looper's own thread; without it the Close message would sit in the queue
    // and the wait below would time out.
    app->Run();
    file->FindItem("Close")->SetTarget(app);
    // The window's preferred handler: the focused view, passing what it does
    // not handle up to its parent and on to the window.
    edit->FindItem("Copy")->SetTarget(nullptr, window);
    file->FindItem("New")->SetTarget(nullptr, window);
    ShowAndSettle();
    ASSERT_TRUE(window->Lock());
    focus->MakeFocus(true);
    window->Unlock();
    log.Take();

    // One case for each route. Quit has no target and goes to the window; Copy climbs from the
    // focused child to its parent; New is wanted by neither view and ends at the window; Close
    // goes to the other looper.
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        {"q", "window quit index 4"},
        {"c", "view parent copy"},
        {"n", "window new_ index 0"},
        {"w", "app clos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Key(0, c.key, kCtrl);
        std::vector<std::string> got;
        // Key() waits for the window alone, and the last line may come from the other looper. As
        // each Take() empties the log, the lines are gathered in got until all three have arrived.
        ASSERT_TRUE(WaitUntil([&] {
            for (const std::string& line : log.Take())
                got.push_back(line);
            return got.size() >= 3;
        }));
        // The item's message is handled by its target's thread, which may be
        // another looper's: only "menus beginning" is ordered against it.
        ASSERT_EQ(got.size(), 3u);
        // Holds for each route: the hook runs before the item's message is sent, so it can still
        // change the item.
        EXPECT_EQ(got[0], "menus beginning, open 0");
        std::vector<std::string> rest(got.begin() + 1, got.end());
        std::sort(rest.begin(), rest.end());
        std::vector<std::string> expected{"menus ended", c.expected};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rest, expected);
    }
    // A key that no item has goes to the focus as before.
    Key(0, "k", kCtrl);
    // No "menus beginning" line either: a key without an item does not start a menu session at
    // all.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"key child k"});
}

TEST_F(MenuWindowTest, ADisabledItemsShortcutDoesNothingUnlessMenusBeginningEnablesIt)
{
    ShowAndSettle();
    Key(0, "s", kCtrl);
    // The key belongs to Save, so the session begins and ends as usual; only the message is left
    // out.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended"}));

    // The enabled state computed in MenusBeginning holds for this very key.
    window->onBeginning = [this] { save->SetEnabled(true); };
    Key(0, "s", kCtrl);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended",
                                                     "window save index 3"}));
    // Save is still enabled from the key before. That nothing is sent now shows that the state is
    // read after the hook, in this direction as well.
    window->onBeginning = [this] { save->SetEnabled(false); };
    Key(0, "s", kCtrl);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended"}));
}

TEST_F(MenuWindowTest, OnlyTheFirstMenuBarCarriesShortcuts)
{
    auto* second = new BMenuBar(BRect(0, 100, 200, 115), "second");
    auto* other = new BMenu("Other");
    other->AddItem(Item("Both", rw_fourcc("both"), 'B'));
    second->AddItem(other);
    window->AddChild(second);
    ShowAndSettle();
    Key(0, "b", kCtrl);
    // Not even MenusBeginning() is called, so the second bar was not consulted. No view has the
    // focus here, which is why no "key" line appears.
    EXPECT_EQ(log.Take(), std::vector<std::string>{});

    // Once the first bar is gone, the next one is the key menu bar.
    ASSERT_TRUE(window->Lock());
    // Removing the bar hands it back to the test, which deletes it below. It has to leave the
    // window first, under the lock, so that the window does not keep a pointer to it.
    window->RemoveChild(bar);
    window->Unlock();
    Key(0, "b", kCtrl);
    std::vector<std::string> got = log.Take();
    // Stops the test on an empty log, since back() on an empty vector is undefined.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "window both index 0");
    delete bar;
    bar = nullptr;
}

TEST_F(MenuWindowTest, AClickOpensAMenuAfterMenusBeginningAndAnItemClickInvokesIt)
{
    ShowAndSettle();
    BPoint fileTitle = Centre(ItemFrame(bar, "File"));
    Click(fileTitle);
    EXPECT_TRUE(IsOpen(file));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"menus beginning, open 0"});

    // The inspector sees the items with their states, and where the open
    // menu's items are in the window.
    ASSERT_TRUE(window->Lock());
    platform::Json described = platform::Json::MakeObject();
    bar->platform_describe(described);
    const platform::Json& fileEntry = described.get("items").at(0);
    EXPECT_EQ(fileEntry.get("label").AsString(), "File");
    EXPECT_TRUE(fileEntry.get("selected").AsBool());
    // Position 3 counts the separator, which is described like any other item and checked at
    // position 2 below.
    const platform::Json& saveEntry = fileEntry.get("submenu").get("items").at(3);
    EXPECT_EQ(saveEntry.get("label").AsString(), "Save");
    // The default of true makes a missing "enabled" entry fail the check instead of passing as
    // disabled.
    EXPECT_FALSE(saveEntry.get("enabled").AsBool(true));
    EXPECT_EQ(saveEntry.get("shortcut").AsString(), "Ctrl+S");
    EXPECT_TRUE(fileEntry.get("submenu").get("items").at(2).get("separator").AsBool());
    platform::Json open = platform::Json::MakeObject();
    file->platform_describe(open);
    EXPECT_TRUE(open.get("open").AsBool());
    // Item frames are reported in window coordinates, so the first item of the open menu must lie
    // below the bar.
    EXPECT_GT(open.get("items").at(0).get("frame").get("top").AsDouble(), bar->Frame().bottom);
    window->Unlock();

    // A disabled item cannot be chosen: the menu stays open, nothing is sent.
    Click(Centre(ItemFrame(file, "Save")));
    EXPECT_TRUE(IsOpen(file));
    EXPECT_EQ(log.Take(), std::vector<std::string>{});

    // Hovering over the other title of the bar switches menus.
    display->InjectMouseMoved(id, Centre(ItemFrame(bar, "Edit")));
    // No button is pressed here: with one menu already open, the move alone is enough to switch.
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_TRUE(IsOpen(edit));
    EXPECT_FALSE(IsOpen(file));
    // File is closed before Edit is announced, hence 0 open. "menus ended" is absent because the
    // session goes on until About is chosen.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"menus beginning, open 0"});

    Click(Centre(ItemFrame(edit, "About")));
    EXPECT_FALSE(IsOpen(edit));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus ended", "window abou index 1"}));
}

TEST_F(MenuWindowTest, AClickOutsideClosesWithoutInvokingAndGivesTheFocusBack)
{
    ShowAndSettle();
    ASSERT_TRUE(window->Lock());
    focus->MakeFocus(true);
    window->Unlock();
    log.Take();
    Click(Centre(ItemFrame(bar, "File")));
    ASSERT_TRUE(IsOpen(file));
    // The window is 300 by 200 pixels, so this point lies inside it, near the lower right corner
    // and clear of the menu, the bar and the probe views.
    Click(BPoint(280, 180));
    EXPECT_FALSE(IsOpen(file));
    // A "focus child" line would appear here if the menu had taken the focus and given it back.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended"}));
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(window->CurrentFocus(), focus);
    window->Unlock();
    // And the window takes clicks again where the menu was.
    ASSERT_TRUE(window->Lock());
    // The parent covers 10 to 109 across and 40 to 99 down, its child only 15 to 59 and 45 to 69.
    // The point is therefore the parent's, unless something of the closed menu were still lying
    // over it.
    EXPECT_EQ(window->FindView(BPoint(100, 90)), focusParent);
    window->Unlock();

    // An item aimed at the focus, chosen with the mouse, reaches the view
    // that had the focus before the menu opened, which never lost it.
    edit->FindItem("Copy")->SetTarget(nullptr, window);
    Click(Centre(ItemFrame(bar, "Edit")));
    Click(Centre(ItemFrame(edit, "Copy")));
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended",
                                                     "view parent copy"}));
}

TEST_F(MenuWindowTest, TheKeyboardMovesAmongItemsAndMenusSkippingDisabledOnes)
{
    ShowAndSettle();
    Click(Centre(ItemFrame(bar, "File")));
    // Drops the opening line. A menu opened with the mouse starts with nothing selected, so the
    // first Down lands on New and the third on Quit.
    log.Take();
    // Down: New, Close, (separator, disabled Save skipped) Quit.
    Key(platform::kKeyDown);
    Key(platform::kKeyDown);
    Key(platform::kKeyDown);
    Key(platform::kKeyEnter);
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus ended", "window quit index 4"}));

    // Right moves to the next menu of the bar; Escape closes it.
    Click(Centre(ItemFrame(bar, "File")));
    Key(platform::kKeyRight);
    EXPECT_TRUE(IsOpen(edit));
    Key(platform::kKeyUp);  // from the top round to the last item
    Key(platform::kKeyEscape);
    EXPECT_FALSE(IsOpen(edit));
    // One "menus beginning" for the click and one for the move to Edit, but a single end. Up had
    // selected About, and the absence of its message shows that Escape sends nothing.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0",
                                                     "menus beginning, open 0", "menus ended"}));
}

TEST_F(MenuWindowTest, AMenuFieldsPopUpIsBuiltInMenusBeginningAndKeepsItsTitle)
{
    auto* groups = new BPopUpMenu("Group");
    groups->SetRadioMode(false);
    auto* field = new BMenuField(BRect(150, 40, 219, 57), "", "", groups);
    field->SetDivider(0);
    window->AddChild(field);
    // Rebuilt each time menus begin, as the editor's group menu is.
    window->onBeginning = [groups] {
        // The old items are deleted first, or each opening would add two more. RemoveItem()
        // returns null once the menu is empty.
        while (BMenuItem* item = groups->RemoveItem(int32(0)))
            delete item;
        auto* msg = new BMessage(rw_fourcc("grou"));
        msg->AddString("group", "Work");
        // Work is added first and Family then goes in at index 0, which gives Family, Work.
        groups->AddItem(new BMenuItem("Work", msg));
        groups->AddItem(new BMenuItem("Family", new BMessage(rw_fourcc("grou"))), 0);
    };
    ShowAndSettle();
    // Showing the window does not begin menus, so the hook has not run yet. The click has to open
    // a menu that was empty until that moment.
    EXPECT_EQ(groups->CountItems(), 0);

    Click(BPoint(180, 48));
    ASSERT_TRUE(IsOpen(groups));
    EXPECT_EQ(log.Take(), std::vector<std::string>{"menus beginning, open 0"});
    EXPECT_EQ(Labels(*groups), (std::vector<std::string>{"Family", "Work"}));
    // The pop-up hangs below the field, inside the window.
    ASSERT_TRUE(window->Lock());
    // The field ends at 57 and edges are inclusive, so 58 is the first row below it.
    EXPECT_GE(groups->Frame().top, 58);
    EXPECT_GE(groups->Frame().Width(), field->Bounds().Width() - 1);
    window->Unlock();

    Click(Centre(ItemFrame(groups, "Work")));
    EXPECT_FALSE(IsOpen(groups));
    // Work was created first but reports index 1: the position at the time of choosing counts.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus ended", "window grou index 1"}));
    ASSERT_TRUE(window->Lock());
    EXPECT_STREQ(field->platform_shown_label(), "Group");
    // With radio mode off, choosing an item leaves no mark, and so the title stays on the field.
    EXPECT_EQ(groups->FindMarked(), nullptr);
    window->Unlock();

    // A disabled field does not open.
    ASSERT_TRUE(window->Lock());
    field->SetEnabled(false);
    window->Unlock();
    Click(BPoint(180, 48));
    EXPECT_FALSE(IsOpen(groups));
    // A disabled field does not begin a session either, so the menu is not rebuilt for a click
    // that opens nothing.
    EXPECT_EQ(log.Take(), std::vector<std::string>{});
}

TEST_F(MenuWindowTest, AMenuTallerThanTheWindowScrollsToItsSelection)
{
    // The two false arguments turn off radio mode and the label taken from the marked item.
    auto* many = new BPopUpMenu("Many", false, false);
    for (int i = 0; i < 60; i++)
        many->AddItem(Item(("Item " + std::to_string(i)).c_str(), rw_fourcc("item")));
    auto* field = new BMenuField(BRect(150, 20, 249, 37), "many", "", many);
    window->AddChild(field);
    ShowAndSettle();
    Click(BPoint(200, 28));
    ASSERT_TRUE(IsOpen(many));
    ASSERT_TRUE(window->Lock());
    BRect frame = many->Frame();
    EXPECT_TRUE(window->Bounds().Contains(frame));
    // At the start the visible area begins kArrowStrip above the items' zero, so that much room
    // lies over the first item.
    EXPECT_EQ(many->Bounds().top, -BMenu::kArrowStrip + 0);
    window->Unlock();

    // Up from nothing selects the last item, which must come into view.
    Key(platform::kKeyUp);
    ASSERT_TRUE(window->Lock());
    BRect last = many->ItemAt(59)->Frame();
    // Kept as a copy: it serves for the visibility check here and again as the "before" position
    // once the wheel has turned.
    BRect visible = many->Bounds();
    EXPECT_TRUE(many->ItemAt(59)->IsSelected());
    // Both rectangles are in the menu's own coordinates, where Bounds() is the visible part after
    // scrolling. Being selected is not enough; the item has to lie wholly inside.
    EXPECT_GE(last.top, visible.top);
    EXPECT_LE(last.bottom, visible.bottom);
    window->Unlock();

    // The wheel scrolls back towards the top.
    display->InjectWheel(id, 0, -3);
    ASSERT_TRUE(RunUntilIdle(window));
    ASSERT_TRUE(window->Lock());
    EXPECT_LT(many->Bounds().top, visible.top);
    window->Unlock();
    Key(platform::kKeyEscape);
    EXPECT_FALSE(IsOpen(many));
}

}  // namespace

namespace {

TEST_F(MenuWindowTest, AFieldDeletedWhileItsPopUpIsOpenClosesItAndQuittingWithAMenuOpenIsSafe)
{
    auto* groups = new BPopUpMenu("Group", false, false);
    groups->AddItem(Item("Work", rw_fourcc("grou")));
    auto* field = new BMenuField(BRect(150, 40, 219, 57), "groups", "", groups);
    window->AddChild(field);
    ShowAndSettle();
    Click(BPoint(180, 48));
    ASSERT_TRUE(IsOpen(groups));
    log.Take();

    // As when the editor is replaced while its group menu is open.
    ASSERT_TRUE(window->Lock());
    // The field is taken out of the window before it is deleted, all under one lock, so the
    // window's thread cannot handle input for it in between.
    field->RemoveSelf();
    delete field;
    platform::MenuTracker* tracker = platform::MenuRoster::Tracker(window);
    ASSERT_NE(tracker, nullptr);
    // Asks the tracker itself and leaves the groups pointer alone, since its field is already
    // deleted.
    EXPECT_FALSE(tracker->IsOpen());
    EXPECT_EQ(window->CurrentFocus(), nullptr);
    window->Unlock();
    // Nothing ran the window in between, so this line was logged by removing and deleting the
    // field, while the test held the lock.
    EXPECT_EQ(log.Take(), std::vector<std::string>{"menus ended"});
    Click(BPoint(100, 90));  // the window takes clicks again

    // The window quits (in TearDown) while a menu of its bar is open.
    Click(Centre(ItemFrame(bar, "File")));
    // The test ends here on purpose with File still open, leaving TearDown() to quit the window in
    // that state.
    EXPECT_TRUE(IsOpen(file));
}

}  // namespace

namespace {

TEST_F(MenuWindowTest, PressDragReleaseChoosesAndAShortcutWhileOpenClosesTheMenuFirst)
{
    ShowAndSettle();
    BPoint title = Centre(ItemFrame(bar, "File"));
    display->InjectMouseMoved(id, title);
    display->InjectMouseDown(id, title);
    // The press alone opens the menu. The wait is needed because Quit has a usable frame only
    // after File is open and laid out.
    ASSERT_TRUE(RunUntilIdle(window));
    BPoint quit = Centre(ItemFrame(file, "Quit"));
    // A stop 30 above Quit makes the pointer travel through the menu before it reaches the item,
    // as a real drag would.
    display->InjectMouseMoved(id, BPoint(title.x, quit.y - 30));
    display->InjectMouseMoved(id, quit);
    display->InjectMouseUp(id, quit);
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_FALSE(IsOpen(file));
    // The release over an item chooses it; no second click is needed, unlike after a plain click
    // on the title.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended",
                                                     "window quit index 4"}));

    // A press dragged off the menus and released closes them.
    display->InjectMouseDown(id, title);
    display->InjectMouseMoved(id, BPoint(280, 180));
    display->InjectMouseUp(id, BPoint(280, 180));
    ASSERT_TRUE(RunUntilIdle(window));
    EXPECT_FALSE(IsOpen(file));
    log.Take();

    Click(title);
    ASSERT_TRUE(IsOpen(file));
    Key(0, "q", kCtrl);
    EXPECT_FALSE(IsOpen(file));
    // The first pair comes from the click and from the shortcut closing the menu. The second pair
    // is the shortcut's own session, which begins with 0 open because File is already gone. Only
    // then does Quit's message arrive, once.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"menus beginning, open 0", "menus ended",
                                                     "menus beginning, open 0", "menus ended",
                                                     "window quit index 4"}));
}

}  // namespace
