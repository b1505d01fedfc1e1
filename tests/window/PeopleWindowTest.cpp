// The whole application on the headless display with a temporary home: the
// application object, its main window with the tree built from person files
// written here, and the ways a test acts on it as a user would (menu
// commands, typing, tree invocations, the save panel, alerts).


#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cerrno>
#include <map>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "TestAttributes.h"
#include "TestHome.h"
#include "app/PeopleApp.h"
#include "editor/PeopleView.h"
#include "editor/TTextControl.h"
#include "interface/WindowTestUtils.h"
#include "platform/app/AppDefs.h"
#include "platform/display/DisplayEvent.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Button.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/FilePanel.h"
#include "platform/interface/MenuBar.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Node.h"
#include "platform/volume/VolumeEngine.h"
#include "tree/AbstractItem.h"
#include "tree/GroupItem.h"
#include "tree/PersonItem.h"
#include "tree/PeopleTreeView.h"
#include "widgets/SplitPane.h"
#include "window/PeopleWindow.h"

#include <algorithm>
#include <iterator>

using namespace rw;

namespace {

namespace fs = std::filesystem;

// Default modifiers for Key(). Injected shortcuts carry the control bit as well as the command
// bit, while the menu items themselves report only B_COMMAND_KEY from Shortcut().
constexpr uint32 kCtrl = B_COMMAND_KEY | B_CONTROL_KEY;

// The stored attribute text (without its zero byte), or "<none>".
inline std::string Attr(const std::string& path, const std::string& name)
{
    return rwtest::AttrText(path, name, "<none>");
}

// Steps from lead byte to lead byte and checks that each sequence is complete. It finds a text cut
// inside a character: "\xC3\xA9" passes, but after a cut to "\xC3" the lead byte asks for 2 bytes,
// i + n is 2 and the size is 1, so it returns false. An empty string is valid.
inline bool ValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the sequence length. A continuation byte (10xxxxxx)
        // in this place matches none of the patterns and gives 0, which is refused below.
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // The length must be checked before the loop below, which reads s[i + k] up to k = n - 1.
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// Fixture for one run of the application, or several in a row, on an emptied home. A test writes
// person files, calls Start(), acts through Post(), Key(), Type() or Invoke(), and reads the
// result through Locked() or from the files' attributes. The window handles messages in its own
// thread, so an action has to be followed by Idle() or by a wait before its result is read.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The headless display has to exist before a window is made. The volume engine is then
        // shut down before the home is emptied, so that no state of an earlier test outlives the
        // files it came from.
        rwtest::Headless();
        platform::VolumeEngine::ShutdownBoot();
        for (const auto& e : fs::directory_iterator(rw_test_home()))
            fs::remove_all(e.path());
        home = rw_test_home();
        people = home + "/people";
        // The clipboard belongs to the display, not to the application, so text left by an earlier
        // test would enable "Paste" in a test that expects it disabled.
        rwtest::Headless()->SetClipboardText("");
    }
    // Runs after a failed ASSERT too, so it can't assume how far the test came. Close() copes with
    // an application that never started, with one whose window has already quit, and with one
    // closed before.
    void TearDown() override
    {
        Close();
        platform::VolumeEngine::ShutdownBoot();
    }

    template <typename F>
    auto Locked(F fn)
    {
        // Uses the fixture's window, so it can be called only after window is set. An ASSERT
        // inside the function passed in leaves only that function, and the test goes on after the
        // call.
        return rwtest::Locked(window, fn);
    }
    // A person file in the "people" folder.
    std::string Person(const std::string& first, const std::string& last, const std::string& group)
    {
        // The file is named "first last", and this is also its META:name, by which the tree and
        // Invoke() find the person. The returned path is what tests later give to Attr().
        fs::create_directories(people);
        std::string name = first + " " + last;
        std::string path = people + "/" + name;
        std::ofstream(path).flush();
        const std::pair<const char*, std::string> attrs[] = {
            {"META:name", name}, {"META:firstname", first}, {"META:lastname", last}, {"META:group", group}};
        for (const auto& [key, value] : attrs) {
            // The values are stored with their terminating zero byte, which Attr() takes off
            // again. Foreign() below writes files without it.
            std::string bytes = value + '\0';
            // An EXPECT, since gtest's ASSERT macros can't be used in a function that returns a
            // value.
            EXPECT_EQ(setxattr(path.c_str(), (std::string("user.") + key).c_str(), bytes.data(), bytes.size(), 0), 0);
        }
        std::string type = "application/x-person";
        // Unlike the values above, the type is stored without a zero byte.
        setxattr(path.c_str(), "user.mime_type", type.data(), type.size(), 0);
        return path;
    }

    // Starts the application and waits until the tree is built.
    void Start()
    {
        // The order matters: the constructor already makes the window, the display id comes once
        // the window is on the display, and input can be injected only with that id. A failed
        // ASSERT here leaves Start() alone, not the test that called it.
        app = new TPeopleApp;
        window = app->platform_window();
        // Taken while the window surely exists. A window deletes itself when it quits, and after
        // that only the messenger can tell, since the raw pointer no longer points to anything.
        alive = BMessenger(window);
        ASSERT_TRUE(rwtest::WaitUntil([&] { return window->platform_display_id() != 0; }));
        id = window->platform_display_id();
        // The field is enabled when the tree builder reports, so this doubles as the sign that the
        // tree is complete. Without this wait Invoke() could look for a row that isn't there yet.
        ASSERT_TRUE(rwtest::WaitUntil([&] { return Locked([&] { return Search()->IsEnabled(); }); }));
        Idle();
    }
    // Asks the messenger and never touches the window pointer, so it may be called after the
    // window has gone.
    bool Alive() const { return alive.IsValid(); }
    // Ends a run and makes the fixture ready for another Start(). Tests with several runs call it
    // themselves, and TearDown() calls it again; the null pointers make the second call harmless.
    void Close()
    {
        // The checks are in this order because window may be dangling once it has quit by itself:
        // Alive() must be true before Lock() is called on it. Quit() needs the lock, and as it is
        // called directly instead of through B_QUIT_REQUESTED, unsaved edits raise no question
        // here.
        if (app && Alive() && window->Lock())
            window->Quit();
        // The application goes after its window. Deleting null does nothing, so a test that never
        // started needs no check.
        delete app;
        app = nullptr;
        window = nullptr;
        // The next run's tree starts from the files as they are then.
        platform::VolumeEngine::ShutdownBoot();
    }

    // Not to be used while an alert is expected: the alert holds the window, which then doesn't
    // become idle. Such tests post the message directly, call AnswerAlert() and only then Idle().
    void Idle() { ASSERT_TRUE(rwtest::RunUntilIdle(window)); }

    // What a menu item or the window's own views send.
    void Post(BMessage message)
    {
        // The window is named as the handler, so the message reaches it whatever view has the
        // focus. Key() goes by the focus instead.
        ASSERT_EQ(window->PostMessage(&message, window), B_OK);
        Idle();
    }
    void Post(uint32 what) { Post(BMessage(what)); }
    void Key(const char* character, uint32 modifiers = kCtrl)
    {
        // The key is given by its character, with 0 as its code. Keys without a character, such as
        // Enter, are injected by the tests directly with their platform code.
        rwtest::Headless()->InjectKey(id, 0, character, modifiers);
        Idle();
    }

    // The pointers may be fetched without the lock, but what the views hold is read and changed
    // under Locked(), since the window's thread works on them too.
    TPeopleView* Editor() { return window->platform_editor(); }
    TPeopleTreeView* Tree() { return window->platform_tree(); }
    BTextControl* Search() { return window->platform_search_field(); }
    std::string Field(int32 index)
    {
        // The text is copied into a string while the lock is held, as the editor's own buffer may
        // change as soon as it is released.
        return Locked([&] { return std::string(Editor()->GetField(index)); });
    }
    bool Modified()
    {
        // CheckSave() is true while the editor holds changes that are not saved. Prefilled values
        // don't count, as the tests of ArgvReceived() below show.
        return Locked([&] { return Editor()->CheckSave(); });
    }
    std::string Title()
    {
        return Locked([&] { return std::string(window->Title()); });
    }
    bool HasFile()
    {
        // A null ref is what marks a new person: it has no file until a save has created one.
        return Locked([&] { return window->platform_ref() != nullptr; });
    }
    // Finds an item by its exact label, so the tests spell labels just as the menus do, "Extand
    // all" and the ellipsis character included. It gives null for an unknown label, and callers
    // that use the result at once rely on the label being there.
    BMenuItem* MenuItem(const char* label)
    {
        auto* bar = dynamic_cast<BMenuBar*>(window->FindView("RosterweaverMenuBar"));
        return bar ? bar->FindItem(label) : nullptr;
    }

    // Types into a control as the user does: focus it, then text input.
    void TypeInto(BTextControl* control, const std::string& text, bool replaceAll = false)
    {
        // The selection decides what typing does. With an empty selection at the end the text is
        // appended: "ward" typed into "Lee" follows Select(3, 3) and gives "Leeward". With
        // replaceAll the whole content is selected, so the typed text takes its place.
        Locked([&] {
            BTextView* box = control->TextView();
            box->MakeFocus(true);
            int32 length = box->TextLength();
            box->Select(replaceAll ? 0 : length, length);
        });
        // Injected with the lock released, because the window's own thread has to take the input
        // and hand it to the view with the focus.
        rwtest::Headless()->InjectText(id, text);
        Idle();
    }
    void Type(int32 index, const std::string& text, bool replaceAll = false)
    {
        // The field is looked up under a lock of its own, which is released before TypeInto()
        // locks again. The cast holds for the field indexes used here, which all belong to text
        // controls.
        TypeInto(Locked([&] { return static_cast<BTextControl*>(Editor()->platform_field(index)); }), text,
                 replaceAll);
    }

    // Double-click on a person's row, as far as the window sees it: every
    // group expanded, then the tree's invocation with that row's index.
    void Invoke(const std::string& name, bool wait = true)
    {
        // Rows inside a collapsed group are not counted by CountItems(), so everything is expanded
        // before the name is looked up. A person in several groups has several rows, and the first
        // one is taken.
        Post(M_EXPAND_ALL);
        int32 row = Locked([&] {
            for (int32 i = 0; i < Tree()->CountItems(); i++)
                if (name == static_cast<BStringItem*>(Tree()->ItemAt(i))->Text())
                    return i;
            return -1;
        });
        // Row 0 is never a person, and -1 means the name was not found; both are refused here
        // instead of being sent to the window.
        ASSERT_GT(row, 0) << name;
        BMessage invoke(M_TREE_INVOKE);
        // The index counts visible rows, so it is valid only as long as no group is opened or
        // closed between the lookup and the message.
        invoke.AddInt32("index", row);
        if (wait)
            Post(invoke);
        else  // an alert will hold the window: do not wait for it to be idle
            ASSERT_EQ(window->PostMessage(&invoke, window), B_OK);
    }

    // May be null as long as nothing has asked for the save panel, so PanelShowing() checks it.
    // The other panel helpers use it directly and are called once the panel is known to exist.
    BFilePanel* Panel()
    {
        return Locked([&] { return window->platform_panel(); });
    }
    bool PanelShowing()
    {
        BFilePanel* panel = Panel();
        return panel && panel->IsShowing();
    }
    BTextControl* PanelName() { return dynamic_cast<BTextControl*>(Panel()->Window()->FindView("PanelName")); }
    std::string PanelText()
    {
        // The panel is a window with a lock of its own, so Locked(), which takes the main
        // window's, wouldn't protect its text field.
        BWindow* w = Panel()->Window();
        EXPECT_TRUE(w->Lock());
        std::string text = PanelName()->Text();
        w->Unlock();
        return text;
    }
    std::string PanelFolder()
    {
        entry_ref ref;
        Panel()->GetPanelDirectory(&ref);
        BEntry entry(&ref);
        // A panel without a usable directory gives an empty string, which fails the caller's
        // comparison instead of stopping the test here.
        return entry.InitCheck() == B_OK ? entry.EntryPath() : std::string();
    }
    // Enter in the panel: it sends the save request and hides.
    void PanelSave()
    {
        // The panel must be visible and idle before Enter is injected, or the key could arrive
        // before the name field has the focus.
        BWindow* w = Panel()->Window();
        ASSERT_TRUE(rwtest::WaitUntil([&] { return rwtest::Headless()->IsVisible(w->platform_display_id()); }));
        ASSERT_TRUE(rwtest::RunUntilIdle(w));
        rwtest::Headless()->InjectKey(w->platform_display_id(), platform::kKeyEnter, "");
        ASSERT_TRUE(rwtest::WaitUntil([&] { return !Panel()->IsShowing(); }));
        // The panel may be hidden before the main window has dealt with the save request. Waiting
        // here lets callers look at the file straight away.
        Idle();
    }

    // Waits for an alert and presses one of its buttons with the pointer.
    // Returns the alert's text and button labels ("" when none came).
    std::pair<std::string, std::vector<std::string>> AnswerAlert(int32 button)
    {
        // TopModalWindow() is negative while no modal window is up. The condition stores the id as
        // it tests it, so the alert that ended the wait is the one handled below. When the time
        // runs out the empty result makes the caller's comparison fail.
        int32 alertId = -1;
        if (!rwtest::WaitUntil([&] { return (alertId = platform::TopModalWindow()) >= 0; }))
            return {};
        BAlert* alert = nullptr;
        // The display knows windows by id only. The cast leaves null when the modal window is
        // something other than an alert.
        platform::WithDisplayWindow(alertId, [&](BWindow* w) { alert = dynamic_cast<BAlert*>(w); });
        EXPECT_NE(alert, nullptr);
        if (!alert)
            return {};
        EXPECT_TRUE(rwtest::WaitUntil([&] { return rwtest::Headless()->IsVisible(alertId); }));
        std::pair<std::string, std::vector<std::string>> seen;
        BPoint where;
        EXPECT_TRUE(alert->Lock());
        // Text and labels are copied before the button is pressed, since the alert and its buttons
        // are gone afterwards.
        seen.first = alert->Text();
        for (int32 i = 0; i < alert->CountButtons(); i++)
            seen.second.push_back(alert->ButtonAt(i)->Label());
        if (BButton* b = alert->ButtonAt(button)) {
            // The pointer goes to the middle of the button. The button's bounds are taken to the
            // screen and from there into the alert's coordinates, which the injected events use;
            // edges at 10 and 50 give 30.
            BRect r = b->ConvertToScreen(b->Bounds());
            where = alert->ConvertFromScreen(BPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        }
        // The lock has to be released before the events are injected, as the alert's own thread
        // handles them.
        alert->Unlock();
        rwtest::Headless()->InjectMouseMoved(alertId, where);
        rwtest::Headless()->InjectMouseDown(alertId, where);
        rwtest::Headless()->InjectMouseUp(alertId, where);
        // Compares with this alert's id instead of waiting for no modal window at all, since
        // another alert may follow at once, as when "Save & quit" is chosen and the save then
        // fails.
        EXPECT_TRUE(rwtest::WaitUntil([&] { return platform::TopModalWindow() != alertId; }));
        return seen;
    }

    std::string home;
    // Only the path: the folder itself may be missing until Person(), Foreign() or the application
    // creates it.
    std::string people;
    // Owned by the fixture: Start() or a test makes it, and Close() deletes it.
    TPeopleApp* app = nullptr;
    // Not owned here. After the window has quit by itself this pointer dangles until Close()
    // clears it, so the code asks Alive() first where that may have happened.
    TPeopleWindow* window = nullptr;
    BMessenger alive;
    // The window's number on the display, needed to inject input. It is set by Start() alone, so a
    // test that makes the application by itself can't inject any.
    int32 id = 0;
};

}  // namespace

