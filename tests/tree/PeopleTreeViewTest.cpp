// The people tree in a window on the headless display: built by its thread
// from the live query over a temporary home whose person files are written
// with the system's own setxattr (or by setfattr, another program), changed
// by live updates, searched by its lookups.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TestAttributes.h"
#include "TestHome.h"
#include "model/PersonSchema.h"
#include "interface/WindowTestUtils.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Window.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/File.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeEngine.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/fs_index.h"
#include "tree/AbstractItem.h"
#include "tree/GroupItem.h"
#include "tree/PersonItem.h"
#include "tree/PeopleTreeView.h"

using namespace rw;

namespace fs = std::filesystem;

// Handed to the spawned setfattr so that it runs in the test's own environment.
extern char** environ;

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// The window as the main window will be: query updates go to the tree, the
// tree's messages are recorded.
class TreeHost : public BWindow {
public:
    TreeHost() : BWindow(BRect(40, 40, 339, 439), "tree host", B_TITLED_WINDOW, 0) {}

    // Runs in the window's thread for posted messages, but M_SEARCH_ENABLE can come straight from
    // the builder's thread, so that case takes the window lock. Selections and invocations are
    // recorded with their row; everything else goes to the base class.
    void MessageReceived(BMessage* message) override
    {
        switch (message->what) {
            case B_QUERY_UPDATE:
                tree->MessageReceived(message);
                break;
            case M_SEARCH_ENABLE:
                // Arrives in the builder's thread; locks itself like the
                // main window's handler.
                if (Lock()) {
                    enables++;
                    Unlock();
                }
                break;
            case M_TREE_SELECT:
            case M_TREE_INVOKE: {
                std::lock_guard<std::mutex> g(lock);
                // -1 marks a message that carried no index, which no real row can be confused
                // with.
                sent.emplace_back(message->what, message->GetInt32("index", -1));
                break;
            }
            default:
                BWindow::MessageReceived(message);
        }
    }

    // Ends the builder before the window agrees to close, so that it does not go on filling a tree
    // whose window is going away.
    bool QuitRequested() override
    {
        tree->KillTreeBuilder();
        return true;
    }

    // Returns a copy made under the mutex, since the window's thread may append while the test
    // reads.
    std::vector<std::pair<uint32, int32>> Sent()
    {
        std::lock_guard<std::mutex> g(lock);
        return sent;
    }

    // Set by Open before the window is shown; MessageReceived and QuitRequested use it without a
    // check.
    TPeopleTreeView* tree = nullptr;
    // Atomic because the test polls it without holding the window lock.
    std::atomic<int32> enables{0};
    // Guards sent alone. It is separate from the window's own Lock, which protects the tree.
    std::mutex lock;
    std::vector<std::pair<uint32, int32>> sent;
};

using rwtest::Z;

// A person file with its attributes written in order, each value with its
// terminating zero unless `raw`.
void WriteFile(const std::string& path, const Attrs& attrs, bool raw = false)
{
    // Creates the file empty; the temporary stream is closed at the end of this statement, before
    // the first attribute is written.
    std::ofstream(path).flush();
    for (const auto& [name, value] : attrs) {
        // The raw form decides the stored size: "Cy" takes 2 bytes raw and 3 with its zero. Tests
        // about names of one or two bytes depend on this.
        std::string bytes = raw ? value : Z(value);
        rwtest::SetX(path, name.c_str(), bytes);
    }
}

