// The group menu: the names it offers, collected from every file with a
// group on the boot volume, and the menu the editor builds from them.
#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PeopleViewHost.h"
#include "TestAttributes.h"
#include "TestHome.h"
#include "model/PersonSchema.h"
#include "model/GroupNames.h"
#include "platform/app/Message.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/volume/VolumeEngine.h"

using namespace rw;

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
        rwtest::SetX(path, "META:group", bytes);
    }
    static std::string Z(const char* text) { return rwtest::Z(text); }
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

namespace {

struct Item {
    std::string label;
    bool enabled;
    bool hasGroup;
    std::string group;
    bool operator==(const Item& o) const
    {
        return label == o.label && enabled == o.enabled && hasGroup == o.hasGroup && group == o.group;
    }
};

std::ostream& operator<<(std::ostream& out, const Item& item)
{
    return out << '"' << item.label << '"' << (item.enabled ? "" : " disabled")
               << (item.hasGroup ? " group=" + item.group : " no group");
}

// The menu's items after a rebuild, as a user would find them.
std::vector<Item> Rebuild(peopletest::EditorHost& host)
{
    return host.Locked([&] {
        host.View()->BuildGroupMenu();
        BPopUpMenu* menu = host.View()->platform_group_menu();
        std::vector<Item> items;
        for (int32 i = 0; i < menu->CountItems(); i++) {
            BMenuItem* item = menu->ItemAt(i);
            Item out{item->Label(), item->IsEnabled(), false, ""};
            EXPECT_EQ(item->Command(), uint32(M_GROUP_MENU)) << item->Label();
            const char* group = nullptr;
            if (item->Message() && item->Message()->FindString("group", &group) == B_OK) {
                out.hasGroup = true;
                out.group = group;
            }
            EXPECT_FALSE(item->IsMarked());
            items.push_back(out);
        }
        return items;
    });
}

}  // namespace

TEST_F(GroupNamesTest, TheMenuOffersEachGroupOnceOrADisabledNone)
{
    peopletest::EditorHost host;
    EXPECT_EQ(Rebuild(host), (std::vector<Item>{{"none", false, false, ""}}));

    Person("a", Z("Friends"));
    Person("b", Z("Work"));
    Person("c", Z("Work,Family"));
    // Each rebuild starts from an empty menu.
    std::vector<Item> expected{{"Family", true, true, "Family"},
                               {"Friends", true, true, "Friends"},
                               {"Work", true, true, "Work"}};
    EXPECT_EQ(Rebuild(host), expected);
    EXPECT_EQ(Rebuild(host), expected);
    // Radio mode is off: the field keeps showing the title.
    host.Locked([&] { EXPECT_FALSE(host.View()->platform_group_menu()->IsRadioMode()); });
}

TEST_F(GroupNamesTest, ChoosingAGroupAddsItToTheGroupField)
{
    std::string path = rw_test_home() + "/people/ann";
    Person("ann", Z("Friends"));
    Person("bo", Z("Work"));
    peopletest::EditorHost host(path);
    std::vector<Item> items = Rebuild(host);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(host.Text(F_GROUPNAME), "Friends");
    host.Locked([&] {
        BTextView* box = host.Field(F_GROUPNAME)->TextView();
        box->Select(box->TextLength(), box->TextLength());
    });
    // What the window does with the item's message.
    char* group = items[1].group.data();
    host.View()->SetField(F_GROUPNAME, group, false);
    EXPECT_EQ(host.Text(F_GROUPNAME), "Friends,Work");
    EXPECT_TRUE(host.Modified());
}