TEST_F(MainWindowTest, StartsAsANewPersonWithTheMenusViewsAndLimitsInPlace)
{
    Start();
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - New Person");
    EXPECT_FALSE(HasFile());
    Locked([&] {
        float minW, maxW, minH, maxH;
        window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        // The rectangles only carry the four limits, so that one comparison checks them all.
        EXPECT_EQ(BRect(minW, minH, maxW, maxH), BRect(627, 415, 32768, 32768));
        struct ViewCase {
            const char* name;
            // Null means that the parent is not checked, not that the view has none.
            const char* parent;
        } views[] = {
            {"RosterweaverMenuBar", nullptr},
            {"WindowBackView", nullptr},
            {"PeopleMainScroll", nullptr},
            {"PeopleTreeView", "PeopleMainScroll"},
            {"PeopleBackView", nullptr},
            {"searchField", "PeopleBackView"},
            {"PeopleView", "PeopleBackView"},
        };
        for (const ViewCase& v : views) {
            SCOPED_TRACE(v.name);
            BView* view = window->FindView(v.name);
            ASSERT_NE(view, nullptr);
            if (v.parent) {
                EXPECT_STREQ(view->Parent()->Name(), v.parent);
            }
        }
        EXPECT_EQ(window->FindView("WindowBackView")->Frame(), BRect(0, 16, 627, 415));
        // Laid out by the split pane since: it keeps its place and its
        // margin of 15 to the right pane's edge.
        BRect field = Search()->Frame();
        // The left edge is repeated in place of the right one, which depends on the split pane's
        // width and is checked against the back view on the next line.
        EXPECT_EQ(BRect(field.left, field.top, field.left, field.bottom), BRect(20, 5, 20, 35));
        EXPECT_EQ(field.right, window->FindView("PeopleBackView")->Bounds().Width() - 15);
        EXPECT_EQ(Search()->Divider(), Search()->StringWidth("search for") + 7);
        EXPECT_STREQ(Search()->Text(), "type a bit\u2026");
        EXPECT_EQ(window->platform_split_pane()->GetBarPosition(), BPoint(180, 180));
        EXPECT_EQ(window->platform_split_pane()->GetMinSizeTwo(), BPoint(440, 440));
    });

    // Labels, shortcuts, messages and initial states of both menus.
    struct ItemCase {
        const char* label;
        // 0 stands for an item without a shortcut, for which the modifiers are not checked either.
        char shortcut;
        uint32 what;
        // The state right after the start, before a menu has been opened. "Undo" and the clipboard
        // items are enabled here, and MenusBeginning() disables them when there is nothing for
        // them to do.
        bool enabled;
    } items[] = {
        {"New Person", 'N', M_NEW, true},
        {"Close", 'W', B_QUIT_REQUESTED, true},
        {"Save", 'S', M_SAVE, false},
        {"Save as\u2026", 0, M_SAVE_AS, true},
        {"Revert", 'R', M_REVERT, false},
        {"About\u2026", 0, B_ABOUT_REQUESTED, true},
        {"Quit", 'Q', B_QUIT_REQUESTED, true},
        {"Undo", 'Z', M_UNDO, true},
        {"Cut", 'X', B_CUT, true},
        {"Copy", 'C', B_COPY, true},
        {"Paste", 'V', B_PASTE, true},
        {"Select all", 'A', M_SELECT, true},
        {"Search", 'F', M_SEARCH_ACTIVATE, true},
        {"Next", 'G', M_SEARCH_NEXT, true},
        {"Previous", 'H', M_SEARCH_PREVIOUS, false},
        {"Collapse all", 'L', M_COLLAPSE_ALL, true},
        {"Extand all", 'D', M_EXPAND_ALL, true},
    };
    Locked([&] {
        for (const ItemCase& c : items) {
            SCOPED_TRACE(c.label);
            BMenuItem* item = MenuItem(c.label);
            ASSERT_NE(item, nullptr);
            uint32 modifiers = 0;
            EXPECT_EQ(item->Shortcut(&modifiers), c.shortcut);
            if (c.shortcut) {
                EXPECT_EQ(modifiers, B_COMMAND_KEY);
            }
            EXPECT_EQ(item->Command(), c.what);
            EXPECT_EQ(item->IsEnabled(), c.enabled);
        }
        // "About" goes to the application; the clipboard and "New Person"
        // items to the focus (the window's preferred handler).
        BLooper* looper = nullptr;
        MenuItem("About\u2026")->Target(&looper);
        EXPECT_EQ(looper, be_app);
        for (const char* label : {"New Person", "Cut", "Copy", "Paste"}) {
            // A messenger with a looper but no handler delivers to whichever handler is preferred
            // when the message arrives. That lets one menu item serve the editor's fields and the
            // search field alike.
            BMessenger target = MenuItem(label)->Messenger();
            BLooper* l = nullptr;
            EXPECT_EQ(target.Target(&l), nullptr) << label;
            EXPECT_EQ(l, window) << label;
        }
    });
}