// Another program changes an attribute: setfattr, whose value has no zero.
void Setfattr(const std::string& path, const std::string& name, const std::string& value)
{
    // The kernel wants user attributes under "user."; callers give the name as the program knows
    // it.
    std::string attr = "user." + name;
    const char* argv[] = {"setfattr", "-n", attr.c_str(), "-v", value.c_str(), path.c_str(), nullptr};
    pid_t pid;
    // A failed ASSERT here leaves this helper and not the test that called it, though the test
    // still counts as failed.
    ASSERT_EQ(posix_spawnp(&pid, "setfattr", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int status = 0;
    // Waits for the program to end, so the attribute is in place when the helper returns and calls
    // in a row keep their order.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Device and inode number identify a file whatever its name, which is how the tree finds the
// person to remove. The file has to exist, so take the node before deleting it.
node_ref NodeOf(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return node_ref(st.st_dev, st.st_ino);
}

// The index counts the full list, rows under collapsed items included, and so differs from the
// index of a visible row.
AbstractItem* At(TPeopleTreeView* tree, int32 index)
{
    return static_cast<AbstractItem*>(tree->FullListItemAt(index));
}

// The full list, one line per item, two blanks per outline level.
Lines Dump(TPeopleTreeView* tree)
{
    // Level 0 is a root, 1 a group or an orphan, 2 a person in a group: "    Ann" has four blanks.
    // The expected trees below are written in this form, counts in the labels included.
    Lines lines;
    for (int32 i = 0; i < tree->FullListCountItems(); i++) {
        BListItem* item = tree->FullListItemAt(i);
        lines.push_back(std::string(2 * item->OutlineLevel(), ' ') + static_cast<BStringItem*>(item)->Text());
    }
    return lines;
}

// The rows shown.
Lines Visible(TPeopleTreeView* tree)
{
    // CountItems and ItemAt leave out what lies under a collapsed item. No indentation here, so
    // these lines differ from those of Dump.
    Lines lines;
    for (int32 i = 0; i < tree->CountItems(); i++)
        lines.push_back(static_cast<BStringItem*>(tree->ItemAt(i))->Text());
    return lines;
}

// The answers of the lookups as linear scans of the list.
GroupItem* ScanGroup(TPeopleTreeView* tree, const char* prefix)
{
    // Goes through the direct children of "Groups", in their order, and takes the first whose
    // label begins with the prefix. The label includes the count, as in "Work (1)", letter case
    // matters, and an empty prefix matches the first group.
    GroupItem* root = tree->GetPeopleGroupsRoot();
    for (int32 i = 0; i < root->GetCount(); i++) {
        auto* group = static_cast<GroupItem*>(tree->ItemUnderAt(root, true, i));
        if (strncmp(group->Text(), prefix, strlen(prefix)) == 0)
            return group;
    }
    return nullptr;
}

// Exact text, first in list order, orphans included. Asking IsPerson first keeps a group with the
// same label from being taken.
PersonItem* ScanPerson(TPeopleTreeView* tree, const char* name)
{
    for (int32 i = 0; i < tree->FullListCountItems(); i++) {
        AbstractItem* item = At(tree, i);
        if (item->IsPerson() && strcmp(item->Text(), name) == 0)
            return static_cast<PersonItem*>(item);
    }
    return nullptr;
}

// 0 can mean not found because row 0 is the "Groups" root, which is not a person.
int32 ScanNode(TPeopleTreeView* tree, const node_ref& node)
{
    for (int32 i = 0; i < tree->FullListCountItems(); i++) {
        AbstractItem* item = At(tree, i);
        if (item->IsPerson() && *static_cast<PersonItem*>(item)->GetNodeRef() == node)
            return i;
    }
    return 0;
}

// Gives a test a clean home, a folder off the watched volume and a window with the tree. Files
// under people reach the tree through the query, at the start or live; files under outside reach
// it through Created and Removed, which hand the tree a made-up update message. The second way has
// no delay, so results can be compared at once, while the first needs polling.
class PeopleTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rwtest::Headless();
        // The engine of an earlier test goes first, so that the files it knew are not removed
        // under it and the next window starts with a new one.
        platform::VolumeEngine::ShutdownBoot();
        for (const auto& e : fs::directory_iterator(rw_test_home()))
            fs::remove_all(e.path());
        people = rw_test_home() + "/people";
        fs::create_directories(people);
        // Beside the home, off the boot volume's watch: files that only the
        // test's own update messages announce.
        outside = fs::path(rw_test_home()).parent_path().string() + "/outside";
        fs::remove_all(outside);
        fs::create_directories(outside);
        struct stat st;
        ASSERT_EQ(stat(outside.c_str(), &st), 0);
        outsideDir = node_ref(st.st_dev, st.st_ino);
        // Update messages name a folder by device and node number; this ties that pair to the path
        // of outside.
        platform::RegisterDirectory(st.st_dev, st.st_ino, outside);
    }

    void TearDown() override
    {
        // The window goes before the engine, because the tree's live query depends on the engine.
        Close();
        platform::VolumeEngine::ShutdownBoot();
        fs::remove_all(outside);
    }

    // Opens the window with the tree and waits until the builder is done.
    void Open(bool wait = true)
    {
        // The window is built under its lock, and host->tree is set before Show starts handling
        // messages. With wait false it returns while the builder may still be running, which the
        // kill test needs.
        host = new TreeHost();
        ASSERT_TRUE(host->Lock());
        tree = new TPeopleTreeView(host->Bounds(), "PeopleTreeView");
        host->tree = tree;
        host->AddChild(tree);
        host->Unlock();
        host->Show();
        if (wait) {
            // The builder's M_SEARCH_ENABLE is the sign that it is done; before that the rows may
            // be incomplete.
            ASSERT_TRUE(rwtest::WaitUntil([&] { return host->enables.load() > 0; }));
        }
    }

    void Close()
    {
        // Makes a second call harmless: tests that closed the window themselves still get here
        // through TearDown.
        if (!host)
            return;
        ASSERT_TRUE(host->Lock());
        // Quit is called with the window locked and takes the window with it, so there is no
        // Unlock. Both pointers are cleared because the tree goes with its window.
        host->Quit();
        host = nullptr;
        tree = nullptr;
    }

    // Runs f with the window locked, as the window's own thread would.
    template <typename F>
    auto Locked(F f)
    {
        // Passes on what f returns. Return plain values such as counts or lines; an item pointer
        // may be stale once the lock is released.
        return rwtest::Locked(host, f);
    }
    Lines Tree()
    {
        return Locked([&] { return Dump(tree); });
    }

    // A file off the volume, announced by Created().
    std::string Outside(const std::string& leaf, const Attrs& attrs)
    {
        // Writes the file and tells nobody, which leaves time to change it before Created
        // announces it.
        std::string path = outside + "/" + leaf;
        WriteFile(path, attrs);
        return path;
    }
    // Builds the message a live query sends for a new match and hands it to the tree directly, so
    // the row is there when this returns. For a file that does not exist the node is 0, which lets
    // a test announce a missing file.
    void Created(const std::string& leaf)
    {
        BMessage msg(B_QUERY_UPDATE);
        msg.AddInt32("opcode", B_ENTRY_CREATED);
        msg.AddInt32("device", int32(outsideDir.device));
        msg.AddInt64("directory", int64(outsideDir.node));
        struct stat st;
        msg.AddInt64("node", stat((outside + "/" + leaf).c_str(), &st) == 0 ? int64(st.st_ino) : 0);
        msg.AddString("name", leaf.c_str());
        Locked([&] {
            tree->MessageReceived(&msg);
        });
    }
    // Finds its person by node alone: the folder in the message is that of outside even when the
    // node belongs to a file under people. The file stays on disk, so its inode number is not
    // given to another one.
    void Removed(const node_ref& node)
    {
        BMessage msg(B_QUERY_UPDATE);
        msg.AddInt32("opcode", B_ENTRY_REMOVED);
        msg.AddInt32("device", int32(node.device));
        msg.AddInt64("directory", int64(outsideDir.node));
        msg.AddInt64("node", int64(node.node));
        Locked([&] {
            tree->MessageReceived(&msg);
        });
    }

    // The names the tree's query yields, in its order.
    Lines QueryOrder()
    {
        BVolume volume;
        BVolumeRoster().GetBootVolume(&volume);
        BQuery query;
        query.SetVolume(&volume);
        // The pushes are in postfix order: group equal to a text, group not equal to it, then OR.
        // Between them the two halves take every value, the empty one included, so this selects
        // all files that have the attribute and none that lack it.
        query.PushAttr("META:group");
        query.PushString("**");
        query.PushOp(B_EQ);
        query.PushAttr("META:group");
        query.PushString("**");
        query.PushOp(B_NE);
        query.PushOp(B_OR);
        EXPECT_EQ(query.Fetch(), B_OK);
        Lines names;
        entry_ref ref;
        while (query.GetNextRef(&ref) == B_OK) {
            BFile file(&ref, B_READ_ONLY);
            char name[256] = {};
            // A result above 1 means more than a lone terminating zero, so files without a name or
            // with an empty one are left out. Reading one byte less than the buffer keeps a zero
            // at the end for values stored without one.
            if (file.ReadAttr("META:name", B_STRING_TYPE, 0, name, sizeof(name) - 1) > 1)
                names.push_back(name);
        }
        return names;
    }

    // people lies in the home and is seen by the query; outside lies beside it.
    std::string people, outside;
    // Device and inode of outside, the folder part of made-up messages and the device for nodes
    // that match nobody.
    node_ref outsideDir;
    TreeHost* host = nullptr;
    TPeopleTreeView* tree = nullptr;
};

// #pragma mark - building

TEST_F(PeopleTreeTest, BuildsGroupsPersonsAndOrphansFromTheVolume)
{
    WriteFile(people + "/ann", {{"META:name", "Ann"}, {"META:group", "Friends"}});
    WriteFile(people + "/ann2", {{"META:name", "Ann"}, {"META:group", "Friends"}});  // same name: both listed
    WriteFile(people + "/zoe", {{"META:name", "Zoe"}, {"META:group", "Friends"}});
    WriteFile(people + "/amy", {{"META:name", "Amy"}, {"META:group", "Friends"}});
    // The person goes under the last group named, Work. Family is created on the way and stays
    // empty, which is why its label has no count.
    WriteFile(people + "/bob",
              {{"META:name", "Bob"}, {"META:group", "Family, Work"}, {"META:nickname", "Bobby"},
               {"META:company", "Acme"}, {"META:notes", "likes tea"}});
    WriteFile(people + "/cid", {{"META:name", "Cid"}, {"META:group", ""}});
    WriteFile(people + "/cal", {{"META:name", "Cal"}, {"META:group", ""}});
    WriteFile(people + "/dan", {{"META:name", "Dan"}});                   // no group: not selected
    WriteFile(people + "/eve", {{"META:group", "Extra"}});                // no name: group only
    WriteFile(people + "/fay", {{"META:name", ""}, {"META:group", "Work"}});  // empty name: no row
    WriteFile(people + "/plain", {});
    Open();

    Lines orphans = QueryOrder();
    // The order in which the query yields files is not fixed, so it is asked for. What remains are
    // the two orphans in order of arrival.
    std::erase_if(orphans, [](const std::string& n) { return n != "Cid" && n != "Cal"; });
    ASSERT_EQ(orphans.size(), 2u);
    // Groups and the persons in them sorted; orphans in reverse arrival.
    EXPECT_EQ(Tree(), (Lines{"Groups (4)", "  Extra", "  Family", "  Friends (4)", "    Amy", "    Ann", "    Ann",
                             "    Zoe", "  Work (1)", "    Bob", "Orphans (2)", "  " + orphans[1],
                             "  " + orphans[0]}));
    Locked([&] {
        GroupItem* groups = tree->GetPeopleGroupsRoot();
        GroupItem* orphansRoot = tree->GetPeopleOrphansRoot();
        EXPECT_EQ(tree->FullListItemAt(0), groups);
        EXPECT_TRUE(groups->IsEnabled());
        EXPECT_TRUE(orphansRoot->IsEnabled());
        EXPECT_TRUE(groups->IsExpanded());
        EXPECT_FALSE(orphansRoot->IsExpanded());
        for (int32 i = 0; i < groups->GetCount(); i++)
            EXPECT_FALSE(tree->ItemUnderAt(groups, true, i)->IsExpanded());
        // Six rows out of thirteen: "Groups" is open, but its groups and "Orphans" are collapsed.
        EXPECT_EQ(Visible(tree), (Lines{"Groups (4)", "Extra", "Family", "Friends (4)", "Work (1)", "Orphans (2)"}));

        // 2 roots + 4 groups + 7 persons = 13. The seven are Amy, Ann twice, Zoe, Bob, Cid and
        // Cal.
        EXPECT_EQ(tree->GetCount(), 13);
        EXPECT_EQ(tree->GetPeopleCount(), 7);
        // Counts everything anew; the same numbers show that the running counts kept while
        // building were right.
        tree->UpdateCounts();
        EXPECT_EQ(tree->GetCount(), 13);
        EXPECT_EQ(tree->GetPeopleCount(), 7);

        PersonItem* bob = tree->FindPerson("Bob");
        EXPECT_NE(bob, nullptr);
        // The search text is name, nickname, company and notes joined without separators, so a
        // search can match across a joint.
        EXPECT_STREQ(bob->GetDescr()->String(), "BobBobbyAcmelikes tea");
        EXPECT_STREQ(bob->GetRef()->name, "bob");
        EXPECT_EQ(*bob->GetNodeRef(), NodeOf(people + "/bob"));
        EXPECT_STREQ(tree->FindPerson("Amy")->GetDescr()->String(), "Amy");

        ASSERT_NE(tree->SelectionMessage(), nullptr);
        EXPECT_EQ(tree->SelectionMessage()->what, uint32(M_TREE_SELECT));
        ASSERT_NE(tree->InvocationMessage(), nullptr);
        EXPECT_EQ(tree->InvocationMessage()->what, uint32(M_TREE_INVOKE));
    });
    // The search is enabled once per build, not once per group or person.
    EXPECT_EQ(host->enables.load(), 1);
}

TEST_F(PeopleTreeTest, GroupListsAreSplitAtCommas)
{
    struct Case {
        const char* value;
        Lines tree;
    };
    // Blanks after a comma are skipped; those before a comma or at the very start belong to the
    // name. "Friends ,Work" therefore makes a group "Friends " with a blank at its end, and "
    // Friends" shows three blanks, two for the level and one of its own.
    const Case cases[] = {
        {"Friends, Work", {"Groups (2)", "  Friends", "  Work (1)", "    P"}},
        {"Friends,  Work", {"Groups (2)", "  Friends", "  Work (1)", "    P"}},
        {"Friends ,Work", {"Groups (2)", "  Friends ", "  Work (1)", "    P"}},
        {" Friends", {"Groups (1)", "   Friends (1)", "    P"}},
        // The empty last name finds the first group...
        {"Friends,", {"Groups (1)", "  Friends (1)", "    P"}},
        {"A,,B", {"Groups (2)", "  A", "  B (1)", "    P"}},
        // ...or, with none yet, makes a group with an empty name.
        {",", {"Groups (1)", "   (1)", "    P"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        // Each case starts from a new engine and an empty folder, so that no group of the case
        // before is left to be found.
        platform::VolumeEngine::ShutdownBoot();
        fs::remove_all(people);
        fs::create_directories(people);
        WriteFile(people + "/p", {{"META:name", "P"}, {"META:group", c.value}});
        Open();
        Lines expected = c.tree;
        // No case has an orphan, so the bare label ends every expected tree.
        expected.push_back("Orphans");
        EXPECT_EQ(Tree(), expected);
        Close();
    }
}

TEST_F(PeopleTreeTest, OneGroupKeepsArrivalOrderAndNoGroupStillFinishes)
{
    for (const char* name : {"Cc", "Aa", "Bb", "Dd"})
        WriteFile(people + "/" + name, {{"META:name", name}, {"META:group", "Solo"}});
    Open();
    Lines order = QueryOrder();
    ASSERT_EQ(order.size(), 4u);
    // Each one placed first: the reverse of arrival, not sorted.
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  Solo (4)", "    " + order[3], "    " + order[2], "    " + order[1],
                             "    " + order[0], "Orphans"}));
    // The window is closed before its engine is shut down and the folder replaced, in the same
    // order as in TearDown.
    Close();

    platform::VolumeEngine::ShutdownBoot();
    fs::remove_all(people);
    fs::create_directories(people);
    WriteFile(people + "/o", {{"META:name", "O"}, {"META:group", ""}});
    Open();
    EXPECT_EQ(Tree(), (Lines{"Groups", "Orphans (1)", "  O"}));
    Locked([&] {
        EXPECT_TRUE(tree->GetPeopleGroupsRoot()->IsEnabled());
        EXPECT_TRUE(tree->GetPeopleGroupsRoot()->IsExpanded());
        // Two roots and one orphan.
        EXPECT_EQ(tree->GetCount(), 3);
        EXPECT_EQ(tree->GetPeopleCount(), 1);
    });
}

