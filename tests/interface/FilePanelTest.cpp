/*
 * Drives the save and open panels through the headless display: keys, text and mouse presses are
 * injected into the panel's window, and the outcome is read from the messages a RecordingWindow
 * collected, from the panel's own state and, in one test, from its pixels. The fixture makes a new
 * folder on disk, starts the target window and then shows a panel on that folder. Input is handled
 * asynchronously, so a test waits with SyncPanel() or WaitFor() between injecting and checking.
 * The open panel's fixture inherits the whole setup and changes only the mode, the filter and the
 * files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "ListTestWindow.h"
#include "TestHome.h"
#include "platform/app/AppDefs.h"
#include "platform/interface/Alert.h"
#include "platform/interface/FilePanel.h"
#include "platform/interface/ListView.h"
#include "platform/interface/StringItem.h"
#include "platform/storage/Entry.h"

namespace {

using listtest::RecordingWindow;
using listtest::WaitFor;
using listtest::WindowFixture;

TEST(FilePanelNames, RefusedWithAReason)
{
    // One name, whether it must be refused, and a piece of text the reason has to contain;
    // mentions stays null for names that are accepted.
    struct Case {
        std::string name;
        bool refused;
        const char* mentions;
    };
    // The length limit is probed from both sides: 255 characters pass and 256 do not. Only "." and
    // ".." are refused for their dots, while "..." is an ordinary name.
    const Case cases[] = {
        {"Ann Lee", false, nullptr},
        {"Zoë Ünal", false, nullptr},
        {std::string(255, 'x'), false, nullptr},
        {std::string(256, 'x'), true, "255"},
        {"", true, "type a name"},
        {"a/b", true, "\"/\""},
        {"/", true, "\"/\""},
        {".", true, "folders"},
        {"..", true, "folders"},
        {"...", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null result means the name can be used; otherwise it is the text to show the user.
        const char* problem = BFilePanel::platform_name_problem(c.name.c_str());
        EXPECT_EQ(problem != nullptr, c.refused);
        // Both pointers are tested first because building a std::string from null, or searching
        // for null, is undefined.
        if (problem && c.mentions) {
            EXPECT_NE(std::string(problem).find(c.mentions), std::string::npos) << problem;
        }
    }
}

// Everything the panel tests share. The order in SetUp() matters: the folder and its files, then
// the target window, then the panel that reads the one and reports to the other.
class SavePanel : public ::testing::Test, public WindowFixture {
protected:
    void SetUp() override
    {
        // GoogleTest builds a new fixture object for each test, so the number has to be static to
        // give each test its own folder: panel0, panel1 and so on. Derived fixtures count on with
        // the same variable.
        static int counter = 0;
        folder = rw_test_home() + "/panel" + std::to_string(counter++);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
        int fd = open((folder + "/Ann Lee").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        auto* w = new RecordingWindow();
        // Without this the window keeps only messages with codes below 0x1000 and passes the
        // others to BWindow, where Requests() could not find them.
        w->recordAll = true;
        Start(w);
        // Start() is what sets window, so the messenger can only be made after it.
        BMessenger target(window);
        // Runs before the panel exists, so the files are there when it first lists the folder.
        MakeFiles();
        // Multiple selection is allowed only when opening. The final true makes the panel hide
        // once it is done, which the tests rely on when they wait for IsShowing() to turn false.
        panel = new BFilePanel(mode, &target, nullptr, 0, mode == B_OPEN_PANEL, nullptr, filter, false, true);
        panel->SetPanelDirectory(folder.c_str());
        panel->SetSaveText("New Person");
        panel->Show();
        // The display id is 0 until the window has reached the display, and injected input needs
        // the id of a visible window.
        ASSERT_TRUE(WaitFor([&] {
            int32 id = panel->Window()->platform_display_id();
            return id != 0 && display->IsVisible(id);
        }));
        panelId = panel->Window()->platform_display_id();
        SyncPanel();
    }
    void TearDown() override
    {
        // The panel goes first, while its target window and the filter it was given still exist.
        // After a SetUp() that stopped early, panel is still null and deleting it does nothing.
        delete panel;
        Stop();
    }

    // Waits until the panel's window has handled everything sent to it,
    // also what its handlers posted to it meanwhile (an invoked row posts
    // the opening of its folder).
    void SyncPanel()
    {
        // Each round sends one marker and looks at the value it comes back with: 1 ends the wait,
        // any other value means more messages were queued behind it and another round is needed.
        // Fifty rounds bound the wait if the handlers keep posting.
        for (int round = 0; round < 50; round++) {
            std::atomic<int32> flag{0};
            BMessage sync(platform::kMsgSync);
            sync.AddPointer("flag", &flag);
            ASSERT_EQ(panel->Window()->PostMessage(&sync), B_OK);
            ASSERT_TRUE(WaitFor([&] { return flag.load() != 0; }));
            if (flag.load() == 1)
                return;  // nothing was queued behind it
        }
        FAIL() << "the panel never became idle";
    }
    // Returns the alert last seen, which is null if none came up. It uses EXPECT because ASSERT
    // cannot be used in a function that returns a value, so callers check the pointer themselves.
    BAlert* WaitForAlert()
    {
        BAlert* alert = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            alert = panel->platform_alert();
            // Up on the display, not merely made: a key sent to a window the
            // display does not show yet is lost.
            return alert && alert->platform_display_id() != 0 && display->IsVisible(alert->platform_display_id());
        }));
        return alert;
    }
    // Presses a key in the alert and waits until its window is gone: while
    // it is up, input to the panel is dropped.
    void Answer(BAlert* alert, int32 key)
    {
        // The id is fetched before the key is sent, since the alert may be gone right afterwards
        // and must not be touched then.
        int32 alertId = alert->platform_display_id();
        display->InjectKey(alertId, key, "");
        ASSERT_TRUE(WaitFor([&] { return panel->platform_alert() == nullptr && !display->HasWindow(alertId); }));
        // The panel first finishes acting on the answer, which may send a request; only then does
        // Sync() let the target window take in that request.
        SyncPanel();
        Sync();
    }
    // Empties the window's record and returns just the messages with the given code. The others
    // are dropped, so two codes cannot be read by two calls in a row.
    std::vector<BMessage> Requests(uint32 what = B_SAVE_REQUESTED)
    {
        Sync();
        std::vector<BMessage> out;
        for (BMessage& m : window->Take())
            if (m.what == what)
                out.push_back(m);
        return out;
    }
    void ExpectRequest(const char* name)
    {
        // Polling consumes messages, so a request found in one poll is kept in received. The first
        // test of received stops later polls from overwriting it.
        ASSERT_TRUE(WaitFor([&] {
            Sync();
            return !received.empty() || !(received = Requests()).empty();
        }));
        ASSERT_EQ(received.size(), 1u);
        entry_ref dir;
        ASSERT_EQ(received[0].FindRef("directory", &dir), B_OK);
        BEntry entry(&dir);
        EXPECT_EQ(entry.EntryPath(), folder);
        const char* got = nullptr;
        ASSERT_EQ(received[0].FindString("name", &got), B_OK);
        EXPECT_STREQ(got, name);
        // Emptied so that a further call waits for a new request instead of accepting this one
        // again.
        received.clear();
    }
    BListView* List()
    {
        return dynamic_cast<BListView*>(panel->Window()->FindView("PanelList"));
    }
    std::vector<std::string> Entries()
    {
        std::vector<std::string> out;
        // The panel's window can change its rows while handling messages, so the lock is held for
        // the whole walk.
        EXPECT_TRUE(panel->Window()->Lock());
        BListView* list = List();
        for (int32 i = 0; i < list->CountItems(); i++)
            out.push_back(static_cast<BStringItem*>(list->ItemAt(i))->Text());
        panel->Window()->Unlock();
        return out;
    }

    // Hook for derived fixtures to add files to the folder; SetUp() has already made "sub" and
    // "Ann Lee" by then.
    virtual void MakeFiles() {}

    // The mode and the filter are read once, in SetUp(), so a derived fixture must set them in its
    // constructor.
    file_panel_mode mode = B_SAVE_PANEL;
    BRefFilter* filter = nullptr;
    std::string folder;
    BFilePanel* panel = nullptr;
    int32 panelId = 0;
    std::vector<BMessage> received;
};

TEST_F(SavePanel, EnterSendsTheFolderAndNameThenHides)
{
    EXPECT_TRUE(panel->IsShowing());
    display->InjectKey(panelId, platform::kKeyEnter, "");
    ExpectRequest("New Person");
    EXPECT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));
    // Hiding the panel must not make it forget its folder.
    entry_ref ref;
    panel->GetPanelDirectory(&ref);
    EXPECT_EQ(BEntry(&ref).EntryPath(), folder);
}

TEST_F(SavePanel, AnExistingNameIsSentOnlyAfterYes)
{
    panel->SetSaveText("Ann Lee");
    display->InjectKey(panelId, platform::kKeyEnter, "");
    BAlert* alert = WaitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_NE(std::string(alert->Text()).find("Ann Lee"), std::string::npos);
    Answer(alert, platform::kKeyEscape);  // "Cancel"
    // This also empties the record, so the single request expected at the end can only come from
    // the second try.
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(panel->IsShowing());

    display->InjectKey(panelId, platform::kKeyEnter, "");
    alert = WaitForAlert();
    ASSERT_NE(alert, nullptr);
    Answer(alert, platform::kKeyEnter);  // "Replace"
    ExpectRequest("Ann Lee");
}

TEST_F(SavePanel, ANameNoFileCanHaveIsRefusedInThePanel)
{
    // One name for each kind of refusal: a slash, and 300 characters where 255 are the limit. The
    // alert has to show the very text platform_name_problem() returns.
    for (const std::string& bad : {std::string("a/b"), std::string(300, 'n')}) {
        panel->SetSaveText(bad.c_str());
        display->InjectKey(panelId, platform::kKeyEnter, "");
        BAlert* alert = WaitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_STREQ(alert->Text(), BFilePanel::platform_name_problem(bad.c_str()));
        Answer(alert, platform::kKeyEnter);
        EXPECT_TRUE(Requests().empty());
        EXPECT_TRUE(panel->IsShowing());
    }
}

TEST_F(SavePanel, EscapeCancels)
{
    display->InjectKey(panelId, platform::kKeyEscape, "");
    EXPECT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));
    // Only save requests are looked for here; any cancel message is taken from the record and
    // dropped.
    EXPECT_TRUE(Requests().empty());
    // Shown again, it keeps its folder and text.
    panel->Show();
    EXPECT_TRUE(panel->IsShowing());
    // Uses the id from SetUp(), so the window has to keep its display id while hidden.
    display->InjectKey(panelId, platform::kKeyEnter, "");
    ExpectRequest("New Person");
}

TEST_F(SavePanel, FoldersOpenAndTheParentIsReached)
{
    // The parent comes first, then folders, then files, so row 1 is "sub" and row 2 is "Ann Lee".
    EXPECT_EQ(Entries(), (std::vector<std::string>{"..", "sub", "Ann Lee"}));
    auto rowCenter = [&](int32 row) {
        EXPECT_TRUE(panel->Window()->Lock());
        BListView* list = List();
        BRect frame = list->ItemFrame(row);
        BRect inWindow = list->platform_frame_in_window();
        panel->Window()->Unlock();
        // Item frames are in the list's coordinates but input is in the window's, so the list's
        // position is added. With the list at top 60 and a row from 15 to 29, y is 60 + 22 = 82.
        // This holds while the list is not scrolled.
        return BPoint(inWindow.left + 40, inWindow.top + (frame.top + frame.bottom) / 2);
    };
    // A double click is two full presses, the second with a click count of 2. SyncPanel() then
    // waits for the folder change that the invoked row posts.
    auto doubleClick = [&](BPoint where) {
        display->InjectMouseDown(panelId, where, platform::kButtonPrimary, 1);
        display->InjectMouseUp(panelId, where);
        display->InjectMouseDown(panelId, where, platform::kButtonPrimary, 2);
        display->InjectMouseUp(panelId, where);
        SyncPanel();
    };
    doubleClick(rowCenter(1));
    entry_ref ref;
    panel->GetPanelDirectory(&ref);
    EXPECT_STREQ(ref.name, "sub");
    EXPECT_EQ(Entries(), std::vector<std::string>{".."});
    doubleClick(rowCenter(0));
    panel->GetPanelDirectory(&ref);
    EXPECT_EQ(BEntry(&ref).EntryPath(), folder);
    // A single click on a file takes its name into the field.
    BPoint file = rowCenter(2);
    display->InjectMouseDown(panelId, file, platform::kButtonPrimary, 1);
    display->InjectMouseUp(panelId, file);
    SyncPanel();
    display->InjectKey(panelId, platform::kKeyEnter, "");
    BAlert* alert = WaitForAlert();  // it exists: asked first
    ASSERT_NE(alert, nullptr);
    Answer(alert, platform::kKeyEnter);
    ExpectRequest("Ann Lee");
}

// Folders and vCard files only, as the window's import asks.
class CardFilter : public BRefFilter {
public:
    bool Filter(const entry_ref* ref, BNode*, struct stat* st, const char*) override
    {
        // Folders are decided by their type before the name is looked at, so they pass whatever
        // they are called.
        if (st && S_ISDIR(st->st_mode))
            return true;
        std::string name = ref->name ? ref->name : "";
        // Compares the last four characters without regard to case: "Contacts.VCF" passes. The
        // length must exceed four, so "b.vcf" with five passes while a file named just ".vcf" does
        // not.
        return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".vcf") == 0;
    }
};

class OpenPanel : public SavePanel {
protected:
    // Runs before SetUp(), which is what builds the panel from these two values.
    OpenPanel()
    {
        mode = B_OPEN_PANEL;
        filter = &cards;
    }
    void MakeFiles() override
    {
        // A folder whose name looks like a card file stays a folder.
        ASSERT_EQ(mkdir((folder + "/cards.vcf").c_str(), 0755), 0);
        // "notes.txt" is there to be filtered out, as is the "Ann Lee" from SetUp().
        // "sub/inner.vcf" needs the folder SetUp() made before calling this.
        for (const char* name : {"b.vcf", "Contacts.VCF", "notes.txt", "sub/inner.vcf"}) {
            int fd = open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0) << name;
            close(fd);
        }
    }
    std::string Selected()
    {
        EXPECT_TRUE(panel->Window()->Lock());
        BListView* list = List();
        auto* item = dynamic_cast<BStringItem*>(list->ItemAt(list->CurrentSelection()));
        std::string text = item ? item->Text() : "<none>";
        panel->Window()->Unlock();
        return text;
    }
    std::string Folder()
    {
        entry_ref ref;
        panel->GetPanelDirectory(&ref);
        return BEntry(&ref).EntryPath();
    }
    // Joins the paths from all open messages into one list, so it does not tell how many messages
    // carried them. Reading empties the record, so each call reports only what came since the last
    // one.
    std::vector<std::string> OpenedNames()
    {
        std::vector<std::string> names;
        for (BMessage& m : Requests(B_REFS_RECEIVED)) {
            entry_ref ref;
            for (int32 i = 0; m.FindRef("refs", i, &ref) == B_OK; i++)
                names.push_back(BEntry(&ref).EntryPath());
        }
        return names;
    }

    // Owned by the fixture and only pointed to by the panel, which TearDown() deletes before this
    // member is destroyed.
    CardFilter cards;
};

TEST_F(OpenPanel, ShowsFoldersAndTheFilesTheFilterLetThroughWithTheFirstSelected)
{
    // Names are ordered without regard to case within folders and files: by byte value
    // "Contacts.VCF" would come before "b.vcf".
    EXPECT_EQ(Entries(), (std::vector<std::string>{"..", "cards.vcf", "sub", "b.vcf", "Contacts.VCF"}));
    EXPECT_EQ(Selected(), "cards.vcf");
    // No name field: the keyboard belongs to the list.
    EXPECT_EQ(panel->Window()->FindView("PanelName"), nullptr);
}

TEST_F(OpenPanel, TheKeyboardAloneChoosesAFile)
{
    // Each step is what the user presses, then the row selected afterwards.
    struct Step {
        int32 key;
        const char* text;
        const char* selected;
    } steps[] = {
        {platform::kKeyDown, "", "sub"},
        {platform::kKeyDown, "", "b.vcf"},
        {platform::kKeyUp, "", "sub"},
        {0, "co", "Contacts.VCF"},  // typed, without regard to case
        {0, "x", "Contacts.VCF"},   // nothing begins so: the selection stays
        {platform::kKeyEnd, "", "Contacts.VCF"},
        {platform::kKeyHome, "", ".."},
    };
    // The steps build on each other, starting from "cards.vcf"; moving or removing one changes
    // what the later ones should select.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string("key ") + std::to_string(step.key) + " text " + step.text);
        if (step.key)
            display->InjectKey(panelId, step.key, "");
        else
            display->InjectText(panelId, step.text);
        SyncPanel();
        EXPECT_EQ(Selected(), step.selected);
    }
    // After a pause, typing starts a new name.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // If this were still added to the letters typed before, no row would match and the selection
    // would stay on "..".
    display->InjectText(panelId, "B");
    SyncPanel();
    EXPECT_EQ(Selected(), "b.vcf");
    display->InjectKey(panelId, platform::kKeyEnter, "");
    SyncPanel();
    EXPECT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));
    EXPECT_EQ(OpenedNames(), std::vector<std::string>{folder + "/b.vcf"});
}

TEST_F(OpenPanel, EnterOnAFolderGoesIntoItAndSendsNothing)
{
    display->InjectText(panelId, "su");
    SyncPanel();
    display->InjectKey(panelId, platform::kKeyEnter, "");
    SyncPanel();
    EXPECT_EQ(Folder(), folder + "/sub");
    EXPECT_TRUE(panel->IsShowing());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"..", "inner.vcf"}));
    // On entering a folder the first real entry is selected, not the ".." above it.
    EXPECT_EQ(Selected(), "inner.vcf");
    EXPECT_TRUE(OpenedNames().empty());
    // Up to the parent by the keyboard too.
    display->InjectKey(panelId, platform::kKeyHome, "");
    // Home has put the selection on "..", so Enter goes up.
    display->InjectKey(panelId, platform::kKeyEnter, "");
    SyncPanel();
    EXPECT_EQ(Folder(), folder);
    EXPECT_TRUE(OpenedNames().empty());
}

TEST_F(OpenPanel, ASelectedFileRowShowsItsNameOnlyAfterTheMarkColumn)
{
    // Down twice: from the folder "cards.vcf" to the file "b.vcf".
    display->InjectKey(panelId, platform::kKeyDown, "");
    display->InjectKey(panelId, platform::kKeyDown, "");
    SyncPanel();
    ASSERT_EQ(Selected(), "b.vcf");
    ASSERT_TRUE(panel->Window()->Lock());
    // Row 3 is "b.vcf", after "..", "cards.vcf" and "sub".
    BRect row = List()->ItemFrame(3);
    BRect list = List()->platform_frame_in_window();
    panel->Window()->Unlock();
    int32 top = int32(list.top + row.top), bottom = int32(list.top + row.bottom);
    int32 left = int32(list.left + row.left);
    // The column of the folder mark is bare selection colour on a file's
    // row; the name is drawn once, to its right.
    auto markColumn = [&] {
        platform::Framebuffer frame;
        if (!display->ReadFrame(panelId, &frame))
            return std::string("no frame");
        // The pixel just inside the row's corner serves as the reference colour for both scans
        // below.
        uint32 fill = frame.PixelAt(left + 1, top + 1);
        for (int32 y = top + 1; y < bottom; y++)
            for (int32 x = left + 1; x < left + 16; x++)
                if (frame.PixelAt(x, y) != fill)
                    return "a mark at " + std::to_string(x - left) + "," + std::to_string(y - top);
        bool named = false;
        // At least one pixel from column 16 to 59 must differ from the fill, or an empty row would
        // pass as well. An empty result string means success.
        for (int32 y = top + 1; y < bottom && !named; y++)
            for (int32 x = left + 16; x < left + 60 && !named; x++)
                named = frame.PixelAt(x, y) != fill;
        return named ? std::string() : std::string("no name");
    };
    std::string seen;
    // Drawing may lag behind the key handling, so the frame is read again until it fits; seen
    // holds the last reason for the failure message.
    EXPECT_TRUE(WaitFor([&] { return (seen = markColumn()).empty(); })) << seen;
}

TEST_F(OpenPanel, EscapeCancelsWithoutOpening)
{
    display->InjectKey(panelId, platform::kKeyDown, "");
    display->InjectKey(panelId, platform::kKeyEscape, "");
    EXPECT_TRUE(WaitFor([&] { return !panel->IsShowing(); }));
    Sync();
    std::vector<uint32> sent;
    // Takes the whole record once and counts both codes in it, because calling Requests() for one
    // would throw the other away.
    for (BMessage& m : window->Take())
        sent.push_back(m.what);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), uint32(B_CANCEL)), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), uint32(B_REFS_RECEIVED)), 0);
}

}  // namespace