TEST_F(MainWindowTest, TheSearchFieldWaitsForTheTree)
{
    Person("Ann", "Lee", "Friends");
    // The steps of Start() are written out because the wait for the enabled field is itself what
    // is tested here.
    app = new TPeopleApp;
    window = app->platform_window();
    alive = BMessenger(window);
    // Built in the constructor, disabled until the builder reports; the
    // builder's report then enables it.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return Locked([&] { return Search()->IsEnabled(); }); }));
    Locked([&] {
        // Handed to MessageReceived() directly under the lock, so the effect can be checked on the
        // next line without waiting for the message queue.
        BMessage disable(M_SEARCH_DISABLE);
        window->MessageReceived(&disable);
        EXPECT_FALSE(Search()->IsEnabled());
    });
}

TEST_F(MainWindowTest, EditsAreWrittenWhenAnotherPersonIsInvoked)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    Person("Bob", "Stone", "Friends");
    Start();
    // A new, unedited person gives way at once.
    Invoke("Ann Lee");
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - Ann Lee");
    Type(F_NICKNAME, "Annie");
    // No save is asked for: leaving Ann for another person is what writes her nickname, and as she
    // has a file the panel stays away.
    Invoke("Bob Stone");
    EXPECT_EQ(Field(F_FIRSTNAME), "Bob");
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - Bob Stone");
    EXPECT_EQ(Attr(ann, "META:nickname"), "Annie");
    EXPECT_FALSE(PanelShowing());
}

// A save that fails (the disk is full) keeps the person and what was typed:
// invoking another person, starting a new one or "Save & quit" leave the
// editor as it is after the editor's alert, and a later save goes through.
TEST_F(MainWindowTest, AFailedSaveKeepsThePersonAndItsEdits)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    Person("Bob", "Stone", "Friends");
    Start();
    Invoke("Ann Lee");
    Type(F_NICKNAME, "Annie");
    // The function gets the attribute's name without the "user." prefix and returns an errno
    // value, 0 letting the write through. It stays in force until it is replaced, so the test
    // takes it away before its last save.
    platform::SetAttributeWriteFault([](const char*, const char* attr) {
        return strcmp(attr, "META:nickname") == 0 ? ENOSPC : 0;
    });

    Invoke("Bob Stone", false);
    // The wording is not the point: an empty text would mean that no alert came and the save
    // failed silently.
    EXPECT_NE(AnswerAlert(0).first, "");  // the editor says what failed
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    EXPECT_EQ(Field(F_NICKNAME), "Annie");
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - Ann Lee");

    // Posted directly, as Post() would wait for a window that the alert is holding.
    ASSERT_EQ(window->PostMessage(M_NEW, window), B_OK);
    EXPECT_NE(AnswerAlert(0).first, "");
    Idle();
    EXPECT_EQ(Field(F_NICKNAME), "Annie");

    ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED, window), B_OK);
    // Two alerts follow one another here. The question is answered with its third button, and the
    // save this starts then fails with an alert of its own.
    EXPECT_EQ(AnswerAlert(2).first, "Person is modified, what to do ?");  // "Save & quit"
    EXPECT_NE(AnswerAlert(0).first, "");
    // This wait is expected to run out. It is short because a passing test always spends the whole
    // of it.
    EXPECT_FALSE(rwtest::WaitUntil([&] { return !Alive(); }, 300));
    Idle();
    EXPECT_EQ(Field(F_NICKNAME), "Annie");

    // An empty function takes the write fault away. The typed nickname is still in the editor, so
    // the next invocation saves it without its being typed again.
    platform::SetAttributeWriteFault({});
    Invoke("Bob Stone");
    EXPECT_EQ(Field(F_FIRSTNAME), "Bob");
    EXPECT_EQ(Attr(ann, "META:nickname"), "Annie");
}

TEST_F(MainWindowTest, InvocationsThatNameNoPersonDoNothing)
{
    Person("Ann", "Lee", "Friends");
    Start();
    Post(M_EXPAND_ALL);
    // The first row after the top one that isn't a person, used as an index that exists but has
    // nobody to open.
    int32 group = Locked([&] {
        for (int32 i = 0; i < Tree()->CountItems(); i++)
            if (!static_cast<AbstractItem*>(Tree()->ItemAt(i))->IsPerson() && i > 0)
                return i;
        return -1;
    });
    ASSERT_GT(group, 0);
    // The top row, a negative index, a group's row and one far past the end. An index taken from a
    // message must be checked for range and for the kind of item before the row is used as a
    // person.
    for (int32 index : {0, -1, group, 100000}) {
        SCOPED_TRACE(index);
        BMessage invoke(M_TREE_INVOKE);
        invoke.AddInt32("index", index);
        Post(invoke);
        EXPECT_FALSE(HasFile());
        EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - New Person");
    }
    Post(M_TREE_INVOKE);  // no "index"
    EXPECT_FALSE(HasFile());
}

TEST_F(MainWindowTest, ANewEditedPersonAsksForAFileBeforeAnotherIsShown)
{
    Person("Bob", "Stone", "Friends");
    Start();
    Type(F_FIRSTNAME, "Ann");
    Type(F_LASTNAME, "Lee");
    // The invocation may be waited for, because the save panel is a window of its own and doesn't
    // hold the main window as an alert does.
    Invoke("Bob Stone");
    EXPECT_TRUE(PanelShowing());
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    EXPECT_FALSE(HasFile());
    EXPECT_EQ(PanelText(), "Ann Lee");

    // Saved under the proposed name in the people folder, typed, written.
    PanelSave();
    std::string saved = people + "/Ann Lee";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(Attr(saved, "mime_type"), "application/x-person");
    EXPECT_EQ(Attr(saved, "META:firstname"), "Ann");
    EXPECT_EQ(Attr(saved, "META:lastname"), "Lee");
    // After the save Ann is still shown: the invocation that opened the panel is not carried out
    // later, so the test has to invoke Bob again.
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - Ann Lee");
    EXPECT_FALSE(Modified());

    Invoke("Bob Stone");
    EXPECT_EQ(Field(F_FIRSTNAME), "Bob");
}