// The window closes while the builder is in the middle of a large tree: no
// hang, no crash, and once killed the builder changes the tree no more.
TEST_F(PeopleTreeTest, BuilderKilledInTheMiddleOfALargeTree)
{
    // 20 groups with 150 persons each, enough for the builder to be still at work when the test
    // steps in.
    for (int i = 0; i < 3000; i++)
        WriteFile(people + "/p" + std::to_string(i),
                  {{"META:name", "Person " + std::to_string(i)}, {"META:group", "G" + std::to_string(i % 20)}});
    for (bool byQuitRequest : {false, true}) {
        SCOPED_TRACE(byQuitRequest ? "the window asked to quit" : "KillTreeBuilder, then quit");
        Open(false);
        // The roots and groups come to 22 items, so more than 30 means that persons are already
        // being added.
        ASSERT_TRUE(rwtest::WaitUntil([&] { return Locked([&] { return tree->GetCount() > 30; }); }));
        if (byQuitRequest) {
            // As the main window does: its QuitRequested ends the builder.
            BMessenger window(host);
            // Only posts the request; the window's thread then runs QuitRequested and closes the
            // window. The messenger made before it lets the test see the end without touching the
            // window's pointer.
            ASSERT_EQ(host->PostMessage(B_QUIT_REQUESTED), B_OK);
            EXPECT_TRUE(rwtest::WaitUntil([&] { return !window.IsValid(); }));
            // The window has closed itself, so the pointers are cleared here; otherwise TearDown
            // would try to close it again.
            host = nullptr;
            tree = nullptr;
            continue;
        }
        ASSERT_TRUE(host->Lock());
        tree->KillTreeBuilder();
        // Read under the same lock as the kill, so no row can slip in between. This is the number
        // the tree has to keep.
        int32 count = tree->GetCount();
        // A fast machine may complete the tree before the kill. That is allowed, and the checks
        // below take it into account.
        bool finished = host->enables.load() > 0;
        host->Unlock();
        if (!finished) {
            // 2 roots + 20 groups + 3000 persons is the complete tree; a build that was cut off
            // must have less.
            EXPECT_LT(count, 2 + 20 + 3000);
        }
        // Lets the messages still queued be handled first, so that a late addition would show in
        // the counts.
        ASSERT_TRUE(rwtest::RunUntilIdle(host));
        EXPECT_EQ(Locked([&] { return tree->GetCount(); }), count);
        EXPECT_EQ(Locked([&] { return tree->FullListCountItems(); }), count);
        Locked([&] {
            tree->KillTreeBuilder();  // again: nothing left to end
        });
        // Killed before the end: the search is never enabled.
        EXPECT_EQ(host->enables.load(), finished ? 1 : 0);
        Close();
    }
}

