// The rows of the people tree: group labels with their counts, what tells a
// person from a group, what a person item keeps of its file, and the order
// the tree sorts in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestHome.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Node.h"
#include "tree/AbstractItem.h"
#include "tree/GroupItem.h"
#include "tree/PersonItem.h"
#include "tree/PeopleTreeView.h"

using namespace rw;

namespace fs = std::filesystem;

namespace {

TEST(GroupItemTest, LabelFollowsTheCount)
{
    // Each step changes the count by +1 or -1; the label after it.
    struct Step {
        int delta;
        const char* label;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::string longName(5000, 'x');
    const std::vector<Case> cases = {
        {"Friends", {{+1, "Friends (1)"}, {+1, "Friends (2)"}, {-1, "Friends (1)"}, {-1, "Friends"}}},
        {"Orphans", {{+1, "Orphans (1)"}, {+1, "Orphans (2)"}, {+1, "Orphans (3)"}}},
        {"Groups", {{+1, "Groups (1)"}, {+1, "Groups (2)"}}},
        // A name that already ends in a bracketed number gets a second one.
        {"Team (2)", {{+1, "Team (2) (1)"}}},
        {"", {{+1, " (1)"}, {-1, ""}}},
        {longName.c_str(), {{+1, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name).substr(0, 20));
        GroupItem group(c.name, 0, false, 0);
        // Not formatted until the count first changes.
        EXPECT_STREQ(group.Text(), c.name);
        EXPECT_EQ(group.GetCount(), 0);
        int32 count = 0;
        for (const Step& step : c.steps) {
            if (step.delta > 0)
                group.IncrementCount();
            else
                group.DecrementCount();
            count += step.delta;
            EXPECT_EQ(group.GetCount(), count);
            std::string expected = step.label ? step.label : longName + " (1)";
            EXPECT_EQ(group.Text(), expected);
            EXPECT_STREQ(group.Label(), c.name);
        }
    }
}

TEST(GroupItemTest, StartingCountIsShownOnlyAfterUpdate)
{
    GroupItem group("Work", 1, true, 4);
    EXPECT_STREQ(group.Text(), "Work");
    EXPECT_EQ(group.GetCount(), 4);
    group.Update();
    EXPECT_STREQ(group.Text(), "Work (4)");
    EXPECT_TRUE(group.IsExpanded());
}

TEST(TreeItemTest, OnlyPersonsArePersons)
{
    entry_ref ref(0, 0, "nobody");
    BString descr("x");
    GroupItem groups("Groups", 0, false, 0);
    GroupItem orphans("Orphans", 0, false, 0);
    GroupItem group("Work", 0, false, 0);
    AbstractItem plain("plain", 0, false);
    PersonItem person("Ann", &ref, node_ref(1, 2), descr, 0, true);
    AbstractItem* items[] = {&groups, &orphans, &group, &plain};
    for (AbstractItem* item : items)
        EXPECT_FALSE(item->IsPerson()) << item->Text();
    EXPECT_TRUE(static_cast<AbstractItem*>(&person)->IsPerson());
}

TEST(TreeItemTest, PersonKeepsItsFileNodeAndDescription)
{
    std::string dir = rw_test_home() + "/items-person";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir + "/ann").flush();
    struct stat st;
    ASSERT_EQ(stat((dir + "/ann").c_str(), &st), 0);

    BEntry entry((dir + "/ann").c_str());
    entry_ref ref;
    ASSERT_EQ(entry.GetRef(&ref), B_OK);
    BString descr("Ann LeeAnnieAcme");
    PersonItem person("Ann Lee", &ref, descr, 0, true);
    descr = "changed";  // the item holds its own copy
    EXPECT_STREQ(person.Text(), "Ann Lee");
    EXPECT_EQ(*person.GetRef(), ref);
    EXPECT_NE(person.GetRef(), &ref);
    EXPECT_EQ(*person.GetNodeRef(), node_ref(st.st_dev, st.st_ino));
    EXPECT_STREQ(person.GetDescr()->String(), "Ann LeeAnnieAcme");

    // A file that is gone leaves the empty node reference.
    entry_ref gone(ref.device, ref.directory, "gone");
    PersonItem lost("Gone", &gone, descr, 0, true);
    EXPECT_EQ(*lost.GetNodeRef(), node_ref());
    EXPECT_EQ(*lost.GetRef(), gone);
    fs::remove_all(dir);
}

TEST(CompareStringItemsTest, ByteOrderOfWholeLabels)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"Work (2)", "Work2 (1)", -1},  // a blank is smaller than a digit
        {"Friends", "Friends (3)", -1},
        {"Zoe", "ann", -1},             // case-sensitive: capitals first
        {"z", "\xc3\xa9", -1},          // unsigned bytes: UTF-8 after ASCII
        {"Ann", "Ann", 0},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " | " + c.b);
        BStringItem a(c.a), b(c.b);
        int forward = CompareStringItems(&a, &b);
        int backward = CompareStringItems(&b, &a);
        EXPECT_EQ((forward > 0) - (forward < 0), c.sign);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.sign);
    }
    // Groups compare by their label, count included.
    GroupItem counted("Friends", 0, false, 0), bare("Friends", 0, false, 0);
    counted.IncrementCount();
    EXPECT_GT(CompareStringItems(&counted, &bare), 0);
}

}  // namespace