TEST_F(MainWindowTest, SaveProposesTheDefaultNameInThePeopleFolder)
{
    const std::string e(127, 'x');
    std::string accents;
    for (int i = 0; i < 127; i++)
        accents += "\xC3\xA9";  // é
    // The proposal is the first name, a space and the last name, so two empty names still give " "
    // and a missing last name leaves "Ann ". A slash can't stand in a file name and becomes a
    // dash: "AC/DC" and "a/b/c" give "AC-DC a-b-c".
    struct Case {
        std::string first, last, proposal;
    } cases[] = {
        {"Ann", "Lee", "Ann Lee"},
        {"", "", " "},
        {"AC/DC", "a/b/c", "AC-DC a-b-c"},
        {"Ann", "", "Ann "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + "|" + c.last);
        // The folder is removed before each start, so finding it as a directory afterwards shows
        // that it is created again without the test's help.
        fs::remove_all(people);
        Start();
        Locked([&] {
            std::string first = c.first, last = c.last;
            Editor()->SetField(F_FIRSTNAME, first.data(), false);
            Editor()->SetField(F_LASTNAME, last.data(), false);
        });
        Post(M_SAVE);  // a new person has no file to save into yet
        ASSERT_TRUE(PanelShowing());
        EXPECT_EQ(PanelText(), c.proposal);
        EXPECT_EQ(PanelFolder(), people);
        EXPECT_TRUE(fs::is_directory(people));
        Close();
    }

    // Names longer than the 256-byte buffer are cut between characters.
    Start();
    // The first name alone is 127 characters of 2 bytes, 254 in all. With the space that makes
    // 255, and the zero byte fills the 256-byte buffer, so nothing of the last name fits. A result
    // of 254 or 255 bytes is accepted, provided that no character is split.
    Locked([&] {
        std::string first = accents, last = accents;
        Editor()->SetField(F_FIRSTNAME, first.data(), true);
        Editor()->SetField(F_LASTNAME, last.data(), true);
        char name[256];
        window->DefaultName(name);
        std::string got(name);
        EXPECT_LE(got.size(), 255u);
        EXPECT_GE(got.size(), 254u);
        EXPECT_TRUE(ValidUtf8(got));
        EXPECT_EQ(got.substr(0, accents.size()), accents);
    });
}

TEST_F(MainWindowTest, SaveAsWhileThePanelShowsOnlyBringsItForward)
{
    Start();
    Type(F_FIRSTNAME, "Ann");
    Post(M_SAVE_AS);
    ASSERT_TRUE(PanelShowing());
    BWindow* panelWindow = Panel()->Window();
    ASSERT_TRUE(panelWindow->Lock());
    // Set from outside under the panel's own lock, as a name the user chose would be. The second
    // "Save as" must not replace it with the proposal.
    PanelName()->SetText("Chosen");
    panelWindow->Unlock();
    Post(M_SAVE_AS);
    EXPECT_EQ(PanelText(), "Chosen");
    // Hidden again, it proposes the default name anew.
    Panel()->Hide();
    // Hiding is waited for, since a "Save as" that still found the panel showing would keep
    // "Chosen".
    ASSERT_TRUE(rwtest::WaitUntil([&] { return !PanelShowing(); }));
    Type(F_LASTNAME, "Lee");
    Post(M_SAVE_AS);
    EXPECT_TRUE(PanelShowing());
    EXPECT_EQ(PanelText(), "Ann Lee");
}

TEST_F(MainWindowTest, SaveRequestsThatCannotCreateTheFile)
{
    Start();
    Type(F_FIRSTNAME, "Ann");
    const std::string title = Title();  // the editor shows the names typed
    fs::create_directories(people);
    entry_ref folder;
    ASSERT_EQ(get_ref_for_path(people.c_str(), &folder), B_OK);

    // No folder, or one that went away: ignored without a word.
    Post(B_SAVE_REQUESTED);
    // The ref has to be made while the folder exists; removing the folder afterwards leaves a ref
    // that names nothing by the time the request arrives.
    fs::create_directories(home + "/gone");
    entry_ref gone;
    ASSERT_EQ(get_ref_for_path((home + "/gone").c_str(), &gone), B_OK);
    fs::remove(home + "/gone");
    BMessage vanished(B_SAVE_REQUESTED);
    vanished.AddRef("directory", &gone);
    vanished.AddString("name", "Ann");
    Post(vanished);
    // Post() has waited for the window to become idle, so an alert raised by either request would
    // be up by now.
    EXPECT_EQ(platform::TopModalWindow(), -1);
    EXPECT_FALSE(HasFile());

    // A name no file can have: the alert, and the document stays new.
    BMessage tooLong(B_SAVE_REQUESTED);
    tooLong.AddRef("directory", &folder);
    // 300 bytes is more than the 255 a file name may have on the usual Linux file systems, so
    // creating the file fails although the folder is fine.
    tooLong.AddString("name", std::string(300, 'n').c_str());
    ASSERT_EQ(window->PostMessage(&tooLong, window), B_OK);
    auto [text, buttons] = AnswerAlert(0);
    // rfind() with position 0 matches only at the start, so this checks how the text begins. The
    // name in it is longer than the text may be and is cut, which the next check bounds.
    EXPECT_EQ(text.rfind("I couldn't create nnn", 0), 0u) << text;
    EXPECT_LE(text.size(), 255u);
    EXPECT_EQ(buttons, std::vector<std::string>{"Sorry!"});
    Idle();
    EXPECT_FALSE(HasFile());
    EXPECT_EQ(Title(), title);
    // The failed request must leave the typed name counted as unsaved, or it could be lost without
    // a question.
    EXPECT_TRUE(Modified());
}

TEST_F(MainWindowTest, NewPersonFromAnEditorFieldOrTheSearchField)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    Start();
    struct Case {
        const char* where;
        bool inEditor;
    } cases[] = {{"editor field", true}, {"search field", false}};
    // Both rounds use the same person and the same run. The notes are replaced in each round, so
    // the value found in the file can come only from that round's save.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Invoke("Ann Lee");
        ASSERT_TRUE(HasFile());
        Type(F_NOTES, std::string("from the ") + c.where, true);
        // The typing has left the focus in the editor. "New Person" is sent to whatever has the
        // focus, so it must arrive from the search field as well.
        if (!c.inEditor)
            Locked([&] { Search()->MakeFocus(true); });
        Key("n");
        EXPECT_FALSE(HasFile());
        EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - New Person");
        EXPECT_EQ(Field(F_FIRSTNAME), "");
        EXPECT_EQ(Attr(ann, "META:notes"), std::string("from the ") + c.where);
    }
    // A new person with changes keeps them and is offered the save panel.
    Type(F_FIRSTNAME, "Cy");
    // Unlike in the rounds above, there is no file to write the changes to, so the window asks for
    // one and doesn't start another person.
    Key("n");
    EXPECT_TRUE(PanelShowing());
    EXPECT_EQ(Field(F_FIRSTNAME), "Cy");
}

TEST_F(MainWindowTest, SearchStepsAndTheirStatusTexts)
{
    Person("Ann", "Lee", "Friends");
    Person("Bob", "Stone", "Friends");
    Person("Anna", "Berg", "Work");
    Start();
    // 0 means that no search has found anything yet. Afterwards it holds the place in the tree
    // from which "Next" goes on.
    EXPECT_EQ(window->platform_last_result(), 0);

    // Enter in the field opens the first match, collapsed to its group.
    TypeInto(Search(), "ANN", true);
    rwtest::Headless()->InjectKey(id, platform::kKeyEnter, "");
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    // Lists the visible rows from top to bottom with the selected ones in brackets. People in a
    // collapsed group don't appear, so the list shows which groups are open as well as who is
    // selected.
    auto shown = [&] {
        return Locked([&] {
            std::vector<std::string> rows;
            for (int32 i = 0; i < Tree()->CountItems(); i++) {
                std::string text = static_cast<BStringItem*>(Tree()->ItemAt(i))->Text();
                rows.push_back(Tree()->IsItemSelected(i) ? "[" + text + "]" : text);
            }
            return rows;
        });
    };
    std::vector<std::string> rows = shown();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "[Ann Lee]"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Anna Berg"), rows.end());  // Work is collapsed
    int32 first = window->platform_last_result();
    EXPECT_GT(first, 0);

    Key("g");  // Next
    EXPECT_EQ(Field(F_FIRSTNAME), "Anna");
    rows = shown();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "[Anna Berg]"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Bob Stone"), rows.end());
    EXPECT_GT(window->platform_last_result(), first);

    // Past the last match: the editor stays, the field tells, twice alike.
    int32 last = window->platform_last_result();
    // After the first round the field holds the status text instead of the search text. The second
    // round shows that the text searched for is remembered apart from the field: the message still
    // quotes "ANN" and not the earlier message.
    for (int round = 0; round < 2; round++) {
        Key("g");
        EXPECT_EQ(Field(F_FIRSTNAME), "Anna");
        EXPECT_EQ(Locked([&] { return std::string(Search()->Text()); }), "no more in this direction for \"ANN\"");
        // A step that finds nothing must not move the position, or a later step would start from
        // the wrong place.
        EXPECT_EQ(window->platform_last_result(), last);
        EXPECT_TRUE(Locked([&] { return Search()->TextView()->IsFocus(); }));
    }
    Key("h");  // Previous: disabled, nothing
    EXPECT_EQ(Field(F_FIRSTNAME), "Anna");

    // A fresh search that finds no one at all.
    Key("f");
    // Activating the search starts over, so the next one looks from the top of the tree and not
    // from Anna's row.
    EXPECT_EQ(window->platform_last_result(), 0);
    TypeInto(Search(), "zzz", true);
    rwtest::Headless()->InjectKey(id, platform::kKeyEnter, "");
    Idle();
    EXPECT_EQ(Locked([&] { return std::string(Search()->Text()); }), "nothing appropriate for \"zzz\"");
    EXPECT_EQ(Field(F_FIRSTNAME), "Anna");

    // A search text too long for the status: cut between characters, the
    // closing quote kept.
    std::string accents;
    // 150 characters of 2 bytes are 300 bytes, more than the 255 the whole status text may have.
    // The cut must come before the closing quote is added and must not split a character.
    for (int i = 0; i < 150; i++)
        accents += "\xC3\xA9";
    Locked([&] { Search()->SetText(accents.c_str()); });
    Post(M_SEARCH);
    std::string status = Locked([&] { return std::string(Search()->Text()); });
    EXPECT_LE(status.size(), 255u);
    EXPECT_TRUE(ValidUtf8(status));
    EXPECT_EQ(status.rfind("nothing appropriate for \"\xC3\xA9", 0), 0u);
    EXPECT_EQ(status.back(), '"');
}