// #pragma mark - live updates

TEST_F(PeopleTreeTest, FilesChangedByAnotherProgramWhileItRuns)
{
    WriteFile(people + "/ann", {{"META:name", "Ann"}, {"META:group", "Work"}});
    WriteFile(people + "/bob", {{"META:name", "Bob"}, {"META:group", "Work"}});
    Open();
    // Both persons share the one group, which is then not sorted, so the expected rows follow the
    // query's order with the last arrival on top.
    Lines order = QueryOrder();
    ASSERT_EQ(order.size(), 2u);
    Lines work = {"  Work (2)", "    " + order[1], "    " + order[0]};
    // The changes come from another process through the volume's watch, at a time the test cannot
    // know. It therefore polls until the whole tree matches and prints the tree it has if that
    // never happens.
    auto expect = [&](Lines lines) {
        EXPECT_TRUE(rwtest::WaitUntil([&] { return Tree() == lines; })) << ::testing::PrintToString(Tree());
    };

    // Created: the name first, the group (what the query looks at) last.
    std::string cid = people + "/cid";
    std::ofstream(cid).flush();
    // Setting the name does not make the file a match yet. The group does, and by then the name
    // can be read.
    Setfattr(cid, "META:name", "Cid");
    Setfattr(cid, "META:group", "Family");
    // The new group is placed first under "Groups", ahead of Work.
    Lines after = {"Groups (2)", "  Family (1)", "    Cid"};
    after.insert(after.end(), work.begin(), work.end());
    after.push_back("Orphans");
    expect(after);

    // Renamed: the same person, now at its new name.
    fs::rename(cid, people + "/cid2");
    // The rows look the same before and after a rename, so the test waits for the file name in the
    // person's ref instead.
    EXPECT_TRUE(rwtest::WaitUntil([&] {
        return Locked([&] {
            PersonItem* p = tree->FindPerson("Cid");
            return p && strcmp(p->GetRef()->name, "cid2") == 0;
        });
    }));
    expect(after);

    // Its group changed: it moves, first in its new group.
    Setfattr(people + "/" + (order[0] == "Ann" ? "ann" : "bob"), "META:group", "Family");
    expect({"Groups (2)", "  Family (2)", "    " + order[0], "    Cid", "  Work (1)", "    " + order[1], "Orphans"});

    // Removed: the emptied group goes.
    fs::remove(people + "/" + (order[1] == "Ann" ? "ann" : "bob"));
    expect({"Groups (1)", "  Family (2)", "    " + order[0], "    Cid", "Orphans"});
    Locked([&] {
        // 2 roots + 1 group + 2 persons = 5.
        EXPECT_EQ(tree->GetCount(), 5);
        EXPECT_EQ(tree->GetPeopleCount(), 2);
    });
}

