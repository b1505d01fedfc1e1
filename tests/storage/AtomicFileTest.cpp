// The whole-or-nothing file: where its temporary lives, what a commit
// replaces (never what a link points to), and that nothing is left behind
// without one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "StorageTestDir.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Node.h"

namespace {

// The names in the folder besides the given ones.
std::vector<std::string> Others(const StorageTestDir& dir, std::initializer_list<std::string> known)
{
    // Hidden names are listed too, so a temporary file beginning with a dot is found; the iterator
    // itself leaves out "." and "..".
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        std::string leaf = e.path().filename().string();
        if (std::find(known.begin(), known.end(), leaf) == known.end())
            names.push_back(leaf);
    }
    return names;
}

TEST(AtomicFileTest, TheTargetChangesOnlyAtCommitAndNothingIsLeftBeside)
{
    StorageTestDir dir;
    std::string target = dir / "state";
    WriteText(target, "old");
    {
        BAtomicFile file(target.c_str(), 0600);
        // The inner scope matters: the file object must be destroyed before the folder is checked
        // for leftovers.
        ASSERT_EQ(file.InitCheck(), B_OK);
        ASSERT_EQ(file.Write("new content", 11), 11);
        // The bytes are already written, but to the temporary file; a reader of the target still
        // sees the old content in full.
        EXPECT_EQ(ReadText(target), "old");
        EXPECT_EQ(Others(dir, {"state"}).size(), 1u) << "the temporary file is beside the target";
        ASSERT_EQ(file.Commit(), B_OK);
        EXPECT_EQ(ReadText(target), "new content");
        // Still open, now as the target.
        EXPECT_EQ(file.Write("+", 1), 1);
    }
    // The open file survives the commit with its write position, so the "+" lands after the 11
    // bytes written before, in the target itself.
    EXPECT_EQ(ReadText(target), "new content+");
    EXPECT_TRUE(Others(dir, {"state"}).empty());
}

TEST(AtomicFileTest, WithoutCommitTheTargetStaysAndTheTemporaryGoes)
{
    StorageTestDir dir;
    std::string target = dir / "state";
    WriteText(target, "old");
    {
        BAtomicFile file(target.c_str(), 0600);
        // No Commit follows, so leaving this scope must remove the temporary and drop the 4 bytes.
        ASSERT_EQ(file.Write("half", 4), 4);
    }
    EXPECT_EQ(ReadText(target), "old");
    EXPECT_TRUE(Others(dir, {"state"}).empty());
}

TEST(AtomicFileTest, ANewFileGetsTheModeAskedForLessTheUmask)
{
    const struct {
        mode_t perms, umask, expected;
    } cases[] = {
        {0600, 022, 0600},
        {0644, 022, 0644},
        {0644, 027, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perms);
        StorageTestDir dir;
        std::string target = dir / "f";
        mode_t old = umask(c.umask);
        status_t status = BAtomicFile::WriteWhole(target.c_str(), "x", 1, c.perms);
        // The umask belongs to the whole process, so it is put back before the assertion, which
        // would leave the test at once on failure.
        umask(old);
        ASSERT_EQ(status, B_OK);
        struct stat st;
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected);
    }
}

// Whatever waits under the temporary names (a link somebody planted, a
// file a crash left, a folder) is left alone and another name is taken.
TEST(AtomicFileTest, WhatIsInTheWayOfTheTemporaryNameIsNeverWrittenThrough)
{
    StorageTestDir dir;
    std::string target = dir / "sync.conf";
    std::string elsewhere = dir / "elsewhere";
    WriteText(elsewhere, "precious");
    // If the temporary were opened through this link, the write would go into "elsewhere" and
    // destroy its content.
    ASSERT_EQ(symlink(elsewhere.c_str(), (dir / ".sync.conf.part").c_str()), 0);
    WriteText(dir / ".sync.conf.part2", "left by a crash");
    ASSERT_EQ(mkdir((dir / ".sync.conf.part3").c_str(), 0700), 0);

    // The first three candidate names are taken by a link, a file and a folder, so the write must
    // go on to a further name and still succeed.
    ASSERT_EQ(BAtomicFile::WriteWhole(target.c_str(), "vdir = /x\n", 10, 0600), B_OK);
    EXPECT_EQ(ReadText(target), "vdir = /x\n");
    EXPECT_EQ(ReadText(elsewhere), "precious");
    EXPECT_EQ(ReadText(dir / ".sync.conf.part2"), "left by a crash");
    // The next name in the sequence must not stay behind after the commit.
    EXPECT_FALSE(std::filesystem::exists(dir / ".sync.conf.part4"));
}

TEST(AtomicFileTest, ALinkAtTheTargetIsReplacedNotFollowed)
{
    StorageTestDir dir;
    std::string pointee = dir / "pointee";
    WriteText(pointee, "kept");
    std::string target = dir / "target";
    ASSERT_EQ(symlink(pointee.c_str(), target.c_str()), 0);
    ASSERT_EQ(BAtomicFile::WriteWhole(target.c_str(), "new", 3, 0600), B_OK);
    struct stat st;
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link were still there.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(ReadText(pointee), "kept");
}

