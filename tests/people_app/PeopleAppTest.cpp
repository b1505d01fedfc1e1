/*
 * Starts the real TPeopleApp against a settings folder prepared by each test, and reads the
 * outcome from the frame of its first window and from the settings file on disk. The fixture
 * points XDG_CONFIG_HOME at that folder, so the variable and any file contents must be in place
 * before Start. Close must come before another Start, because Start overwrites the fixture's only
 * pointer to the application. The expected frames share one size, 627 by 415, and differ only in
 * the corner taken from the stored position.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "TestHome.h"
#include "app/PeopleApp.h"
#include "model/WindowPosition.h"
#include "platform/interface/Window.h"
#include "platform/storage/File.h"

using namespace rw;

namespace fs = std::filesystem;

namespace {

// Each case gets its own settings folder; the application object lives only
// for the case and is torn down with its window.
class PeopleAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fConfig = rw_test_home() + "/config-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(fConfig);
        setenv("XDG_CONFIG_HOME", fConfig.c_str(), 1);
    }
    void TearDown() override
    {
        // The application goes first, while the variable still names this test's folder; only then
        // is the common folder put back for later tests.
        Close();
        setenv("XDG_CONFIG_HOME", (rw_test_home() + "/.config").c_str(), 1);
    }

    TPeopleApp* Start()
    {
        fApp = new TPeopleApp;
        return fApp;
    }
    BRect WindowFrame()
    {
        BWindow* window = fApp->WindowAt(0);
        EXPECT_NE(window, nullptr);
        if (!window)
            return BRect();
        // A window runs in its own thread, so its frame is read under its lock.
        window->Lock();
        BRect frame = window->Frame();
        window->Unlock();
        return frame;
    }
    void Close()
    {
        // Tests that already closed the application themselves reach this again through TearDown,
        // where it does nothing.
        if (!fApp)
            return;
        // Quit must be called with the window locked and disposes of the window, so no Unlock
        // follows. The next window then moves to index 0, until none is left and the application
        // can be deleted.
        while (BWindow* window = fApp->WindowAt(0)) {
            window->Lock();
            window->Quit();
        }
        delete fApp;
        fApp = nullptr;
    }
    std::string SettingsFile() const { return fConfig + "/Rosterweaver_data"; }
    void WriteSettings(const std::string& bytes)
    {
        fs::create_directories(fConfig);
        std::ofstream(SettingsFile(), std::ios::binary) << bytes;
    }
    static std::string Record(float x, float y)
    {
        uint8 bytes[kWindowPositionRecordSize];
        MakeWindowPositionRecord(BPoint(x, y), bytes);
        // The length is given explicitly because a record can contain zero bytes, which would
        // otherwise end the string early.
        return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
    }

    std::string fConfig;
    TPeopleApp* fApp = nullptr;
};

}  // namespace

TEST_F(PeopleAppTest, FirstRunCreatesAnEmptySettingsFileAndUsesTheDefaultFrame)
{
    TPeopleApp* app = Start();
    ASSERT_NE(app->myPrefs, nullptr);
    EXPECT_EQ(app->myPrefs->InitCheck(), B_OK);
    ASSERT_TRUE(fs::exists(SettingsFile()));
    EXPECT_EQ(fs::file_size(SettingsFile()), 0u);
    EXPECT_EQ(WindowFrame(), BRect(6, 25, 633, 440));
}

// A stored corner is used only if it lies on the 1024 by 768 screen: x 1023 is accepted, 1024 is
// not, and a rejected coordinate brings back the whole default frame. From (100, 200) the right
// and bottom edges are 100 + 627 = 727 and 200 + 415 = 615. A record cut to 4 bytes supplies only
// x, so y keeps its default of 25.
TEST_F(PeopleAppTest, StoredPositionsOnAndOffTheScreen)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::string content;
        BRect frame;
    } cases[] = {
        {Record(100, 200), BRect(100, 200, 727, 615)},
        {Record(100, 200) + "trailing bytes are never read", BRect(100, 200, 727, 615)},
        {Record(1023, 767), BRect(1023, 767, 1650, 1182)},  // the headless screen's last pixel
        {Record(1024, 200), BRect(6, 25, 633, 440)},
        {Record(-5, 200), BRect(6, 25, 633, 440)},
        {Record(nan, 200), BRect(6, 25, 633, 440)},
        {"", BRect(6, 25, 633, 440)},
        {Record(100, 200).substr(0, 4), BRect(100, 25, 727, 440)},
    };
    for (const Case& c : cases) {
        // Opening the stream for writing truncates the file, so nothing of the previous case's
        // longer content remains.
        WriteSettings(c.content);
        Start();
        EXPECT_EQ(WindowFrame(), c.frame) << c.content.size() << " bytes";
        Close();
        // Nothing is written at start.
        EXPECT_EQ(fs::file_size(SettingsFile()), c.content.size());
    }
}

TEST_F(PeopleAppTest, SettingsThatCannotBeCreatedLeaveNoFile)
{
    // The settings "folder" is a plain file: it can be neither used nor made.
    fs::create_directories(fs::path(fConfig).parent_path());
    std::ofstream(fConfig) << "not a folder";
    TPeopleApp* app = Start();
    EXPECT_EQ(app->myPrefs, nullptr);
    EXPECT_EQ(WindowFrame(), BRect(6, 25, 633, 440));
}

TEST_F(PeopleAppTest, ASymbolicLinkIsNotFollowed)
{
    fs::create_directories(fConfig);
    const std::string target = fConfig + "/elsewhere";
    std::ofstream(target, std::ios::binary) << Record(100, 200);
    fs::create_symlink(target, SettingsFile());
    TPeopleApp* app = Start();
    ASSERT_NE(app->myPrefs, nullptr);
    EXPECT_NE(app->myPrefs->InitCheck(), B_OK);
    EXPECT_EQ(WindowFrame(), BRect(6, 25, 633, 440));
    // The file behind the link must also keep its size: it is neither read for a position nor
    // emptied.
    EXPECT_EQ(fs::file_size(target), kWindowPositionRecordSize);
}