TEST_F(PeopleTreeTest, LiveAdditionsAndRemovalsKeepCountsAndLabels)
{
    WriteFile(people + "/ann", {{"META:name", "Ann"}, {"META:group", "Work"}});
    WriteFile(people + "/bob", {{"META:name", "Bob"}, {"META:group", "Work"}});
    WriteFile(people + "/xena", {{"META:name", "Xena"}, {"META:group", "Zeta"}});
    Open();
    // With two groups the build sorts, so this start does not depend on the order of the query.
    ASSERT_EQ(Tree(), (Lines{"Groups (2)", "  Work (2)", "    Ann", "    Bob", "  Zeta (1)", "    Xena", "Orphans"}));

    // First under its existing group, whatever count the label shows.
    Outside("cid", {{"META:name", "Cid"}, {"META:group", "Work"}});
    Created("cid");
    EXPECT_EQ(Tree(), (Lines{"Groups (2)", "  Work (3)", "    Cid", "    Ann", "    Bob", "  Zeta (1)", "    Xena",
                             "Orphans"}));

    // A name already listed gets no row; the groups it names still appear,
    // first under "Groups".
    Outside("ann-again", {{"META:name", "Ann"}, {"META:group", "New, Work"}});
    Created("ann-again");
    Outside("orph", {{"META:name", "Orph"}, {"META:group", ""}});
    Created("orph");
    EXPECT_EQ(Tree(), (Lines{"Groups (3)", "  New", "  Work (3)", "    Cid", "    Ann", "    Bob", "  Zeta (1)",
                             "    Xena", "Orphans (1)", "  Orph"}));

    // Removing the only person of a group removes the group.
    Removed(NodeOf(people + "/xena"));
    EXPECT_EQ(Tree(), (Lines{"Groups (2)", "  New", "  Work (3)", "    Cid", "    Ann", "    Bob", "Orphans (1)",
                             "  Orph"}));
    // Takes away the three persons of Work one by one; the third takes the group along.
    for (const std::string& path : {outside + "/cid", people + "/ann", people + "/bob"})
        Removed(NodeOf(path));
    // "New" never had a person, so it stays.
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  New", "Orphans (1)", "  Orph"}));
    EXPECT_TRUE(Locked([&] { return tree->GetPeopleGroupsRoot()->IsEnabled(); }));

    // A person in a group of its own comes and goes; the group with it.
    Outside("lone", {{"META:name", "Lone"}, {"META:group", "Lonely"}});
    Created("lone");
    EXPECT_EQ(Tree(), (Lines{"Groups (2)", "  Lonely (1)", "    Lone", "  New", "Orphans (1)", "  Orph"}));
    Removed(NodeOf(outside + "/lone"));
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  New", "Orphans (1)", "  Orph"}));

    Locked([&] {
        // "Groups", "New", "Orphans" and "Orph" make four items, one of them a person. The recount
        // below must not change that.
        EXPECT_EQ(tree->GetCount(), 4);
        EXPECT_EQ(tree->GetPeopleCount(), 1);
        int32 count = tree->GetCount(), people = tree->GetPeopleCount();
        tree->UpdateCounts();
        EXPECT_EQ(tree->GetCount(), count);
        EXPECT_EQ(tree->GetPeopleCount(), people);
    });

    // Removing the last orphan leaves "Orphans" with its bare label.
    Removed(NodeOf(outside + "/orph"));
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  New", "Orphans"}));
}

TEST_F(PeopleTreeTest, LastGroupGoneDimsGroupsWhichNewGroupsDoNotUndim)
{
    WriteFile(people + "/ann", {{"META:name", "Ann"}, {"META:group", "Work"}});
    WriteFile(people + "/orph", {{"META:name", "Orph"}, {"META:group", ""}});
    Open();
    // Just the message: the file of Ann stays on the volume, but the tree goes by the update.
    Removed(NodeOf(people + "/ann"));
    EXPECT_EQ(Tree(), (Lines{"Groups", "Orphans (1)", "  Orph"}));
    EXPECT_FALSE(Locked([&] { return tree->GetPeopleGroupsRoot()->IsEnabled(); }));
    EXPECT_TRUE(Locked([&] { return tree->GetPeopleOrphansRoot()->IsEnabled(); }));

    Outside("new", {{"META:name", "Newcomer"}, {"META:group", "Later"}});
    Created("new");
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  Later (1)", "    Newcomer", "Orphans (1)", "  Orph"}));
    // Still disabled although "Groups" has a child again: a live addition does not enable it.
    EXPECT_FALSE(Locked([&] { return tree->GetPeopleGroupsRoot()->IsEnabled(); }));
}

TEST_F(PeopleTreeTest, UpdatesThatMatchNothingChangeNothing)
{
    WriteFile(people + "/ann", {{"META:name", "Ann"}, {"META:group", "Work"}});
    Open();
    const Lines before = Tree();

    // A node number chosen so that no person in this test has it.
    Removed(node_ref(outsideDir.device, 999999999));  // no person has it
    // stat fails in Created, so the message names a file that cannot be opened.
    Created("missing");                                // no such file
    EXPECT_EQ(Tree(), before);
    Outside("nogroup", {{"META:name", "Nobody"}});
    Created("nogroup");
    // Both names in the list are processed before the missing name ends the work: "Only" is
    // created, "Work" is found, and no person is added.
    Outside("noname", {{"META:nickname", "ghost"}, {"META:group", "Only, Work"}});
    Created("noname");
    Outside("short", {{"META:name", "X"}, {"META:group", "Work"}});  // "X" without its zero: one byte
    // Replaces the name written by Outside, 2 bytes with its zero, by a single byte. A stored size
    // of 1 does not count as a name.
    setxattr((outside + "/short").c_str(), "user.META:name", "X", 1, 0);
    Created("short");
    // Only the group the nameless file names appears.
    EXPECT_EQ(Tree(), (Lines{"Groups (2)", "  Only", "  Work (1)", "    Ann", "Orphans"}));

    // Any opcode other than a creation is a removal.
    BMessage odd(B_QUERY_UPDATE);
    // The message also has no folder and no name; device and node are enough to remove Ann, and
    // with her the group Work.
    odd.AddInt32("opcode", 77);
    odd.AddInt32("device", int32(NodeOf(people + "/ann").device));
    odd.AddInt64("node", int64(NodeOf(people + "/ann").node));
    Locked([&] {
        tree->MessageReceived(&odd);
    });
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  Only", "Orphans"}));
}

// A name counts by its stored size, like the group list: more than one byte
// is a name even when its text is empty.
TEST_F(PeopleTreeTest, ANameOfTwoZeroBytesIsStillAName)
{
    // Raw, so exactly two bytes are stored. The size passes the test for more than one byte, while
    // the text ends at the first zero: the row is nothing but its indentation.
    WriteFile(people + "/blank", {{"META:name", std::string(2, '\0')}, {"META:group", Z("Work")}}, true);
    Open();
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  Work (1)", "    ", "Orphans"}));
    EXPECT_EQ(Locked([&] { return tree->GetPeopleCount(); }), 1);

    // Live, the same empty text is already listed: no second row.
    WriteFile(outside + "/blank2", {{"META:name", std::string(2, '\0')}, {"META:group", Z("")}}, true);
    Created("blank2");
    EXPECT_EQ(Tree(), (Lines{"Groups (1)", "  Work (1)", "    ", "Orphans"}));
}

