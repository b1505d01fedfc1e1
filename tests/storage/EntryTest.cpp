/*
 * Tests entries, which name a place in a folder whether or not something is there. Entries are
 * built from paths and refs, then renamed, moved or removed, and the outcome is checked both
 * through the object and on disk. Two threads run through the tests: an existing entry is replaced
 * only when the caller asks for it, and an entry still works after its folder has been renamed.
 * Links count as entries of their own unless traversal is requested.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "StorageTestDir.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Path.h"

namespace {

TEST(EntryTest, RenameNeverReplacesAnExistingEntry)
{
    // A null nameAfter means the entry now bears newName, which spares writing the 255-byte name
    // twice. The two long rows lie on either side of the length limit for a single name.
    struct Case {
        const char* label;
        std::string newName;
        status_t expected;
        const char* nameAfter;  // the entry's name afterwards
    } cases[] = {
        {"free name", "Ann Lee 2", B_OK, "Ann Lee 2"},
        {"taken name", "Taken", B_FILE_EXISTS, "Ann Lee"},
        {"its own name", "Ann Lee", B_OK, "Ann Lee"},
        {"name with a slash", "Ann/Lee", B_BAD_VALUE, "Ann Lee"},
        {"empty name", "", B_BAD_VALUE, "Ann Lee"},
        {"dot dot", "..", B_BAD_VALUE, "Ann Lee"},
        {"300 bytes", std::string(300, 'n'), B_NAME_TOO_LONG, "Ann Lee"},
        {"255 bytes", std::string(255, 'n'), B_OK, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder for each row, so that a successful rename does not affect the next one.
        StorageTestDir dir;
        WriteText(dir / "Ann Lee", "mine");
        WriteText(dir / "Taken", "theirs");
        BEntry entry((dir / "Ann Lee").c_str());
        ASSERT_EQ(entry.InitCheck(), B_OK);

        EXPECT_EQ(entry.Rename(c.newName.c_str()), c.expected);
        const std::string after = c.nameAfter ? c.nameAfter : c.newName;
        // The buffer has to take the 255-byte name and its closing zero.
        char name[B_FILE_NAME_LENGTH];
        ASSERT_EQ(entry.GetName(name), B_OK);
        EXPECT_EQ(after, name);
        // The contents tell the two files apart: mine must be under the expected name and theirs
        // untouched, which a check of names alone would not show.
        EXPECT_EQ(ReadText(dir / after), "mine");
        EXPECT_EQ(ReadText(dir / "Taken"), "theirs");
        EXPECT_TRUE(entry.Exists());
    }
}

TEST(EntryTest, RenamedEntryFollowsItsNewNameAndKeepsItsRef)
{
    StorageTestDir dir;
    WriteText(dir / "a", "x");
    BEntry entry((dir / "a").c_str());
    entry_ref before;
    ASSERT_EQ(entry.GetRef(&before), B_OK);
    ASSERT_EQ(entry.Rename("b"), B_OK);
    entry_ref after;
    ASSERT_EQ(entry.GetRef(&after), B_OK);
    // A rename within the folder changes only the leaf, so device and directory stay as they were.
    EXPECT_EQ(after.device, before.device);
    EXPECT_EQ(after.directory, before.directory);
    EXPECT_STREQ(after.name, "b");
    BPath path;
    ASSERT_EQ(entry.GetPath(&path), B_OK);
    EXPECT_EQ(std::string(path.Path()), dir / "b");

    // Renaming with clobber replaces on purpose.
    WriteText(dir / "c", "old");
    ASSERT_EQ(entry.Rename("c", true), B_OK);
    EXPECT_EQ(ReadText(dir / "c"), "x");
    EXPECT_FALSE(BEntry((dir / "b").c_str()).Exists());
}

TEST(EntryTest, RenameOfAVanishedEntryFails)
{
    StorageTestDir dir;
    WriteText(dir / "a", "x");
    BEntry entry((dir / "a").c_str());
    // Removed behind the entry's back; the object still has its name, so Exists has to ask the
    // file system.
    ASSERT_EQ(unlink((dir / "a").c_str()), 0);
    EXPECT_FALSE(entry.Exists());
    EXPECT_EQ(entry.Rename("b"), B_ENTRY_NOT_FOUND);
    // Renaming to the entry's own name succeeds while the file exists, so this shows that equal
    // names do not skip the check for it.
    EXPECT_EQ(entry.Rename("a"), B_ENTRY_NOT_FOUND);
}

TEST(EntryTest, RenamedDirectoryKeepsEntriesInsideReachable)
{
    StorageTestDir dir;
    ASSERT_EQ(mkdir((dir / "people").c_str(), 0755), 0);
    WriteText(dir / "people/Ann", "a");
    BEntry inside((dir / "people/Ann").c_str());
    // Taken before the rename. It identifies the folder by inode, which a rename keeps, so it must
    // resolve to the new path afterwards.
    entry_ref ref;
    ASSERT_EQ(inside.GetRef(&ref), B_OK);

    BEntry folder((dir / "people").c_str());
    ASSERT_EQ(folder.Rename("contacts"), B_OK);
    BPath path(&ref);
    ASSERT_EQ(path.InitCheck(), B_OK);
    EXPECT_EQ(std::string(path.Path()), dir / "contacts/Ann");
    // An entry set before the move finds its directory again.
    EXPECT_TRUE(inside.Exists());
    EXPECT_EQ(inside.Rename("Ann 2"), B_OK);
    EXPECT_EQ(ReadText(dir / "contacts/Ann 2"), "a");
}

TEST(EntryTest, LinksAreTheEntryUnlessTraversed)
{
    StorageTestDir dir;
    WriteText(dir / "target", "t");
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);

    BEntry link((dir / "link").c_str());
    EXPECT_TRUE(link.IsSymLink());
    EXPECT_STREQ(link.Name(), "link");

    // Following the link yields an entry for the target, name included, not a link entry with the
    // target's type.
    BEntry followed((dir / "link").c_str(), true);
    EXPECT_TRUE(followed.IsFile());
    EXPECT_STREQ(followed.Name(), "target");

    BEntry dangling((dir / "dangling").c_str());
    EXPECT_EQ(dangling.InitCheck(), B_OK);
    EXPECT_TRUE(dangling.Exists());
    // Differs from a path whose leaf is merely missing, which initialises with B_OK: a followed
    // link without a target is an error at once.
    BEntry danglingFollowed((dir / "dangling").c_str(), true);
    EXPECT_EQ(danglingFollowed.InitCheck(), B_ENTRY_NOT_FOUND);

    // Renaming a link renames the link, not its target.
    ASSERT_EQ(link.Rename("link2"), B_OK);
    EXPECT_EQ(ReadText(dir / "target"), "t");
    // readlink adds no closing zero, so the buffer is zeroed and one byte is held back to keep the
    // text terminated.
    char buffer[64] = {};
    ASSERT_GT(readlink((dir / "link2").c_str(), buffer, sizeof(buffer) - 1), 0);
    EXPECT_STREQ(buffer, "target");
}

TEST(EntryTest, ReadAccessFollowsLinksAndSaysWhyNot)
{
    StorageTestDir dir;
    WriteText(dir / "file", "");
    ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
    WriteText(dir / "closed", "");
    // Mode 0 denies even the owner, so only the superuser can still read the file.
    ASSERT_EQ(chmod((dir / "closed").c_str(), 0), 0);
    const struct {
        const char* label;
        std::string path;
        status_t status;
    } cases[] = {
        {"a file", dir / "file", B_OK},
        {"a link to it", dir / "link", B_OK},
        {"a folder", dir.Path(), B_OK},
        {"a dangling link", dir / "dangling", B_ENTRY_NOT_FOUND},
        {"missing", dir / "missing", B_ENTRY_NOT_FOUND},
        {"below a file", dir / "file/x", B_NOT_A_DIRECTORY},
        {"empty", "", B_BAD_VALUE},
        // The superuser reads anything.
        {"no permission", dir / "closed", geteuid() == 0 ? B_OK : B_PERMISSION_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(check_read_access(c.path.c_str()), c.status);
    }
}

TEST(EntryTest, SettingUpEntries)
{
    StorageTestDir dir;
    WriteText(dir / "f", "");
    // Status and existence are separate. A missing leaf in an existing folder gives a valid entry,
    // the usual start for creating something, while a missing or unsuitable parent makes the entry
    // itself invalid.
    struct Case {
        const char* label;
        std::string path;
        status_t status;
        bool exists;
    } cases[] = {
        {"existing file", dir / "f", B_OK, true},
        {"missing leaf in existing folder", dir / "new", B_OK, false},
        {"missing folder", dir / "no/such", B_ENTRY_NOT_FOUND, false},
        {"file used as folder", dir / "f/x", B_NOT_A_DIRECTORY, false},
        {"trailing slash and dots", dir.Path() + "/./f", B_OK, true},
        {"leaf of 300 bytes", dir / std::string(300, 'l'), B_NAME_TOO_LONG, false},
        {"empty path", "", B_BAD_VALUE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BEntry entry(c.path.c_str());
        EXPECT_EQ(entry.InitCheck(), c.status);
        EXPECT_EQ(entry.Exists(), c.exists);
    }
    BEntry none;
    entry_ref ref;
    EXPECT_EQ(none.GetRef(&ref), B_NO_INIT);
    EXPECT_EQ(none.Rename("x"), B_NO_INIT);
}

TEST(EntryTest, RefsRoundTripAndParents)
{
    StorageTestDir dir;
    WriteText(dir / "f", "");
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path((dir / "f").c_str(), &ref), B_OK);
    struct stat st;
    ASSERT_EQ(stat(dir.Path().c_str(), &st), 0);
    EXPECT_EQ(ref.device, st.st_dev);
    // The ref stores the inode of the folder holding f, not that of f.
    EXPECT_EQ(ref.directory, st.st_ino);
    EXPECT_STREQ(ref.name, "f");

    BEntry fromRef(&ref);
    EXPECT_TRUE(fromRef.Exists());
    EXPECT_EQ(fromRef, BEntry((dir / "f").c_str()));

    BEntry parent;
    ASSERT_EQ(fromRef.GetParent(&parent), B_OK);
    BPath parentPath(&parent);
    EXPECT_EQ(std::string(parentPath.Path()), dir.Path());

    BEntry root("/");
    EXPECT_EQ(root.InitCheck(), B_OK);
    EXPECT_TRUE(root.IsDirectory());
    // The root has nothing above it, so asking for its parent fails rather than returning the root
    // again.
    EXPECT_EQ(root.GetParent(&parent), B_ENTRY_NOT_FOUND);

    entry_ref bad(ref.device, ref.directory, "a/b");
    EXPECT_EQ(BEntry(&bad).InitCheck(), B_BAD_VALUE);
    // The cast wraps -5 to a number near the top of the unsigned range, which stands for a folder
    // that does not exist, so the search comes back empty.
    entry_ref unknown(ref.device, ino_t(-5), "x");
    EXPECT_EQ(BEntry(&unknown).InitCheck(), B_ENTRY_NOT_FOUND);
}

TEST(EntryTest, MoveToAndRemove)
{
    StorageTestDir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    WriteText(dir / "f", "1");
    WriteText(dir / "sub/f", "2");
    BEntry entry((dir / "f").c_str());
    BDirectory sub((dir / "sub").c_str());
    // Without a new name the leaf stays f, which sub already has. The refused move leaves the
    // entry where it was, so the next call can try again as g.
    EXPECT_EQ(entry.MoveTo(&sub), B_FILE_EXISTS);
    EXPECT_EQ(entry.MoveTo(&sub, "g"), B_OK);
    EXPECT_EQ(ReadText(dir / "sub/g"), "1");
    EXPECT_EQ(ReadText(dir / "sub/f"), "2");

    // The entry followed its move, so this removes sub/g. The file sub/f remains, and that is why
    // removing the folder fails below.
    EXPECT_EQ(entry.Remove(), B_OK);
    EXPECT_FALSE(entry.Exists());
    BEntry folder((dir / "sub").c_str());
    EXPECT_EQ(folder.Remove(), B_DIRECTORY_NOT_EMPTY);
}

}  // namespace
