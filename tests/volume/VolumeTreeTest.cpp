// The engine's mirror of the directory tree on its own: places, moves and
// removals, and what they hand on to the index and the live queries.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/storage/DirectoryRegistry.h"
#include "platform/volume/VolumeTree.h"

using platform::VolumeTree;

namespace {

// A device no real volume has, and paths no test uses, so that the directory
// registry the tree keeps in step is not shared with the other tests.
constexpr dev_t kDevice = 0x7ee7;
const std::string kRoot = "/nonexistent-volume-tree-test";

class VolumeTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree.SetDevice(kDevice);
        tree.SetPath(1, kRoot);
    }

    VolumeTree tree;
    VolumeTree::Changes changes;
};

TEST_F(VolumeTreeTest, PlacesEntriesAndNamesTheirPaths)
{
    tree.Place(10, 1, "people", 5, true, changes);
    tree.SetPath(10, kRoot + "/people");
    tree.Place(11, 10, "anna", 7, false, changes);
    EXPECT_EQ(changes.changed, (std::vector<ino_t>{10, 11}));
    EXPECT_TRUE(changes.removed.empty());

    EXPECT_EQ(tree.PathOf(11), kRoot + "/people/anna");
    EXPECT_EQ(tree.PathOf(10), kRoot + "/people");
    EXPECT_EQ(tree.PathOf(99), "");
    ASSERT_NE(tree.FindNode(11), nullptr);
    EXPECT_EQ(tree.FindNode(11)->ctime, 7);
    EXPECT_TRUE(tree.IsKnownDir(10));
    EXPECT_FALSE(tree.IsKnownDir(11));
    const VolumeTree::Dir* people = tree.FindDir(10);
    ASSERT_NE(people, nullptr);
    EXPECT_EQ(people->children.at("anna"), ino_t(11));

    // A folder not seen on disk yet has no path, nor have its entries.
    tree.Place(12, 20, "bob", 1, false, changes);
    EXPECT_EQ(tree.PathOf(12), "");
}

TEST_F(VolumeTreeTest, RenameLeavesTheOldNameAndMovedFolderTakesItsPathsAlong)
{
    tree.Place(10, 1, "a", 1, true, changes);
    tree.SetPath(10, kRoot + "/a");
    tree.Place(11, 10, "b", 1, true, changes);
    tree.SetPath(11, kRoot + "/a/b");
    tree.Place(12, 11, "file", 1, false, changes);

    tree.Place(12, 11, "renamed", 2, false, changes);
    EXPECT_EQ(tree.FindDir(11)->children.count("file"), 0u);
    EXPECT_EQ(tree.PathOf(12), kRoot + "/a/b/renamed");

    tree.Place(10, 1, "moved", 3, true, changes);
    EXPECT_EQ(tree.FindDir(10)->path, kRoot + "/moved");
    EXPECT_EQ(tree.FindDir(11)->path, kRoot + "/moved/b");
    EXPECT_EQ(tree.PathOf(12), kRoot + "/moved/b/renamed");
    EXPECT_EQ(tree.FindDir(1)->children.count("a"), 0u);
    EXPECT_EQ(tree.FindDir(1)->children.at("moved"), ino_t(10));
}

TEST_F(VolumeTreeTest, RemovingAFolderRemovesEverythingBelowIt)
{
    tree.Place(10, 1, "a", 1, true, changes);
    tree.SetPath(10, kRoot + "/a");
    tree.Place(11, 10, "b", 1, true, changes);
    tree.SetPath(11, kRoot + "/a/b");
    tree.Place(12, 11, "deep", 1, false, changes);
    tree.Place(13, 1, "beside", 1, false, changes);
    changes.Clear();

    tree.Remove(10, changes);
    std::vector<ino_t> removed;
    for (const auto& [node, info] : changes.removed)
        removed.push_back(node);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<ino_t>{10, 11, 12}));
    EXPECT_TRUE(changes.changed.empty());
    EXPECT_FALSE(tree.Has(10) || tree.Has(11) || tree.Has(12));
    EXPECT_TRUE(tree.Has(13));
    EXPECT_EQ(tree.FindDir(10), nullptr);
    EXPECT_EQ(tree.FindDir(1)->children.count("a"), 0u);

    // What a removal hands on says where the entry was.
    auto it = std::find_if(changes.removed.begin(), changes.removed.end(),
        [](const std::pair<ino_t, VolumeTree::Node>& r) { return r.first == 12; });
    ASSERT_NE(it, changes.removed.end());
    EXPECT_EQ(it->second.directory, ino_t(11));
    EXPECT_EQ(it->second.name, "deep");

    // Removing what is not there does nothing.
    changes.Clear();
    tree.Remove(10, changes);
    EXPECT_TRUE(changes.Empty());
}

TEST_F(VolumeTreeTest, GenerationsTellWhatACrawlDidNotMeet)
{
    tree.NextGeneration();
    tree.Place(10, 1, "kept", 1, false, changes);
    tree.Place(11, 1, "gone", 1, false, changes);
    uint32 generation = tree.NextGeneration();
    tree.FindNode(10)->generation = generation;  // met unchanged
    tree.Place(12, 1, "new", 1, false, changes);  // met and placed
    EXPECT_EQ(tree.NotMetIn(generation), std::vector<ino_t>{11});
}

}  // namespace