// A warm start takes the tree's values from the index; the tree must be the
// one the first start built by reading every file: rows, search texts and
// nodes.
TEST_F(PeopleTreeTest, AWarmStartFromTheIndexBuildsTheTreeTheFilesGive)
{
    WriteFile(people + "/plain", {{"META:name", "Ann Lee"}, {"META:group", "Friends"},
                                     {"META:nickname", "annie"}, {"META:company", "Acme"}, {"META:notes", "met 2020"}});
    // Goes to Friends, the last in the list, without a blank after the comma.
    WriteFile(people + "/two-groups", {{"META:name", "Bo"}, {"META:group", "Work,Friends"}});
    WriteFile(people + "/blank", {{"META:name", std::string(2, '\0')}, {"META:group", Z("Work")}}, true);
    // A name of a single zero byte is no name, so this file gives no row; Work appears anyway
    // because of blank.
    WriteFile(people + "/one-zero-name", {{"META:name", std::string(1, '\0')}, {"META:group", Z("Work")}}, true);
    // Values without a terminating zero, as another program stores them: "Cy" is two bytes and
    // must still read as "Cy".
    WriteFile(people + "/no-terminator", {{"META:name", "Cy"}, {"META:group", "Club"}, {"META:notes", "x"}}, true);
    // Seven bytes with a zero after "Di". The row has to end there, whether the value comes from
    // the file or from the index.
    WriteFile(people + "/after-zero", {{"META:name", std::string("Di\0tail", 7)}, {"META:group", Z("")}}, true);
    // The group is stored as one zero byte, which is an empty list and makes Ed an orphan.
    WriteFile(people + "/orphan-one-zero", {{"META:name", "Ed"}, {"META:group", std::string(1, '\0')}}, true);
    WriteFile(people + "/nameless", {{"META:group", "Friends"}});
    fs::create_directories(people + "/sub");
    WriteFile(people + "/sub/deeper", {{"META:name", "Fay"}, {"META:group", "Club"}, {"META:company", "Bee"}});

    // What is compared between the two starts: the indented label, the search text and the node.
    // Groups and roots have no search text and keep an empty node, which canonical uses to tell
    // them from persons.
    struct Row {
        std::string line, descr;
        node_ref node;
        bool operator==(const Row&) const = default;
    };
    // Copies everything into plain values under the lock, so that the rows of the first start
    // outlive its window.
    auto rows = [&] {
        return Locked([&] {
            std::vector<Row> out;
            for (int32 i = 0; i < tree->FullListCountItems(); i++) {
                auto* item = static_cast<AbstractItem*>(tree->FullListItemAt(i));
                Row r{std::string(2 * item->OutlineLevel(), ' ') + item->Text(), "", node_ref()};
                if (item->IsPerson()) {
                    auto* person = static_cast<PersonItem*>(item);
                    r.descr = person->GetDescr()->String();
                    r.node = *person->GetNodeRef();
                }
                out.push_back(r);
            }
            return out;
        });
    };
    // The first start: no index yet, every file is read.
    platform::VolumeRoot root;
    std::string indexPath;
    ASSERT_TRUE(platform::VolumeEngine::LocateBoot(root, indexPath));
    // Removes the folder of the index, so that the first start cannot take values from an earlier
    // one.
    fs::remove_all(fs::path(indexPath).parent_path());
    // The indices the program makes at start.
    {
        BVolume volume;
        BVolumeRoster().GetBootVolume(&volume);
        // The five attributes the tree reads. Without an index for one of them, the check below
        // could not expect its value to be supplied by the query.
        for (const char* name : {"META:group", "META:name", "META:nickname", "META:company", "META:notes"})
            fs_create_index(volume.Device(), name, B_STRING_TYPE, 0);
    }
    Open();
    std::vector<Row> fromFiles = rows();
    Close();
    // Ends the engine of the first start, so that the fetch below begins with a new one and not
    // with values still in memory.
    platform::VolumeEngine::ShutdownBoot();

    // The next fetch has the tree's values all from the index.
    {
        BVolume volume;
        BVolumeRoster().GetBootVolume(&volume);
        BQuery query;
        query.SetVolume(&volume);
        query.SetPredicate("META:group=*");
        const char* names[] = {"META:group", "META:name", "META:nickname", "META:company", "META:notes"};
        for (const char* name : names)
            query.AddFetchedAttribute(name);
        // Looks at one file as a sample. The values must be on offer for all five attributes, or
        // the second tree might read the files again and the comparison would prove nothing.
        ASSERT_EQ(query.Fetch(), B_OK);
        entry_ref ref;
        ASSERT_EQ(query.GetNextRef(&ref), B_OK);
        const char* text;
        size_t length, stored;
        // Any other result passes, so a file that lacks one of the attributes does not fail the
        // check.
        for (int32 i = 0; i < int32(std::size(names)); i++)
            EXPECT_NE(query.GetFetchedValue(i, &text, &length, &stored), B_NOT_SUPPORTED) << names[i];
    }
    // Once more, so that the tree too makes a start of its own from the index.
    platform::VolumeEngine::ShutdownBoot();

    // A group shows its persons in the order they came (the last first),
    // which differs between a crawl and the index: compared in one order.
    auto canonical = [](std::vector<Row> r) {
        // Sorts each run of persons between two rows with an empty node and leaves those rows in
        // place. At a group row j stays at i, nothing is sorted and i moves on by one. In "Club,
        // Cy, Fay, Friends" the run is Cy and Fay, and i then continues behind Friends, where the
        // next run begins.
        for (size_t i = 0; i < r.size();) {
            size_t j = i;
            while (j < r.size() && r[j].node != node_ref())
                j++;
            std::sort(r.begin() + long(i), r.begin() + long(j), [](const Row& a, const Row& b) {
                // The node number comes last, so rows with equal text also get a fixed order.
                return std::tie(a.line, a.descr, a.node.node) < std::tie(b.line, b.descr, b.node.node);
            });
            i = j + 1;
        }
        return r;
    };
    Open();
    std::vector<Row> fromIndex = canonical(rows());
    // Both sides go through the same sorting, so a difference means different content and not a
    // different arrival order.
    EXPECT_EQ(fromIndex, canonical(fromFiles));
    Lines lines;
    for (const Row& r : fromIndex)
        lines.push_back(r.line);
    EXPECT_EQ(lines, (Lines{"Groups (3)", "  Club (2)", "    Cy", "    Fay", "  Friends (2)", "    Ann Lee", "    Bo",
                         "  Work (1)", "    ", "Orphans (2)", "  Di", "  Ed"}))
        << "the files' tree, whatever order the index gives";
}

TEST_F(PeopleTreeTest, SelectingAndDoubleClickingReachTheWindow)
{
    WriteFile(people + "/ann", {{"META:name", "Ann"}, {"META:group", "Work"}});
    Open();
    Locked([&] {
        // Groups are collapsed after the build. Opening Work makes Ann a visible row: Groups 0,
        // Work 1, Ann 2.
        tree->Expand(tree->FindGroup("Work"));
    });
    // Lets the layout after expanding settle before the row's frame is measured.
    ASSERT_TRUE(rwtest::RunUntilIdle(host));
    BRect row = Locked([&] { return tree->ItemFrame(2); });
    // A point in the middle of the row's height and well to the right of its left edge, away from
    // where an outline list has its expander. It is then converted from the tree's coordinates to
    // those of its parent.
    BPoint where(row.left + row.Width() * 0.6f, (row.top + row.bottom) / 2);
    where = Locked([&] { return tree->ConvertToParent(where); });
    auto* display = rwtest::Headless();
    int32 id = host->platform_display_id();
    // The last argument is the click count: 1, then 2 at the same point, which makes a double
    // click.
    display->InjectMouseDown(id, where, B_PRIMARY_MOUSE_BUTTON, 1);
    display->InjectMouseUp(id, where);
    display->InjectMouseDown(id, where, B_PRIMARY_MOUSE_BUTTON, 2);
    display->InjectMouseUp(id, where);
    ASSERT_TRUE(rwtest::RunUntilIdle(host));
    auto sent = host->Sent();
    ASSERT_FALSE(sent.empty());
    // Checks the first and the last message and leaves open how many selections lie between. Both
    // must name row 2.
    EXPECT_EQ(sent.front(), std::make_pair(uint32(M_TREE_SELECT), int32(2)));
    EXPECT_EQ(sent.back(), std::make_pair(uint32(M_TREE_INVOKE), int32(2)));
}

