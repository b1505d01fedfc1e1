// The group menu: the names it offers, collected from every file with a
// group on the boot volume, and the menu the editor builds from them.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestHome.h"
#include "editor/GroupNames.h"
#include "platform/volume/VolumeEngine.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Every test starts from an empty home, so only its own files have groups.
class GroupNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::VolumeEngine::ShutdownBoot();
        for (const auto& e : fs::directory_iterator(rw_test_home()))
            fs::remove_all(e.path());
        fs::create_directories(rw_test_home() + "/people");
    }
    void TearDown() override { platform::VolumeEngine::ShutdownBoot(); }

    // A file carrying the group attribute exactly as `bytes`.
    void Person(const std::string& name, const std::string& bytes)
    {
        std::string path = rw_test_home() + "/people/" + name;
        std::ofstream(path).flush();
        ASSERT_EQ(setxattr(path.c_str(), "user.META:group", bytes.data(), bytes.size(), 0), 0);
    }
    static std::string Z(const char* text) { return std::string(text) + '\0'; }
};

}  // namespace

TEST(GroupNamesMergeTest, PiecesAreSplitOrderedAndKeptOnce)
{
    struct Case {
        std::vector<const char*> values;
        Names expected;
    } cases[] = {
        {{"Friends", "Work", "Work,Family"}, {"Family", "Friends", "Work"}},
        // A blank after the comma is skipped; one before it stays.
        {{"Work, Family", "Work,Family"}, {"Family", "Work"}},
        {{"Work ,Family"}, {"Family", "Work "}},
        {{" Work"}, {" Work"}},
        // A trailing comma gives an empty name, which sorts first.
        {{"Work,"}, {"", "Work"}},
        {{"work", "Work"}, {"Work", "work"}},
        // Bytes above 0x7f sort after ASCII.
        {{"\xc3\x96sterreich", "Zoo"}, {"Zoo", "\xc3\x96sterreich"}},
    };
    for (const Case& c : cases) {
        Names names;
        for (const char* value : c.values)
            MergeGroupNames(names, value);
        EXPECT_EQ(names, c.expected) << c.values[0];
    }
}

TEST_F(GroupNamesTest, NoFileWithAGroupGivesNoNames)
{
    std::ofstream(rw_test_home() + "/people/plain").flush();
    EXPECT_EQ(CollectGroupNames(), Names());
}

TEST_F(GroupNamesTest, NamesOfEveryPersonOnceAndInByteOrder)
{
    Person("a", Z("Friends"));
    Person("b", Z("Work"));
    Person("c", Z("Work,Family"));
    Person("d", "Chess");       // stored without its zero byte
    Person("e", Z(""));          // one byte: ignored
    Person("f", "");            // no byte at all: ignored
    fs::create_directories(rw_test_home() + "/people/deeper");
    Person("deeper/g", Z("work, Club"));
    EXPECT_EQ(CollectGroupNames(), (Names{"Chess", "Club", "Family", "Friends", "Work", "work"}));
}

TEST_F(GroupNamesTest, AnEntryThatDoesNotOpenAsAFileIsSkipped)
{
    // A directory may carry the attribute too, but it does not open as a
    // file, so its groups are not offered.
    Person("readable", Z("Work"));
    std::string folder = rw_test_home() + "/people/folder";
    fs::create_directories(folder);
    ASSERT_EQ(setxattr(folder.c_str(), "user.META:group", "Folder", 7, 0), 0);
    EXPECT_EQ(CollectGroupNames(), Names{"Work"});
}