TEST_F(MainWindowTest, AFoundPersonWaitsWhileANewPersonHasChanges)
{
    Person("Ann", "Lee", "Friends");
    Start();
    Type(F_FIRSTNAME, "Cy");
    // Set directly, without moving the focus or pressing Enter, as Post(M_SEARCH) starts the
    // search by itself.
    Locked([&] { Search()->SetText("ann"); });
    Post(M_SEARCH);
    EXPECT_TRUE(PanelShowing());
    EXPECT_EQ(Field(F_FIRSTNAME), "Cy");
    // The match is remembered although the person is not shown, because the unsaved new person
    // comes first.
    EXPECT_GT(window->platform_last_result(), 0);
}

TEST_F(MainWindowTest, MenuStatesFollowChangesSelectionsAndTheClipboard)
{
    Start();
    // One digit for each item in the order of the labels, 1 meaning enabled: "110110" is Save,
    // Revert, Cut and Copy enabled, Undo and Paste disabled. MenusBeginning() is called by hand,
    // since it is what brings the items up to date when a menu opens.
    auto states = [&] {
        return Locked([&] {
            window->MenusBeginning();
            std::string s;
            for (const char* label : {"Save", "Revert", "Undo", "Cut", "Copy", "Paste"})
                s += MenuItem(label)->IsEnabled() ? '1' : '0';
            return s;
        });
    };
    EXPECT_EQ(states(), "000000");
    Type(F_FIRSTNAME, "Ann");
    EXPECT_EQ(states(), "110000");
    // Two selected characters are enough to enable Cut and Copy. The change of "Ann" is still
    // unsaved, so Save and Revert stay enabled.
    Locked([&] { Editor()->platform_field(F_FIRSTNAME)->TextView()->Select(0, 2); });
    EXPECT_EQ(states(), "110110");
    // A selection in the search field is not the editor's.
    Locked([&] {
        // The editor's selection is emptied first, so that the three characters in the search
        // field are the only selection in the window.
        Editor()->platform_field(F_FIRSTNAME)->TextView()->Select(0, 0);
        Search()->TextView()->Select(0, 3);
    });
    EXPECT_EQ(states(), "110000");
    rwtest::Headless()->SetClipboardText("pasted");
    EXPECT_EQ(states(), "110001");
    Post(M_REVERT);
    EXPECT_EQ(Field(F_FIRSTNAME), "");
    // The revert takes back the change and with it Save and Revert. Paste depends on the clipboard
    // alone and stays enabled.
    EXPECT_EQ(states(), "000001");
}

TEST_F(MainWindowTest, PrefilledFieldsAreNoChange)
{
    Start();
    std::string path = "rosterweaver";
    // An argument is an attribute name, a space and the value. Only the first space separates
    // them, so the notes keep their two spaces in a row.
    std::string a1 = "META:firstname Ann", a2 = "META:lastname Lee", a3 = "META:address2 Flat 2",
                a4 = "META:notes several  words here", a5 = "META:msn nobody";
    // ArgvReceived() takes writable strings, hence the named variables and data() instead of
    // literals. The first entry is the program's name and is not read as a value.
    char* argv[] = {path.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
    app->ArgvReceived(6, argv);
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    EXPECT_EQ(Field(F_LASTNAME), "Lee");
    EXPECT_EQ(Field(F_HADDRESS2), "Flat 2");
    // The second address line can be filled without the first; the values are not moved up to
    // close the gap.
    EXPECT_EQ(Field(F_HADDRESS), "");
    EXPECT_EQ(Field(F_NOTES), "several  words here");
    EXPECT_EQ(Field(F_IMSN), "");
    EXPECT_FALSE(Modified());
    Locked([&] { window->MenusBeginning(); });
    EXPECT_FALSE(Locked([&] { return MenuItem("Save")->IsEnabled(); }));
}

TEST_F(MainWindowTest, OnlyTheFirstOfSeveralOpenedFilesIsTaken)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    std::string bob = Person("Bob", "Stone", "Friends");
    Start();
    BMessage refs(B_REFS_RECEIVED);
    // The order in which the refs are added is what counts, since the first one is opened.
    for (const std::string& path : {ann, bob}) {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        refs.AddRef("refs", &ref);
    }
    app->RefsReceived(&refs);
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - Ann Lee");
    // A message without refs must leave the person shown as it is, not clear the editor.
    BMessage none(B_REFS_RECEIVED);
    app->RefsReceived(&none);
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
}

TEST_F(MainWindowTest, ALongLeafNameIsCutInTheTitleBetweenCharacters)
{
    fs::create_directories(people);
    std::string leaf;
    for (int i = 0; i < 127; i++)
        leaf += "\xC3\xA9";
    // 127 characters of 2 bytes and this one make 255 bytes, the longest leaf name the file system
    // takes. The title's beginning, "Roster Weaver 3.0dr8 - ", has 23 bytes, so together they
    // would need 278 where at most 255 fit. That leaves 232 bytes for the name, or 116 whole
    // characters.
    leaf += "x";  // 255 bytes
    std::string path = people + "/" + leaf;
    std::ofstream(path).flush();
    Start();
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    // Goes to the window directly and not through RefsReceived(): the file has neither a type nor
    // attributes, and the application turns such files away.
    window->SetRef(&ref);  // from another thread: queued to the window
    Idle();
    std::string title = Title();
    EXPECT_EQ(title.rfind("Roster Weaver 3.0dr8 - \xC3\xA9", 0), 0u);
    EXPECT_LE(title.size(), 255u);
    EXPECT_GE(title.size(), 254u);
    EXPECT_TRUE(ValidUtf8(title));
}

TEST_F(MainWindowTest, QuittingWithEachAnswer)
{
    struct Case {
        const char* name;
        bool edited;
        int32 answer;  // -1: no question expected
        bool closes;
        const char* stored;
    } cases[] = {
        {"no changes", false, -1, true, "Lee"},
        {"Let me see", true, 0, false, "Lee"},
        {"Just quit", true, 1, true, "Lee"},
        {"Save & quit", true, 2, true, "Leeward"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string ann = Person("Ann", "Lee", "Friends");
        // Removed before each case, so that a position found afterwards was stored by this run.
        fs::remove(home + "/.config/Rosterweaver_data");
        Start();
        Invoke("Ann Lee");
        // Typed at the end of "Lee", which makes "Leeward", the value the last case expects in the
        // file.
        if (c.edited)
            Type(F_LASTNAME, "ward");
        Locked([&] { window->MoveTo(100, 200); });
        // A move takes effect only after the display has reported it back, and quitting earlier
        // could store the old position.
        ASSERT_TRUE(rwtest::WaitUntil([&] { return Locked([&] { return window->Frame().LeftTop(); }) == BPoint(100, 200); }));
        ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED, window), B_OK);  // "Quit"
        if (c.answer >= 0) {
            auto [text, buttons] = AnswerAlert(c.answer);
            EXPECT_EQ(text, "Person is modified, what to do ?");
            EXPECT_EQ(buttons, (std::vector<std::string>{"Let me see", "Just quit", "Save & quit"}));
        }
        // A window that should close gets 5 seconds, of which it normally needs little. One that
        // should stay is watched for 300 ms, all of which pass when the test succeeds.
        EXPECT_EQ(rwtest::WaitUntil([&] { return !Alive(); }, c.closes ? 5000 : 300), c.closes);
        // The stored name of the file the editor had (renamed on save when
        // the last name changed).
        std::string now = fs::exists(ann) ? ann : people + "/Ann Leeward";
        // Only "Save & quit" may put the new name into the file; the path above is the new one if
        // the save has renamed it.
        EXPECT_EQ(Attr(now, "META:lastname"), c.stored);
        std::string settings = home + "/.config/Rosterweaver_data";
        if (c.closes) {
            ASSERT_EQ(fs::file_size(settings), 8u);
            std::ifstream in(settings, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The length is given because the bytes include zeros, at which a plain literal would
            // end. Comparing the whole content fixes the stored format along with the position.
            EXPECT_EQ(bytes, std::string("\x00\x00\xC8\x42\x00\x00\x48\x43", 8));
        } else {
            // While the window stays open the settings file exists but is empty, so the position
            // is written only when the window really closes.
            EXPECT_EQ(fs::file_size(settings), 0u);
            EXPECT_EQ(Field(F_LASTNAME), "Leeward");
        }
        // The person files are removed after the run has ended, so the next case begins with Ann
        // under her old name and the old last name.
        Close();
        fs::remove_all(people);
    }
}