// #pragma mark - lookups

class PeopleLookupTest : public PeopleTreeTest {
protected:
    void SetUp() override
    {
        PeopleTreeTest::SetUp();
        // Ann's search text is "Ann LeeAnnieAcmeplays chess"; the lookup tests count on that
        // joint. Bob shares her company so that a search has a second match to go on to.
        WriteFile(people + "/ann",
                  {{"META:name", "Ann Lee"}, {"META:group", "Friends"}, {"META:nickname", "Annie"},
                   {"META:company", "Acme"}, {"META:notes", "plays chess"}});
        WriteFile(people + "/bob", {{"META:name", "Bob"}, {"META:group", "Work"}, {"META:company", "Acme"}});
        WriteFile(people + "/cid", {{"META:name", "Cid"}, {"META:group", ""}, {"META:notes", "Ünïcode Straße"}});
        Open();
        // Groups (2) / Friends (1) / Ann Lee / Work (1) / Bob / Orphans (1) / Cid
        ASSERT_EQ(Tree(), (Lines{"Groups (2)", "  Friends (1)", "    Ann Lee", "  Work (1)", "    Bob", "Orphans (1)",
                                 "  Cid"}));
    }
};

TEST_F(PeopleLookupTest, IncompletePersonSearchGoesForwardOnly)
{
    struct Case {
        const char* text;
        int32 start, rewind, expected;
    };
    // The result is an index in the full list, with 0 for none. "ACME" from 3 passes Ann and finds
    // Bob at 4; from 5 nobody is left and the search does not start over. An empty text matches
    // the first person, and a start at or past the end is allowed.
    const Case cases[] = {
        {"lee", 0, 0, 2},        // in the name, letter case ignored
        {"ACME", 0, 0, 2},       // in the company
        {"ACME", 3, 0, 4},       // the next one
        {"ACME", 5, 0, 0},       // after the last: no wrap to the top
        {"chess", 0, 0, 2},      // in the notes
        {"LeeAnn", 0, 0, 2},     // across the joint of name and nickname
        {"Ann", 2, 0, 2},        // a start on a match finds it
        {"cid", 0, 0, 6},        // under the collapsed "Orphans"
        {"ÜNÏ", 0, 0, 6},
        {"Friends", 0, 0, 0},    // a group's label is not searched
        {"lee", 7, 0, 0},        // at the end of the list
        {"lee", 1000, 0, 0},
        {"lee", 0, 1, 0},        // backward search is not provided
        {"", 0, 0, 2},
    };
    Locked([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
            EXPECT_EQ(tree->FindIncompletePerson(c.text, c.start, c.rewind), c.expected);
        }
    });
}

TEST_F(PeopleLookupTest, GroupsByPrefixPersonsByExactNameAndNodes)
{
    // Its name begins with "Friends", which makes the prefix ambiguous, and being first under
    // "Groups" it wins.
    Outside("fs", {{"META:name", "Fay"}, {"META:group", "Friendship"}});
    Created("fs");  // placed first under "Groups"
    Locked([&] {
        struct Case {
            const char* prefix;
            const char* label;  // null: none
        };
        // The prefix is compared with the whole label, count included. "Friends" fits "Friendship
        // (1)" first, while "Friends (" fits "Friends (1)" alone. "Work (2)" fails because the
        // count shown is 1.
        const Case cases[] = {
            {"Friends", "Friendship (1)"},  // comes first under "Groups"
            {"Friends (", "Friends (1)"},
            {"Friends (1)", "Friends (1)"},
            {"Friends (1) ", nullptr},
            {"Friend", "Friendship (1)"},
            {"Work", "Work (1)"},
            {"Work (2)", nullptr},
            {"work", nullptr},
            {"", "Friendship (1)"},
            {"Friendships", nullptr},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.prefix);
            GroupItem* group = tree->FindGroup(c.prefix);
            // Compared with the scan and with the written label, so that a mistake made by both
            // lookups in the same way would still show.
            EXPECT_EQ(group, ScanGroup(tree, c.prefix));
            if (c.label) {
                ASSERT_NE(group, nullptr);
                EXPECT_STREQ(group->Text(), c.label);
            } else {
                EXPECT_EQ(group, nullptr);
            }
        }

        // The new group and Fay pushed the rest down by two, so Bob is now at 6.
        EXPECT_EQ(tree->FindPerson("Bob"), At(tree, 6));
        EXPECT_EQ(tree->FindPerson("bob"), nullptr);
        // A part of "Ann Lee" is not enough, and letter case counts: persons are found by their
        // exact name.
        EXPECT_EQ(tree->FindPerson("Ann"), nullptr);
        EXPECT_EQ(tree->FindPerson("Work (1)"), nullptr);  // never a group
        EXPECT_EQ(tree->FindPerson("Orphans (1)"), nullptr);

        GroupItem* work = tree->FindGroup("Work");
        EXPECT_EQ(tree->FindPersonInGroup("Bob", work), At(tree, 6));
        // Ann Lee exists, but in another group; the search stays within the one given.
        EXPECT_EQ(tree->FindPersonInGroup("Ann Lee", work), nullptr);

        for (const char* leaf : {"ann", "bob", "cid"}) {
            node_ref node = NodeOf(people + "/" + leaf);
            int32 index = tree->FindPersonFromNode(&node);
            // 0 would mean not found. Cid is under a collapsed root and is found all the same.
            EXPECT_GT(index, 0) << leaf;
            EXPECT_EQ(*static_cast<PersonItem*>(At(tree, index))->GetNodeRef(), node);
        }
        // One node that no person has and one that was never set; neither may match.
        node_ref unknown(outsideDir.device, 999999999), empty;
        EXPECT_EQ(tree->FindPersonFromNode(&unknown), 0);
        EXPECT_EQ(tree->FindPersonFromNode(&empty), 0);
    });
}

