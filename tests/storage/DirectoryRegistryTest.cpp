/*
 * Checks the functions that turn a device and inode pair into a directory path. The tests make
 * real directories, take their identity from the file system with NodeOf, and compare the answer
 * of LookupDirectory with where the directory really lies. Between lookups they rename, remove,
 * register, move and forget directories, so a recorded path counts as a hint that must still fit
 * the disk. The last test runs lookups and changes from several threads at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "StorageTestDir.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Path.h"

namespace {

// lstat gives a link its own identity instead of its target's. A failure is only recorded, because
// a fatal assertion cannot be used in a function that returns a value; the zeroed st then yields
// node 0 on device 0.
node_ref NodeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return node_ref(st.st_dev, st.st_ino);
}

// Directories made with mkdir(2) are unknown to the registry until something
// looks at them, so lookups of them exercise the search below the home.
TEST(DirectoryRegistryTest, UnknownDirectoryIsFoundBelowHomeAndCached)
{
    StorageTestDir dir;
    const std::string deep = dir / "a/b/c";
    ASSERT_EQ(mkdir((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "a/b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    WriteText(deep + "/Ann", "");
    node_ref node = NodeOf(deep);

    std::string path;
    ASSERT_TRUE(platform::LookupDirectory(node.device, node.node, path));
    EXPECT_EQ(path, deep);
    // What the walk saw on the way is known now as well.
    node_ref middle = NodeOf(dir / "a/b");
    ASSERT_TRUE(platform::LookupDirectory(middle.device, middle.node, path));
    EXPECT_EQ(path, dir / "a/b");

    // The ref holds a directory node and a leaf name but no path, so BPath has to resolve the node
    // before it can append Ann.
    entry_ref ref(node.device, node.node, "Ann");
    BPath fromRef(&ref);
    ASSERT_EQ(fromRef.InitCheck(), B_OK);
    EXPECT_EQ(std::string(fromRef.Path()), deep + "/Ann");
}

TEST(DirectoryRegistryTest, StaleAndMovedPathsAreNeverReturned)
{
    StorageTestDir dir;
    ASSERT_EQ(mkdir((dir / "old").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "old/inner").c_str(), 0755), 0);
    node_ref outer = NodeOf(dir / "old");
    node_ref inner = NodeOf(dir / "old/inner");
    // Both paths are recorded by hand so that the rename below leaves two outdated records behind.
    platform::RegisterDirectory(outer.device, outer.node, dir / "old");
    platform::RegisterDirectory(inner.device, inner.node, dir / "old/inner");

    // Moved behind the registry's back: the search finds the new place.
    ASSERT_EQ(rename((dir / "old").c_str(), (dir / "new").c_str()), 0);
    std::string path;
    ASSERT_TRUE(platform::LookupDirectory(outer.device, outer.node, path));
    EXPECT_EQ(path, dir / "new");

    // Told about a move: paths below follow.
    ASSERT_EQ(rename((dir / "new").c_str(), (dir / "newer").c_str()), 0);
    // The inner folder was registered under old and has not been looked up since, so newer/inner
    // can only be right if that outdated path is not handed out.
    platform::MoveDirectoryTree(dir / "new", dir / "newer");
    ASSERT_TRUE(platform::LookupDirectory(inner.device, inner.node, path));
    EXPECT_EQ(path, dir / "newer/inner");

    // Removed: not found, even though it was registered.
    ASSERT_EQ(rmdir((dir / "newer/inner").c_str()), 0);
    EXPECT_FALSE(platform::LookupDirectory(inner.device, inner.node, path));
    // Forgetting drops the record while the folder stays on disk as newer, which is why the next
    // lookup still succeeds.
    platform::ForgetDirectory(outer.device, outer.node);
    ASSERT_TRUE(platform::LookupDirectory(outer.device, outer.node, path));  // found again by search
}

TEST(DirectoryRegistryTest, SearchDoesNotFollowLinksOutOfHome)
{
    // The test home's parent is outside the home.
    const std::string home = rw_test_home();
    // Cutting at the last slash turns a home of /x/home into /x/outside-home, a sibling that only
    // the link below connects to the home.
    const std::string outside = home.substr(0, home.rfind('/')) + "/outside-home";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside + "/hidden").c_str(), 0755), 0);
    StorageTestDir dir;
    ASSERT_EQ(symlink(outside.c_str(), (dir / "link").c_str()), 0);
    node_ref hidden = NodeOf(outside + "/hidden");
    std::string path;
    EXPECT_FALSE(platform::LookupDirectory(hidden.device, hidden.node, path));
    // The child goes first, since rmdir refuses a folder that is not empty.
    rmdir((outside + "/hidden").c_str());
    rmdir(outside.c_str());
}

TEST(DirectoryRegistryTest, ConcurrentUseIsSafe)
{
    StorageTestDir dir;
    std::vector<node_ref> nodes;
    for (int i = 0; i < 8; i++) {
        std::string p = dir / ("d" + std::to_string(i));
        ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
        nodes.push_back(NodeOf(p));
    }
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; round++) {
                // The threads start at different nodes and overlap: thread 3 in round 7 takes (3 +
                // 7) % 8 = 2. The vector is no longer changed once the threads run, so reading it
                // needs no lock.
                const node_ref& n = nodes[size_t((t + round) % 8)];
                std::string path;
                if (platform::LookupDirectory(n.device, n.node, path))
                    found++;
                platform::RegisterDirectory(n.device, n.node, path);
                // Neither folder exists here, so the call changes no path the lookups depend on,
                // yet it competes with them.
                platform::MoveDirectoryTree(dir / "zz", dir / "yy");
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // 4 threads times 20 rounds, with no lookup allowed to miss.
    EXPECT_EQ(found.load(), 80);
}

}  // namespace