TEST_F(MainWindowTest, SaveAndQuitForANewPersonOpensThePanelAndStays)
{
    Start();
    Type(F_FIRSTNAME, "Cy");
    ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED, window), B_OK);
    // The third button, "Save & quit". Without a file the save can't finish at once, so the panel
    // opens and the quit is given up.
    AnswerAlert(2);
    Idle();
    EXPECT_TRUE(Alive());
    EXPECT_TRUE(PanelShowing());
    EXPECT_EQ(PanelText(), "Cy ");
}

TEST_F(MainWindowTest, ThePositionIsKeptAcrossTwoRuns)
{
    Start();
    Locked([&] { window->MoveTo(120, 80); });
    ASSERT_TRUE(rwtest::WaitUntil([&] { return Locked([&] { return window->Frame().LeftTop(); }) == BPoint(120, 80); }));
    ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED, window), B_OK);  // no changes: no question
    ASSERT_TRUE(rwtest::WaitUntil([&] { return !Alive(); }));
    // Deletes the first application before Start() makes another; the window has already quit by
    // itself at this point.
    Close();
    Start();
    // The size is the one the window starts with: 120 + 627 = 747 and 80 + 415 = 495.
    EXPECT_EQ(Locked([&] { return window->Frame(); }), BRect(120, 80, 747, 495));
}

namespace {

// A file made by another program with setfattr only: no type, no zero byte
// at the end of the values, only the attributes given.
std::string Foreign(const std::string& folder, const std::string& leaf,
                    const std::vector<std::pair<std::string, std::string>>& attrs)
{
    fs::create_directories(folder);
    std::string path = folder + "/" + leaf;
    std::ofstream(path).flush();
    // The bytes are written just as given. Unlike Person(), this adds neither a zero byte nor a
    // type, so each test says exactly what the file holds.
    for (const auto& [key, value] : attrs)
        EXPECT_EQ(setxattr(path.c_str(), ("user." + key).c_str(), value.data(), value.size(), 0), 0);
    return path;
}

// Calls the application in the caller's thread and doesn't wait, so callers follow it with Idle().
// A file that raises an alert has to be opened from another thread.
void Open(TPeopleApp* app, const std::string& path)
{
    BMessage refs(B_REFS_RECEIVED);
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    refs.AddRef("refs", &ref);
    app->RefsReceived(&refs);
}

}  // namespace

TEST_F(MainWindowTest, ForeignFilesOpenedInTurnRevertedAndQuitStayAsTheyWere)
{
    // The files give the names in different ways: a full name alone, all three with a full name
    // that differs from the parts, a single word, and a first name alone in two groups. Opening
    // such a file fills fields it has no attributes for, and that must not count as a change.
    std::string ann = Foreign(people, "ann", {{"META:name", "Ann Lee"}, {"META:group", "Friends"}});
    std::string bob = Foreign(people, "bob",
                              {{"META:firstname", "Bob"}, {"META:lastname", "Stone"}, {"META:name", "Robert Stone"},
                               {"META:group", "Work"}});
    std::string cher = Foreign(people, "cher", {{"META:name", "Cher"}});
    std::string eve = Foreign(people, "Eve", {{"META:firstname", "Eve"}, {"META:group", "Friends,Work"}});
    // Taken before the start, so that a write during the building of the tree would show as well.
    auto before = rwtest::DumpAttributes(people);
    Start();

    Open(app, ann);
    Idle();
    // The file holds only "Ann Lee" as its full name; the editor splits it for display without
    // writing the parts back.
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    EXPECT_EQ(Field(F_LASTNAME), "Lee");
    EXPECT_FALSE(Modified());
    Post(M_REVERT);
    Invoke("Robert Stone");  // the tree names a person by its full name
    EXPECT_EQ(Field(F_FIRSTNAME), "Bob");
    Open(app, cher);
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Cher");
    Post(M_REVERT);
    Key("n");  // Command+N
    EXPECT_FALSE(HasFile());
    Open(app, eve);
    Idle();
    TypeInto(Search(), "ANN", true);
    rwtest::Headless()->InjectKey(id, platform::kKeyEnter, "");
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Ann");
    Open(app, bob);
    Idle();
    // The title shows the file's own name, while the tree shows the same person as "Robert Stone".
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - bob");

    ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED, window), B_OK);
    EXPECT_TRUE(rwtest::WaitUntil([&] { return !Alive(); }));
    // By now files have been left by invoking, opening, searching, starting a new person and
    // quitting. The comparison of all attributes covers those ways at once.
    EXPECT_EQ(rwtest::DumpAttributes(people), before);
}

TEST_F(MainWindowTest, PrefilledValuesAreWrittenWhenThePersonIsLeft)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    Person("Bob", "Stone", "Friends");
    Start();
    Invoke("Ann Lee");
    std::string program = "rosterweaver", value = "META:nickname Annie";
    char* argv[] = {program.data(), value.data()};
    app->ArgvReceived(2, argv);
    Idle();
    // Prefilled values don't enable "Save", but they are not lost either: leaving the person
    // writes them, as the last check shows.
    EXPECT_FALSE(Modified());
    Invoke("Bob Stone");
    EXPECT_EQ(Attr(ann, "META:nickname"), "Annie");
}

TEST_F(MainWindowTest, AFailedSaveLetsTheUserKeepEditingOrDiscard)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    Person("Bob", "Stone", "Friends");
    Start();
    Invoke("Ann Lee");
    Type(F_NICKNAME, "Annie");
    Type(F_FIRSTNAME, "Anna", true);
    // Taken after the typing but before the save is attempted, so it shows what was on the disk
    // until then.
    auto before = rwtest::DumpAttributes(people);
    // The failing attribute is not one of those edited. Others may have been written before the
    // save reaches it, and the comparison at the end shows that they have been put back.
    platform::SetAttributeWriteFault(
        [](const char*, const char* attr) { return strcmp(attr, "META:notes") == 0 ? ENOSPC : 0; });
    Invoke("Bob Stone", false);
    // The second button gives the changes up, and the invocation that started the save then goes
    // on to Bob.
    auto [text, buttons] = AnswerAlert(1);
    platform::SetAttributeWriteFault({});
    EXPECT_NE(text.find(ann), std::string::npos) << text;
    EXPECT_EQ(buttons, (std::vector<std::string>{"Keep editing", "Discard changes"}));
    Idle();
    EXPECT_EQ(Field(F_FIRSTNAME), "Bob");
    EXPECT_EQ(rwtest::DumpAttributes(people), before);  // nothing of the failed save stays
}

TEST_F(MainWindowTest, AFileThatIsNoPersonIsNotOpened)
{
    std::string text = Foreign(home, "notes.txt", {{"comment", "not a person"}});
    Start();
    // Opening such a file doesn't return until its alert has been answered, so it runs in a second
    // thread while this one presses the button. The thread is joined before anything it refers to
    // goes away.
    std::thread opener([&] { Open(app, text); });
    auto [said, buttons] = AnswerAlert(0);
    opener.join();
    EXPECT_NE(said.find("notes.txt"), std::string::npos) << said;
    EXPECT_NE(said.find("not a person file"), std::string::npos) << said;
    Idle();
    EXPECT_FALSE(HasFile());
    // Turning the file away must not leave any person attribute on it.
    EXPECT_EQ(Attr(text, "META:name"), "<none>");
    // A person typed as one but with no attribute yet opens as usual.
    std::string typed = Foreign(people, "typed", {{"mime_type", "application/x-person"}});
    Open(app, typed);
    Idle();
    EXPECT_TRUE(HasFile());
}

TEST_F(MainWindowTest, UnsavedEditsSurviveAnEndFromOutsideAsADraft)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    Start();
    Invoke("Ann Lee");
    Type(F_NICKNAME, "Annie");
    std::string draft = home + "/.local/state/rosterweaver/draft";
    // The draft appears by itself soon after the typing; nothing has been saved and nobody has
    // quit.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return fs::exists(draft); }, 1000));
    // The draft holds personal data, so its owner alone may read and write it.
    EXPECT_EQ(fs::status(draft).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A logout: nobody is asked, the file keeps its contents, the draft stays.
    app->QuitFromOutside();
    // The same message as "Quit". The call before it is what makes the window leave without
    // asking, even though the nickname is unsaved.
    ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED, window), B_OK);
    EXPECT_TRUE(rwtest::WaitUntil([&] { return !Alive(); }));
    EXPECT_EQ(platform::TopModalWindow(), -1);
    Close();
    EXPECT_EQ(Attr(ann, "META:nickname"), "<none>");
    ASSERT_TRUE(fs::exists(draft));

    // The order matters: restoring leaves a draft behind again, and the second round needs that
    // one in order to discard it.
    for (int32 answer : {1, 0}) {  // "Restore", then "Discard" of the draft restoring left
        SCOPED_TRACE(answer);
        Start();
        // ReadyToRun() waits for the answer to its question, so it gets a thread of its own.
        // Start() doesn't call it, which is why the other tests never meet this question.
        std::thread ready([&] { app->ReadyToRun(); });
        auto [question, buttons] = AnswerAlert(answer);
        ready.join();
        EXPECT_EQ(question, "Restore the unsaved changes to Ann Lee?");
        EXPECT_EQ(buttons, (std::vector<std::string>{"Discard", "Restore"}));
        Idle();
        if (answer == 1) {
            EXPECT_EQ(Field(F_NICKNAME), "Annie");
            EXPECT_TRUE(Modified());
            // Unsaved again, so kept again.
            EXPECT_TRUE(rwtest::WaitUntil([&] { return fs::exists(draft); }, 1000));
            // Needed only in this round, where the restored nickname is unsaved and an ordinary
            // quit would ask about it. After "Discard" nothing is modified and the window closes
            // without a question.
            app->QuitFromOutside();
        } else {
            EXPECT_FALSE(HasFile());
            EXPECT_FALSE(fs::exists(draft));
        }
        ASSERT_EQ(window->PostMessage(B_QUIT_REQUESTED, window), B_OK);
        EXPECT_TRUE(rwtest::WaitUntil([&] { return !Alive(); }));
        Close();
    }
    // Restoring puts the changes into the editor only. In both rounds nobody saved, so the file is
    // still without a nickname.
    EXPECT_EQ(Attr(ann, "META:nickname"), "<none>");
}

