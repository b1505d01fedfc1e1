/*
 * Tests folders as objects: finding, creating, listing and opening what lies directly inside them,
 * and the error that comes back for names or kinds that do not fit. The fixture supplies a folder
 * with a file, a dangling link and a subfolder, and the tests compare results with what plain
 * system calls see on disk. Tables cover the many small name and type cases. Two tests go further:
 * one forks a child without root's rights to see permission errors, the other uses a thread to see
 * a lock wait.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "StorageTestDir.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Path.h"

namespace {

// Members are destroyed in reverse order, so fDirectory goes before the fDir it was opened on.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteText(fDir / "Ann", "a");
        ASSERT_EQ(symlink("nowhere", (fDir / "dangling").c_str()), 0);
        ASSERT_EQ(mkdir((fDir / "sub").c_str(), 0755), 0);
        // A fatal failure in SetUp keeps the test body from running on a folder that did not open.
        ASSERT_EQ(fDirectory.SetTo(fDir.Path().c_str()), B_OK);
    }

    StorageTestDir fDir;
    BDirectory fDirectory;
};

TEST_F(DirectoryTest, FindEntry)
{
    // A leaf is a single name: sub/x is refused for its slash, before it matters whether x exists.
    // The dangling link appears twice because only the traversing search needs its target.
    struct Case {
        const char* leaf;
        bool traverse;
        status_t expected;
    } cases[] = {
        {"Ann", false, B_OK},
        {"dangling", false, B_OK},  // the link itself exists
        {"dangling", true, B_ENTRY_NOT_FOUND},
        {"sub", false, B_OK},
        {"missing", false, B_ENTRY_NOT_FOUND},
        {"sub/x", false, B_BAD_VALUE},
        {"", false, B_BAD_VALUE},
        {".", false, B_BAD_VALUE},
        {"..", false, B_BAD_VALUE},
        {nullptr, false, B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf ? c.leaf : "(null)");
        BEntry entry;
        EXPECT_EQ(fDirectory.FindEntry(c.leaf, &entry, c.traverse), c.expected);
        // The entry is set exactly when the search succeeds, so a caller may test either the
        // status or the entry.
        EXPECT_EQ(entry.InitCheck() == B_OK, c.expected == B_OK);
    }
    EXPECT_TRUE(fDirectory.Contains("Ann"));
    EXPECT_TRUE(fDirectory.Contains("dangling"));
    EXPECT_FALSE(fDirectory.Contains("missing"));
    BEntry inside((fDir / "sub").c_str());
    EXPECT_TRUE(fDirectory.Contains(&inside));
    // The home exists too, so the refusal is about where it lies and not about a missing entry.
    BEntry outside(rw_test_home().c_str());
    EXPECT_FALSE(fDirectory.Contains(&outside));
}

TEST_F(DirectoryTest, CreateFileTakesOrRefusesAnExistingFile)
{
    BFile file;
    ASSERT_EQ(fDirectory.CreateFile("Ann", &file, false), B_OK);
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(ReadText(fDir / "Ann"), "a");  // taken, not emptied
    // The last argument asks to fail on an existing file. The object was open from the call above,
    // and the refused call must not leave it usable on the old file.
    EXPECT_EQ(fDirectory.CreateFile("Ann", &file, true), B_FILE_EXISTS);
    EXPECT_NE(file.InitCheck(), B_OK);

    ASSERT_EQ(fDirectory.CreateFile("Rosterweaver_data", &file), B_OK);
    // The data contains zero bytes, so its length of 8 is given explicitly here and in the
    // comparison; a C string would end at the first byte.
    EXPECT_EQ(file.Write("\0\0\xc8\x42\0\0\x48\x43", 8), 8);
    EXPECT_EQ(ReadText(fDir / "Rosterweaver_data"), std::string("\0\0\xc8\x42\0\0\x48\x43", 8));

    for (const char* bad : {"", "a/b", ".", ".."})
        EXPECT_EQ(fDirectory.CreateFile(bad, &file), B_BAD_VALUE) << bad;
    EXPECT_EQ(fDirectory.CreateFile("sub", &file), B_IS_A_DIRECTORY);
    // Without a file object the call still creates the file.
    EXPECT_EQ(fDirectory.CreateFile("nofile", nullptr), B_OK);
    EXPECT_EQ(access((fDir / "nofile").c_str(), F_OK), 0);
}

TEST_F(DirectoryTest, CreateDirectory)
{
    BDirectory people;
    ASSERT_EQ(fDirectory.CreateDirectory("people", &people), B_OK);
    EXPECT_EQ(std::string(people.NodePath()), fDir / "people");
    EXPECT_EQ(fDirectory.CreateDirectory("people", &people), B_FILE_EXISTS);
    EXPECT_EQ(fDirectory.CreateDirectory("a/b", nullptr), B_BAD_VALUE);

    node_ref nref;
    ASSERT_EQ(fDirectory.GetNodeRef(&nref), B_OK);
    // The node ref carries no path, so this constructor has to find the folder's path from its
    // identity.
    BDirectory again(&nref);
    ASSERT_EQ(again.InitCheck(), B_OK);
    EXPECT_EQ(std::string(again.NodePath()), fDir.Path());
}

// True when creating and renaming in path are all refused for lack of
// permission.
bool CreationIsRefused(const std::string& path)
{
    // Needs an Ann in path, which the fixture provides; otherwise the rename would fail for a
    // different reason. The result is a plain bool because the forked child below can report only
    // through its exit code.
    BDirectory dir(path.c_str());
    BFile file;
    BEntry entry((path + "/Ann").c_str());
    return dir.InitCheck() == B_OK && dir.CreateFile("new", &file) == B_PERMISSION_DENIED &&
           dir.CreateDirectory("new", nullptr) == B_PERMISSION_DENIED &&
           entry.Rename("Bob") == B_PERMISSION_DENIED && access((path + "/new").c_str(), F_OK) != 0;
}

TEST(CreateDirectoryTest, MakesEveryMissingFolderWithTheModeAndKeepsWhatIsThere)
{
    StorageTestDir dir;
    WriteText(dir / "file", "");
    ASSERT_EQ(mkdir((dir / "open").c_str(), 0755), 0);
    // The rows share one folder and run in order, and modes lists what is checked after the call.
    // Rows that expect an error leave it empty, so only their status is compared.
    const struct {
        const char* label;
        std::string path;
        status_t status;
        std::vector<std::pair<std::string, mode_t>> modes;  // afterwards
    } cases[] = {
        {"three levels", dir / "a/b/c", B_OK, {{"a", 0700}, {"a/b", 0700}, {"a/b/c", 0700}}},
        {"doubled and trailing slashes", dir / "d//e/", B_OK, {{"d", 0700}, {"d/e", 0700}}},
        {"an existing folder keeps its mode", dir / "open", B_OK, {{"open", 0755}}},
        {"below an existing folder", dir / "open/f", B_OK, {{"open", 0755}, {"open/f", 0700}}},
        {"a file in the way", dir / "file/g", B_NOT_A_DIRECTORY, {}},
        {"a file at the end", dir / "file", B_NOT_A_DIRECTORY, {}},
        {"empty", "", B_BAD_VALUE, {}},
    };
    // The umask applies to the whole process, so it is fixed for the loop and put back afterwards.
    // 0700 has no bits in common with 022, hence new folders must show exactly 0700.
    mode_t old = umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(create_directory(c.path.c_str(), 0700), c.status);
        for (const auto& [leaf, mode] : c.modes) {
            struct stat st;
            ASSERT_EQ(stat((dir / leaf).c_str(), &st), 0) << leaf;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << leaf;
            EXPECT_EQ(st.st_mode & 0777, mode) << leaf;
        }
    }
    umask(old);
}

TEST_F(DirectoryTest, ReadOnlyDirectoryRefusesCreation)
{
    // Creating and renaming need write permission on the folder, not on the files in it, so 0555
    // is enough to refuse both.
    ASSERT_EQ(chmod(fDir.Path().c_str(), 0555), 0);
    if (geteuid() != 0) {
        EXPECT_TRUE(CreationIsRefused(fDir.Path()));
    } else {
        // Root passes every permission check; an unprivileged child does not.
        const std::string home = rw_test_home();
        const std::string root = home.substr(0, home.rfind('/'));
        // The old modes are kept because the child needs wider ones: search permission on these
        // folders lets another user pass through to fDir, and 0711 gives that without letting it
        // list them.
        struct stat rootStat, homeStat;
        ASSERT_EQ(stat(root.c_str(), &rootStat), 0);
        ASSERT_EQ(stat(home.c_str(), &homeStat), 0);
        ASSERT_EQ(chmod(root.c_str(), 0711), 0);
        ASSERT_EQ(chmod(home.c_str(), 0711), 0);
        // Rights are dropped in a child because a process that gives up root this way cannot take
        // it back for the remaining tests.
        pid_t child = fork();
        if (child == 0) {
            // The group has to change first; after setuid the process no longer has the right to
            // change it.
            bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            // _exit skips the exit handlers and buffered output copied from the parent. Code 0
            // means refused as expected, 1 means something was allowed, and 2 means the rights
            // could not be dropped.
            _exit(dropped ? (CreationIsRefused(fDir.Path()) ? 0 : 1) : 2);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Both modes are restored before the child's result is judged, because the assertion and
        // the skip below return from the test.
        chmod(root.c_str(), rootStat.st_mode & 07777);
        chmod(home.c_str(), homeStat.st_mode & 07777);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "cannot drop privileges here";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    chmod(fDir.Path().c_str(), 0755);
}

TEST_F(DirectoryTest, ListsEntriesWithoutDots)
{
    // Directory order is unspecified, so names are collected in a set.
    std::set<std::string> names;
    BEntry entry;
    while (fDirectory.GetNextEntry(&entry) == B_OK)
        names.insert(entry.Name());
    EXPECT_EQ(names, (std::set<std::string>{"Ann", "dangling", "sub"}));
    // The end of the listing is lasting: asking again gives the same answer until Rewind.
    EXPECT_EQ(fDirectory.GetNextEntry(&entry), B_ENTRY_NOT_FOUND);

    // A traversing listing still hands out the dangling link.
    fDirectory.Rewind();
    names.clear();
    while (fDirectory.GetNextEntry(&entry, true) == B_OK)
        names.insert(entry.Name());
    EXPECT_EQ(names.size(), 3u);

    fDirectory.Rewind();
    entry_ref ref;
    node_ref self;
    ASSERT_EQ(fDirectory.GetNodeRef(&self), B_OK);
    int refs = 0;
    while (fDirectory.GetNextRef(&ref) == B_OK) {
        // A ref names the folder by inode, so the entries must all carry the inode of the listed
        // folder itself.
        EXPECT_EQ(ref.directory, self.node);
        refs++;
    }
    EXPECT_EQ(refs, 3);
    // The listing stands at its end here, so the count must not depend on the read position.
    EXPECT_EQ(fDirectory.CountEntries(), 3);

    BEntry own;
    ASSERT_EQ(fDirectory.GetEntry(&own), B_OK);
    BPath ownPath(&own);
    EXPECT_EQ(std::string(ownPath.Path()), fDir.Path());
}

TEST_F(DirectoryTest, OpeningWhatIsNoDirectory)
{
    EXPECT_EQ(BDirectory((fDir / "Ann").c_str()).InitCheck(), B_NOT_A_DIRECTORY);
    EXPECT_EQ(BDirectory((fDir / "missing").c_str()).InitCheck(), B_ENTRY_NOT_FOUND);
    // The cast selects the path constructor; a bare nullptr would fit the node ref constructor
    // just as well.
    EXPECT_EQ(BDirectory(static_cast<const char*>(nullptr)).InitCheck(), B_BAD_VALUE);
    BDirectory unset;
    BEntry entry;
    EXPECT_EQ(unset.FindEntry("Ann", &entry), B_NO_INIT);
}

}  // namespace

// What a listing of many entries uses: names alone, and the stat of each
// by its name, a link as itself.
TEST(DirectoryEntryStatTest, NamesAndTheirStatsWithoutEntries)
{
    StorageTestDir dir;
    WriteText(dir / "card.vcf", "x");
    ASSERT_EQ(symlink("card.vcf", (dir / "link.vcf").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    BDirectory folder(dir.Path().c_str());
    std::set<std::string> names;
    std::string name;
    // Kept outside the loop so that the normal end, B_ENTRY_NOT_FOUND, can be told from a real
    // error.
    status_t status;
    while ((status = folder.GetNextName(&name)) == B_OK)
        names.insert(name);
    EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
    EXPECT_EQ(names, (std::set<std::string>{"card.vcf", "link.vcf", "sub"}));

    struct Case {
        const char* leaf;
        status_t status;
        mode_t type;
    } cases[] = {
        {"card.vcf", B_OK, S_IFREG}, {"link.vcf", B_OK, S_IFLNK}, {"sub", B_OK, S_IFDIR},
        {"missing", B_ENTRY_NOT_FOUND, 0}, {"../card.vcf", B_BAD_VALUE, 0}, {"", B_BAD_VALUE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        struct stat st;
        // Fatal on a mismatch, since st holds nothing usable after a failed call.
        ASSERT_EQ(folder.GetStatFor(c.leaf, &st), c.status);
        if (c.status != B_OK)
            continue;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        struct stat byPath;
        std::string path = dir / c.leaf;
        {
            ASSERT_EQ(get_entry_stat(path.c_str(), &byPath), B_OK);
            // Equal inodes show that both calls describe the same entry. For link.vcf this is the
            // link's own inode, which differs from that of card.vcf.
            EXPECT_EQ(byPath.st_ino, st.st_ino);
        }
    }
}

// Files opened below a folder, or by a path as the entry itself: a link
// is never followed, what is not a regular file is refused and no FIFO
// blocks the open.
TEST(DirectoryEntryStatTest, FilesOpenedAsTheirEntriesNeverThroughALink)
{
    StorageTestDir dir;
    WriteText(dir / "card.vcf", "card");
    ASSERT_EQ(symlink("card.vcf", (dir / "link.vcf").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    BDirectory folder(dir.Path().c_str());
    struct Case {
        const char* leaf;
        status_t status;
    } cases[] = {
        {"card.vcf", B_OK}, {"link.vcf", B_LINK_LIMIT}, {"fifo", B_NOT_ALLOWED},
        {"sub", B_IS_A_DIRECTORY}, {"missing", B_ENTRY_NOT_FOUND},
    };
    // Three ways to open the same entry, by leaf below the folder, by path as a file and by path
    // as a node, must agree on the status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        std::string path = dir / c.leaf;
        BFile below, byPath;
        EXPECT_EQ(folder.OpenFile(c.leaf, &below, B_READ_ONLY), c.status);
        EXPECT_EQ(byPath.SetToEntry(path.c_str(), B_READ_ONLY), c.status);
        BNode node;
        EXPECT_EQ(node.SetToFile(path.c_str()), c.status);
        if (c.status == B_OK) {
            std::string bytes;
            ASSERT_EQ(below.ReadToEnd(&bytes, 100), B_OK);
            EXPECT_EQ(bytes, "card");
            // The length 2 covers the v and its closing zero, so the value read back by path has
            // two bytes as well.
            ASSERT_EQ(node.WriteAttr("x", B_STRING_TYPE, 0, "v", 2), 2);
            EXPECT_EQ(SystemAttr(path, "x"), std::string("v", 2));
        }
    }
}

// A lock file: made with the mode asked for, locked waiting while another
// holds it.
TEST(LockFileTest, ALockFileWaitsForItsHolder)
{
    StorageTestDir dir;
    std::string path = dir / "pass.lock";
    BFile first;
    ASSERT_EQ(first.SetToEntry(path.c_str(), B_READ_ONLY | B_CREATE_FILE, 0600), B_OK);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(first.Lock(true), B_OK);
    BFile second;
    ASSERT_EQ(second.SetToEntry(path.c_str(), B_READ_ONLY | B_CREATE_FILE, 0600), B_OK);
    // Both objects belong to this process, so B_BUSY shows that the lock goes with the open file
    // and not with the process. Without the argument, Lock gives up at once instead of waiting.
    EXPECT_EQ(second.Lock(), B_BUSY);
    std::atomic<bool> locked{false};
    std::thread waiter([&] {
        EXPECT_EQ(second.Lock(true), B_OK);
        locked = true;
    });
    // Gives the waiter time to reach the lock. A slow start cannot fail the test, because locked
    // stays false in that case too.
    usleep(50'000);
    EXPECT_FALSE(locked) << "the lock is still held";
    // Must come before the join: the waiter returns only once the lock is released.
    first.Unset();
    waiter.join();
    EXPECT_TRUE(locked);
}
