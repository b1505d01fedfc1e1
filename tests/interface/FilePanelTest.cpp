#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
    struct Case {
        std::string name;
        bool refused;
        const char* mentions;
    };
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
        const char* problem = BFilePanel::platform_name_problem(c.name.c_str());
        EXPECT_EQ(problem != nullptr, c.refused);
        if (problem && c.mentions) {
            EXPECT_NE(std::string(problem).find(c.mentions), std::string::npos) << problem;
        }
    }
}

class SavePanel : public ::testing::Test, public WindowFixture {
protected:
    void SetUp() override
    {
        static int counter = 0;
        folder = rw_test_home() + "/panel" + std::to_string(counter++);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
        int fd = open((folder + "/Ann Lee").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
        auto* w = new RecordingWindow();
        w->recordAll = true;
        Start(w);
        BMessenger target(window);
        panel = new BFilePanel(B_SAVE_PANEL, &target, nullptr, 0, false, nullptr, nullptr, false, true);
        panel->SetPanelDirectory(folder.c_str());
        panel->SetSaveText("New Person");
        panel->Show();
        ASSERT_TRUE(WaitFor([&] {
            int32 id = panel->Window()->platform_display_id();
            return id != 0 && display->IsVisible(id);
        }));
        panelId = panel->Window()->platform_display_id();
        SyncPanel();
    }
    void TearDown() override
    {
        delete panel;
        Stop();
    }

    // Waits until the panel's window has handled everything sent to it,
    // also what its handlers posted to it meanwhile (an invoked row posts
    // the opening of its folder).
    void SyncPanel()
    {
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
        int32 alertId = alert->platform_display_id();
        display->InjectKey(alertId, key, "");
        ASSERT_TRUE(WaitFor([&] { return panel->platform_alert() == nullptr && !display->HasWindow(alertId); }));
        SyncPanel();
        Sync();
    }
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
        received.clear();
    }
    BListView* List()
    {
        return dynamic_cast<BListView*>(panel->Window()->FindView("PanelList"));
    }
    std::vector<std::string> Entries()
    {
        std::vector<std::string> out;
        EXPECT_TRUE(panel->Window()->Lock());
        BListView* list = List();
        for (int32 i = 0; i < list->CountItems(); i++)
            out.push_back(static_cast<BStringItem*>(list->ItemAt(i))->Text());
        panel->Window()->Unlock();
        return out;
    }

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
    EXPECT_TRUE(Requests().empty());
    // Shown again, it keeps its folder and text.
    panel->Show();
    EXPECT_TRUE(panel->IsShowing());
    display->InjectKey(panelId, platform::kKeyEnter, "");
    ExpectRequest("New Person");
}

TEST_F(SavePanel, FoldersOpenAndTheParentIsReached)
{
    EXPECT_EQ(Entries(), (std::vector<std::string>{"..", "sub", "Ann Lee"}));
    auto rowCenter = [&](int32 row) {
        EXPECT_TRUE(panel->Window()->Lock());
        BListView* list = List();
        BRect frame = list->ItemFrame(row);
        BRect inWindow = list->platform_frame_in_window();
        panel->Window()->Unlock();
        return BPoint(inWindow.left + 40, inWindow.top + (frame.top + frame.bottom) / 2);
    };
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

}  // namespace