TEST_F(PeopleLookupTest, CollapseExpandAndOpenThePersonsGroup)
{
    Locked([&] {
        tree->ExpandAllGroups();
        EXPECT_EQ(Visible(tree),
                  (Lines{"Groups (2)", "Friends (1)", "Ann Lee", "Work (1)", "Bob", "Orphans (1)", "Cid"}));
        tree->CollapseAllGroups();
        // "Groups" itself stays open.
        EXPECT_EQ(Visible(tree), (Lines{"Groups (2)", "Friends (1)", "Work (1)", "Orphans (1)"}));

        struct Case {
            int32 index;
            Lines visible;
        };
        // The index is one of the full list. For a person the group above it is opened; for a
        // group or a root the result is "Orphans" opened, whichever row was given.
        const Case cases[] = {
            {4, {"Groups (2)", "Friends (1)", "Work (1)", "Bob", "Orphans (1)"}},  // Bob: only Work opens
            {6, {"Groups (2)", "Friends (1)", "Work (1)", "Orphans (1)", "Cid"}},  // an orphan
            {3, {"Groups (2)", "Friends (1)", "Work (1)", "Orphans (1)", "Cid"}},  // a group: "Orphans"
            {0, {"Groups (2)", "Friends (1)", "Work (1)", "Orphans (1)", "Cid"}},  // a root: "Orphans"
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.index);
            // Every case starts from the collapsed state, so that a group opened by the case
            // before does not count.
            tree->CollapseAllGroups();
            tree->ExpandGroupFromPerson(c.index);
            EXPECT_EQ(Visible(tree), c.visible);
        }
    });
}

// The indexes behind the lookups against the scans they stand for, through
// random additions (live, and duplicates as the builder makes them),
// removals and sorts.
TEST_F(PeopleTreeTest, LookupsEqualTheLinearScansUnderRandomChanges)
{
    // The home is empty, so the tree begins with the two roots and everything else comes from the
    // steps below.
    Open();
    // Chosen to collide: "Ann" begins "Ann Lee", "bob" differs from "Bob" in letter case alone,
    // and "Friends" is also the name of a group.
    const std::vector<std::string> names = {"Ann", "Bob", "Ann Lee", "Cid", "bob", "Friends"};
    // Names that are prefixes of one another, look like a label with its count, begin or end with
    // a blank, or are empty. These are the cases in which an index by prefix could differ from a
    // scan.
    const std::vector<std::string> lists = {"Friends",  "Friend",       "Friends (1)", "Friendship",
                                            "Work",     "Work, Friends", "",            ",",
                                            "Fr,Work",  " Friends",     "Friends ,Work", "Work (2)"};
    // Prefixes that end before, within and after the count of a label. As counts change, "Friends
    // (1" matches at one step and not at the next.
    const std::vector<std::string> probes = {"",       "F",          "Fr",          "Friend", "Friends",
                                             "Friends ", "Friends (",  "Friends (1", "Friends (1)",
                                             "Friends (2)", "Friends (1) ", "Work (", "W", "x", " ", " F",
                                             "Work (2) (", "Friends , "};
    std::vector<node_ref> nodes;
    // Fixed seeds, and mt19937 gives the same numbers everywhere, so a step named in a failure can
    // be run again. The tree is not emptied between seeds; each goes on from the state the last
    // one left.
    for (uint32 seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        // n must not be 0, as it is the divisor.
        auto pick = [&](size_t n) { return size_t(random() % n); };
        for (int step = 0; step < 150; step++) {
            // Out of 100: 45 live additions, 15 direct additions, 30 removals, 5 sorts and 5
            // removals that match nothing.
            int op = int(pick(100));
            // Seed and step make the name unique, so every addition is a file and a node of its
            // own.
            std::string leaf = "f" + std::to_string(seed) + "-" + std::to_string(step);
            if (op < 45) {
                Outside(leaf, {{"META:name", names[pick(names.size())]}, {"META:group", lists[pick(lists.size())]}});
                Created(leaf);
                nodes.push_back(NodeOf(outside + "/" + leaf));
            } else if (op < 60) {
                // A duplicate name straight into an existing group.
                std::string path = Outside(leaf, {{"META:name", names[pick(names.size())]}});
                nodes.push_back(NodeOf(path));
                Locked([&] {
                    GroupItem* root = tree->GetPeopleGroupsRoot();
                    int32 groups = root->GetCount();
                    // One value more than there are groups; the last one stands for "Orphans", so
                    // the pick also works when there is no group yet.
                    size_t which = pick(size_t(groups) + 1);
                    GroupItem* group = which == size_t(groups)
                                           ? tree->GetPeopleOrphansRoot()
                                           : static_cast<GroupItem*>(tree->ItemUnderAt(root, true, int32(which)));
                    BFile file(path.c_str(), B_READ_ONLY);
                    entry_ref ref(outsideDir.device, outsideDir.node, leaf.c_str());
                    // Calls the tree directly, because a live update refuses a name already
                    // listed. This is how two persons with the same name get in, and the lookup
                    // must then give the first in list order.
                    tree->AddPersonInGroup(&file, &ref, group, false);
                });
            } else if (op < 90) {
                // The victim is copied out under the lock, and Removed then takes the lock itself.
                node_ref victim = Locked([&] {
                    std::vector<node_ref> present;
                    for (int32 i = 0; i < tree->FullListCountItems(); i++)
                        if (At(tree, i)->IsPerson())
                            present.push_back(*static_cast<PersonItem*>(At(tree, i))->GetNodeRef());
                    // With nobody in the tree a node that fits no person is used, so pick is not
                    // called with 0 and the removal does nothing.
                    return present.empty() ? node_ref(outsideDir.device, 1) : present[pick(present.size())];
                });
                Removed(victim);
            } else if (op < 95) {
                Locked([&] {
                    // Changes the order without adding or removing anything. The indexes must
                    // follow, since the first match can now be another item.
                    tree->SortItemsUnder(tree->GetPeopleGroupsRoot(), false, CompareStringItems);
                });
            } else {
                Removed(node_ref(outsideDir.device, 2));
            }

            Locked([&] {
                SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
                for (const std::string& p : probes)
                    EXPECT_EQ(tree->FindGroup(p.c_str()), ScanGroup(tree, p.c_str())) << '"' << p << '"';
                for (const std::string& n : names)
                    EXPECT_EQ(tree->FindPerson(n.c_str()), ScanPerson(tree, n.c_str())) << n;
                // nodes also holds persons already removed and files refused as duplicates; for
                // them both sides have to answer 0.
                for (node_ref n : nodes)
                    EXPECT_EQ(tree->FindPersonFromNode(&n), ScanNode(tree, n));
                // The running counts must equal a full recount after every step, too.
                int32 count = tree->GetCount(), persons = tree->GetPeopleCount();
                tree->UpdateCounts();
                EXPECT_EQ(tree->GetCount(), count);
                EXPECT_EQ(tree->GetPeopleCount(), persons);
            });
            // Stops at the first step that fails; the following ones would mostly repeat the same
            // difference.
            if (HasFailure())
                return;
        }
    }
}

}  // namespace