TEST(AtomicFileTest, ALockTakenBeforeCommitIsHeldByTheTarget)
{
    StorageTestDir dir;
    std::string target = dir / "save-1";
    BAtomicFile file(target.c_str(), 0600);
    // The lock is taken on the temporary, before the target exists. It belongs to the open file,
    // which the commit turns into the target, so there is no moment at which the target is visible
    // but unlocked.
    ASSERT_EQ(file.Lock(), B_OK);
    ASSERT_EQ(file.Write("record", 6), 6);
    ASSERT_EQ(file.Commit(), B_OK);
    BFile other(target.c_str(), B_READ_WRITE);
    ASSERT_EQ(other.InitCheck(), B_OK);
    // The second open comes from the same process and is still refused, so the lock works between
    // two open files and not just between processes.
    EXPECT_EQ(other.Lock(), B_BUSY);
}

TEST(AtomicFileTest, TargetsThatCannotBeWritten)
{
    StorageTestDir dir;
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    // A file inside makes the folder impossible to replace by a rename.
    WriteText(dir / "folder/inside", "");
    const struct {
        const char* label;
        std::string target;
        status_t open;    // of SetTo
        // Not looked at in the rows where opening already fails; their B_OK is only a filler.
        status_t commit;  // when SetTo succeeds
    } cases[] = {
        {"empty", "", B_BAD_VALUE, B_OK},
        {"no leaf", dir / "folder/", B_BAD_VALUE, B_OK},
        {"missing folder", dir / "missing/f", B_ENTRY_NOT_FOUND, B_OK},
        {"a folder that is not empty", dir / "folder", B_OK, B_IS_A_DIRECTORY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BAtomicFile file(c.target.c_str(), 0600);
        EXPECT_EQ(file.InitCheck(), c.open);
        if (c.open == B_OK) {
            EXPECT_EQ(file.Commit(), c.commit);
        }
        // A further Commit never succeeds. After a failed open it returns the status of that open
        // again; after a good open it returns B_NO_INIT, because the first attempt has used up the
        // temporary even when it failed.
        EXPECT_EQ(file.Commit(), file.InitCheck() == B_OK ? B_NO_INIT : file.InitCheck());
    }
    // The commit that failed on the folder must have removed its temporary as well.
    EXPECT_EQ(Others(dir, {"folder"}).size(), 0u);
    EXPECT_EQ(ReadText(dir / "folder/inside"), "");
}

}  // namespace

// The form below an open folder, with and without an unnamed file: Commit
// replaces the target (a link of that name itself, never what it points
// to), CommitNew never replaces anything and lets the file try another name.
TEST(AtomicFileTest, BelowAFolderCommitReplacesAndCommitNewNeverDoes)
{
    // Both ways of holding the uncommitted data must give the same results, so the whole sequence
    // runs once for each in a fresh folder.
    for (bool unnamed : {false, true}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        StorageTestDir dir;
        BDirectory folder(dir.Path().c_str());
        ASSERT_EQ(folder.InitCheck(), B_OK);
        WriteText(dir / "elsewhere", "theirs");
        ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "link.vcf").c_str()), 0);
        WriteText(dir / "taken.vcf", "old");
        {
            BAtomicFile file;
            file.SetSync(false);
            ASSERT_EQ(file.SetTo(&folder, "link.vcf", 0600, unnamed), B_OK);
            ASSERT_EQ(file.Write("mine", 4), 4);
            ASSERT_EQ(file.Commit(), B_OK);
        }
        struct stat st;
        ASSERT_EQ(lstat((dir / "link.vcf").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(ReadText(dir / "link.vcf"), "mine");
        EXPECT_EQ(ReadText(dir / "elsewhere"), "theirs");
        {
            BAtomicFile file;
            ASSERT_EQ(file.SetTo(&folder, "taken.vcf", 0644, unnamed), B_OK);
            ASSERT_EQ(file.Write("new", 3), 3);
            // A refused name costs nothing: the 3 bytes stay with the open file, which is offered
            // under two taken names and then lands under the free one without being written again.
            EXPECT_EQ(file.CommitNew("taken.vcf"), B_FILE_EXISTS);
            EXPECT_EQ(file.CommitNew("link.vcf"), B_FILE_EXISTS);
            EXPECT_EQ(ReadText(dir / "taken.vcf"), "old");
            ASSERT_EQ(file.CommitNew("free.vcf"), B_OK);
            struct stat written, there;
            ASSERT_EQ(file.GetStat(&written), B_OK);
            ASSERT_EQ(lstat((dir / "free.vcf").c_str(), &there), 0);
            // Equal inode numbers show that the data was not copied into a second file, so the
            // open object and "free.vcf" are one and the same.
            EXPECT_EQ(written.st_ino, there.st_ino) << "the open file is the one linked in";
        }
        EXPECT_EQ(ReadText(dir / "free.vcf"), "new");
        // The four known names must be all there is; a temporary left by either of the two commits
        // would show up here.
        EXPECT_TRUE(Others(dir, {"elsewhere", "link.vcf", "taken.vcf", "free.vcf"}).empty());
    }
}

TEST(AtomicFileTest, BelowAFolderWithoutCommitNothingIsLeft)
{
    for (bool unnamed : {false, true}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        StorageTestDir dir;
        BDirectory folder(dir.Path().c_str());
        {
            BAtomicFile file;
            ASSERT_EQ(file.SetTo(&folder, "card.vcf", 0644, unnamed), B_OK);
            ASSERT_EQ(file.Write("half", 4), 4);
        }
        // No name is excused here, so the folder must be completely empty once the uncommitted
        // file has been destroyed.
        EXPECT_TRUE(Others(dir, {}).empty());
    }
}