// vCard files in and out of the window, and Move to Trash.
#include "app/Launch.h"
#include "model/CardCorpus.h"
#include "platform/storage/Trash.h"
#include "window/CardWork.h"
#include "window/WorkProgress.h"

namespace {

// Adds the card files and the helpers for the import and export panels. Importing and exporting
// run beside the window and end with a summary alert, so these tests mostly wait with
// AnswerAlert() and not with Idle().
class CardWindowTest : public MainWindowTest {
protected:
    // A corpus card file copied into a folder of the home.
    std::string Card(const std::string& name)
    {
        std::string folder = home + "/in";
        fs::create_directories(folder);
        std::string path = folder + "/" + name;
        // Tests work on a copy, so the corpus stays as it is; an earlier copy of the same name is
        // overwritten.
        fs::copy_file(cardtest::CorpusFolder() / name, path, fs::copy_options::overwrite_existing);
        return path;
    }
    bool TreeHas(const std::string& name)
    {
        return Locked([&] {
            // Looks through the full list and not just the visible rows, so a person in a
            // collapsed group is found too. Groups fail the cast and are skipped, even one with
            // the same name.
            for (int32 i = 0; i < Tree()->FullListCountItems(); i++)
                if (auto* item = dynamic_cast<PersonItem*>(Tree()->FullListItemAt(i));
                    item && name == item->Text())
                    return true;
            return false;
        });
    }
    // The headline of a summary alert: its text up to the first ":" or line end.
    static std::string Headline(const std::string& text)
    {
        // Without a ":" or a line end the search gives npos, and substr() then returns the whole
        // text.
        return text.substr(0, text.find_first_of(":\n"));
    }
    BWindow* ShownPanel(BFilePanel* panel)
    {
        BWindow* w = panel->Window();
        // Input is ready to be injected once the panel is visible and idle. It is returned
        // unlocked, so callers lock it before they read its views.
        EXPECT_TRUE(rwtest::WaitUntil([&] { return rwtest::Headless()->IsVisible(w->platform_display_id()); }));
        EXPECT_TRUE(rwtest::RunUntilIdle(w));
        return w;
    }
    // Doesn't wait, because with unsaved changes an alert follows and holds the window. Callers
    // answer it or call Idle() themselves.
    void CtrlDelete() { rwtest::Headless()->InjectKey(id, platform::kKeyDelete, "", kCtrl); }
};

TEST_F(CardWindowTest, ImportByTheMenuChoosesTheFileInTheOpenPanelAndEndsWithTheSummary)
{
    std::string google = Card("google.vcf");
    Card("apple.vcf");
    std::ofstream(home + "/in/notes.txt") << "not a card\n";
    Start();
    Post(kCardImportChosen);
    BFilePanel* panel = window->platform_cards()->platform_import_panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->PanelMode(), B_OPEN_PANEL);
    // The folder is set before the list is read below, so that the rows are those of the test's
    // own folder.
    panel->SetPanelDirectory((home + "/in").c_str());
    BWindow* w = ShownPanel(panel);
    ASSERT_TRUE(w->Lock());
    auto* list = dynamic_cast<BListView*>(w->FindView("PanelList"));
    std::vector<std::string> rows;
    for (int32 i = 0; i < list->CountItems(); i++)
        rows.push_back(static_cast<BStringItem*>(list->ItemAt(i))->Text());
    w->Unlock();
    // The parent folder comes first, then the card files by name.
    EXPECT_EQ(rows, (std::vector<std::string>{"..", "apple.vcf", "google.vcf"}));  // no notes.txt
    // The keyboard alone: the name typed, then Enter.
    rwtest::Headless()->InjectText(w->platform_display_id(), "goo");
    ASSERT_TRUE(rwtest::RunUntilIdle(w));
    rwtest::Headless()->InjectKey(w->platform_display_id(), platform::kKeyEnter, "");
    auto [text, buttons] = AnswerAlert(0);
    EXPECT_EQ(text, "1 person imported, 0 updated, 0 unchanged, 0 cards refused");
    EXPECT_EQ(buttons, std::vector<std::string>{"OK"});
    const std::string name = "\u0391\u03bb\u03ad\u03be\u03b1\u03bd\u03b4\u03c1\u03bf\u03c2 "
                             "\u03a0\u03b1\u03c0\u03b1\u03b4\u03cc\u03c0\u03bf\u03c5\u03bb\u03bf\u03c2";
    // The new file is named after the person's full name, so the same string gives both the path
    // and the expected value.
    EXPECT_EQ(Attr(people + "/" + name, "META:name"), name);
    // The tree learns of the new file through its live query.
    EXPECT_TRUE(rwtest::WaitUntil([&] { return TreeHas(name); }));

    // The same file again updates nobody and makes no second person.
    window->ImportFiles({google});
    // The card is recognized as the person imported before and found to hold nothing new, so it is
    // counted as unchanged.
    EXPECT_EQ(AnswerAlert(0).first, "0 persons imported, 0 updated, 1 unchanged, 0 cards refused");
    EXPECT_EQ(rwtest::DumpAttributes(people).size(), 1u);
}

TEST_F(CardWindowTest, RefusedCardsAreListedWithTheirLineAndTheOthersImported)
{
    std::string path = home + "/broken.vcf";
    std::ofstream(path) << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann Lee\r\nEND:VCARD\r\n"
                        << "BEGIN:VCARD\r\nVERSION:9.9\r\nFN:Bob Stone\r\nEND:VCARD\r\n"
                        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Young\r\n";
    Start();
    window->ImportFiles({path});
    std::string text = AnswerAlert(0).first;
    // A refused card doesn't stop the import: only the headline is compared here, and the refusals
    // listed after it are looked for one by one.
    EXPECT_EQ(Headline(text), "1 person imported, 0 updated, 0 unchanged, 2 cards refused");
    EXPECT_NE(text.find("refused: broken.vcf: line 6"), std::string::npos) << text;
    EXPECT_NE(text.find("refused: broken.vcf: line 9"), std::string::npos) << text;
    EXPECT_EQ(rwtest::DumpAttributes(people).count("Ann Lee"), 1u);
    EXPECT_EQ(rwtest::DumpAttributes(people).size(), 1u);
}

TEST_F(CardWindowTest, ADroppedCardFileIsImportedAndOtherDropsKeepTheAlert)
{
    std::string card = Card("thunderbird.vcf");
    std::string other = home + "/notes.txt";
    std::ofstream(other) << "text\n";
    Start();
    // A point just inside the editor's upper right corner, in the window's coordinates, which the
    // injected drop uses.
    BPoint onEditor = Locked([&] {
        BRect frame = Editor()->platform_frame_in_window();
        return BPoint(frame.right - 4, frame.top + 4);
    });
    rwtest::Headless()->InjectDropFiles(id, onEditor, {card});
    EXPECT_EQ(AnswerAlert(0).first, "1 person imported, 0 updated, 0 unchanged, 0 cards refused");
    EXPECT_TRUE(rwtest::WaitUntil([&] { return TreeHas("\u05d3\u05d5\u05d3 \u05db\u05d4\u05df"); }));
    rwtest::Headless()->InjectDropFiles(id, onEditor, {other});
    EXPECT_EQ(AnswerAlert(0).first, "soon i will do something with what you dropped :)");
    // The text file is answered with the editor's own alert and adds nobody to the folder.
    EXPECT_EQ(rwtest::DumpAttributes(people).size(), 1u);
}

TEST_F(CardWindowTest, ACardFileOnTheCommandLineIsImportedBesideThePersonOpened)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    std::string card = Card("nextcloud.vcf");
    Start();
    // As main hands its arguments over: files first, as refs.
    const char* argv[] = {"rosterweaver", card.c_str(), ann.c_str()};
    BMessage refs;
    // One message carries both files. The card must not count as the first file, which alone would
    // be opened, so it is taken out for the import and Ann is still shown.
    ASSERT_TRUE(MakeRefsMessage(MakeLaunchRequest(3, argv), &refs));
    app->RefsReceived(&refs);
    EXPECT_EQ(AnswerAlert(0).first, "1 person imported, 0 updated, 0 unchanged, 0 cards refused");
    Idle();
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - Ann Lee");
    // Ann's own file and the one made from the card.
    EXPECT_EQ(rwtest::DumpAttributes(people).size(), 2u);
}

TEST_F(CardWindowTest, MoveToTrashKeepsTheAttributesAndTheTreeAndEditorLetThePersonGo)
{
    std::string ann = Person("Ann", "Lee", "Friends");
    // An attribute the editor doesn't show. It must survive the move as the others do, so the move
    // has to keep all attributes and not just the known fields.
    rwtest::SetX(ann, "rosterweaver.uid", rwtest::Z("urn:uuid:ann"));
    Person("Bob", "Stone", "Friends");
    Start();
    Locked([&] { window->MenusBeginning(); });
    EXPECT_FALSE(Locked([&] { return MenuItem("Move to Trash")->IsEnabled(); }));  // nobody shown
    Invoke("Ann Lee");
    Locked([&] {
        window->MenusBeginning();
        BMenuItem* item = MenuItem("Move to Trash");
        EXPECT_TRUE(item->IsEnabled());
        uint32 modifiers = 0;
        // B_DELETE is a character code, so it is compared as a char, the type Shortcut() returns.
        EXPECT_EQ(item->Shortcut(&modifiers), char(B_DELETE));
        EXPECT_EQ(modifiers, B_COMMAND_KEY);
    });
    CtrlDelete();
    Idle();
    // The trash keeps the moved file under "files" and a note of the same name under "info", from
    // which it can be restored.
    std::string trashed = trash_directory() + "/files/Ann Lee";
    ASSERT_TRUE(rwtest::WaitUntil([&] { return fs::exists(trashed); }));
    EXPECT_FALSE(fs::exists(ann));
    for (const auto& [attr, value] : std::vector<std::pair<const char*, const char*>>{
             {"META:name", "Ann Lee"}, {"META:group", "Friends"}, {"rosterweaver.uid", "urn:uuid:ann"}}) {
        EXPECT_EQ(Attr(trashed, attr), value) << attr;
    }
    std::ifstream info(trash_directory() + "/info/Ann Lee.trashinfo");
    std::string all((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    // The old path is written percent-encoded, so the space in the name reads %20.
    EXPECT_NE(all.find("Path=" + people + "/Ann%20Lee\n"), std::string::npos) << all;
    EXPECT_NE(all.find("DeletionDate="), std::string::npos) << all;
    // The editor shows nobody; the tree drops the person and keeps Bob.
    EXPECT_FALSE(HasFile());
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - New Person");
    EXPECT_EQ(Field(F_FIRSTNAME), "");
    // The tree learns of the removal later than the editor, hence the wait. Bob must still be
    // there afterwards.
    EXPECT_TRUE(rwtest::WaitUntil([&] { return !TreeHas("Ann Lee"); }));
    EXPECT_TRUE(TreeHas("Bob Stone"));
}

TEST_F(CardWindowTest, UnsavedChangesAreAskedAboutBeforeTheTrash)
{
    struct Case {
        int32 answer;
        bool trashed;
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::string ann = Person("Ann", "Lee", "Friends");
        Start();
        Invoke("Ann Lee");
        Type(F_NICKNAME, "Annie");
        // Nothing may be waited for here: the nickname is unsaved, so the question comes up and
        // holds the window until it is answered.
        CtrlDelete();
        auto [text, buttons] = AnswerAlert(c.answer);
        EXPECT_EQ(text, "The changes to Ann Lee are not saved. Move Ann Lee to the Trash and give the changes up?");
        EXPECT_EQ(buttons, (std::vector<std::string>{"Cancel", "Move to Trash"}));
        Idle();
        std::string trashed = trash_directory() + "/files/Ann Lee";
        EXPECT_EQ(fs::exists(ann), !c.trashed);
        EXPECT_EQ(fs::exists(trashed), c.trashed);
        if (c.trashed) {
            // The file goes to the trash as it was last saved; agreeing to the move doesn't save
            // the edit first.
            EXPECT_EQ(Attr(trashed, "META:nickname"), "<none>");  // the edit was given up
            EXPECT_FALSE(HasFile());
        } else {
            EXPECT_EQ(Field(F_NICKNAME), "Annie");  // still being edited
            EXPECT_TRUE(Modified());
            // The draft and then the edit are given up, so that the next round finds neither a
            // leftover draft nor a change.
            Locked([&] { Editor()->DiscardDraft(); });
            Post(M_REVERT);
        }
        Close();
        // Both folders are emptied after the run has ended. Otherwise a trashed Ann Lee or an old
        // file could decide the checks of another round.
        fs::remove_all(trash_directory());
        fs::remove_all(people);
    }
}

TEST_F(CardWindowTest, ALongImportShowsItsProgressAndStopsWhenAskedKeepingWhatWasImported)
{
    std::string path = home + "/many.vcf";
    {
        // The inner block closes the stream, so the whole file is on the disk before the import
        // reads it. 20000 cards keep the import busy long enough to be stopped halfway.
        std::ofstream out(path);
        for (int i = 0; i < 20000; i++)
            out << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Person " << i << "\r\nN:" << i
                << ";Person;;;\r\nEND:VCARD\r\n";
    }
    Start();
    window->ImportFiles({path});
    // The window answers while the cards are read.
    TWorkProgress* progress = nullptr;
    // The condition stores the pointer while it tests it, as the progress window appears only
    // after the import has begun.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return (progress = Locked([&] { return window->platform_cards()->platform_progress(); })); }));
    // Title() needs the window's lock, so an answer here shows that reading the cards doesn't keep
    // the window busy.
    EXPECT_EQ(Title(), "Roster Weaver 3.0dr8 - New Person");
    ASSERT_TRUE(rwtest::WaitUntil([&] {
        if (!progress->Lock())
            return false;
        std::string text = progress->platform_text();
        progress->Unlock();
        return text.rfind("Importing many.vcf: ", 0) == 0;
    }));
    int32 progressId = progress->platform_display_id();
    ASSERT_TRUE(rwtest::WaitUntil([&] { return rwtest::Headless()->IsVisible(progressId); }));
    ASSERT_TRUE(progress->Lock());
    BView* stop = progress->FindView("WorkProgressStop");
    ASSERT_NE(stop, nullptr);
    BRect r = stop->ConvertToScreen(stop->Bounds());
    BPoint where = progress->ConvertFromScreen(BPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    // Released before the pointer events, which the progress window's own thread must handle.
    progress->Unlock();
    rwtest::Headless()->InjectMouseMoved(progressId, where);
    rwtest::Headless()->InjectMouseDown(progressId, where);
    rwtest::Headless()->InjectMouseUp(progressId, where);
    std::string text = AnswerAlert(0).first;
    ASSERT_EQ(text.rfind("The import was stopped. ", 0), 0u) << text;
    // stoul() reads the digits after the opening sentence and stops at the first other character,
    // which gives the number of persons imported.
    size_t imported = std::stoul(text.substr(std::strlen("The import was stopped. ")));
    EXPECT_GT(imported, 0u);
    // Stopping must come before the end, and the check above it makes sure that something was
    // imported first. The next check then has files to count.
    EXPECT_LT(imported, 20000u);
    // Every card counted is a whole person file, and no other is there.
    EXPECT_EQ(rwtest::DumpAttributes(people).size(), imported);
    // The progress window is gone by the time the summary has been answered, so the pointer taken
    // above must not be used any more.
    EXPECT_EQ(Locked([&] { return window->platform_cards()->platform_progress(); }), nullptr);
}

TEST_F(CardWindowTest, ExportFollowsTheTreeSelectionAndSaysWhomItTook)
{
    Person("Ann", "Lee", "Friends");
    Person("Bob", "Stone", "Work");
    Start();
    Post(M_EXPAND_ALL);
    // Finds the group by its label among the visible rows; -1 is refused below, as is the top row.
    int32 friends = Locked([&] {
        for (int32 i = 0; i < Tree()->CountItems(); i++)
            if (auto* g = dynamic_cast<GroupItem*>(Tree()->ItemAt(i)); g && std::string(g->Label()) == "Friends")
                return i;
        return -1;
    });
    ASSERT_GT(friends, 0);
    // What is exported follows from this selection: a group's row stands for the people in it, so
    // Bob in "Work" is left out.
    Locked([&] { Tree()->Select(friends); });
    Post(kCardExportChosen);
    BFilePanel* panel = window->platform_cards()->platform_export_panel();
    ASSERT_NE(panel, nullptr);
    panel->SetPanelDirectory(home.c_str());
    BWindow* w = ShownPanel(panel);
    ASSERT_TRUE(w->Lock());
    EXPECT_STREQ(w->Title(), "Export the group Friends (1 person)");
    // The proposed file name comes from the group, and Enter accepts it unchanged.
    EXPECT_STREQ(dynamic_cast<BTextControl*>(w->FindView("PanelName"))->Text(), "Friends.vcf");
    w->Unlock();
    rwtest::Headless()->InjectKey(w->platform_display_id(), platform::kKeyEnter, "");
    EXPECT_EQ(AnswerAlert(0).first, "1 person (the group Friends) exported to " + home + "/Friends.vcf.");
    std::ifstream in(home + "/Friends.vcf");
    std::string vcf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(vcf.find("FN:Ann Lee\r\n"), std::string::npos) << vcf;
    EXPECT_EQ(vcf.find("Bob"), std::string::npos) << vcf;
    // The hidden partial file must be gone once the export has succeeded, leaving only the
    // finished one.
    EXPECT_FALSE(fs::exists(home + "/.Friends.vcf.part"));
}

}  // namespace
