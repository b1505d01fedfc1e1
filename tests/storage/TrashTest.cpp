// The home trash as a file manager reads it: the file under files/, its
// origin in info/, attributes intact, and nothing half-made on failure.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "StorageTestDir.h"
#include "platform/storage/Trash.h"

namespace {

// The trash path ends in the name the file got there, so the last component plus ".trashinfo"
// names its record: ".../files/Same Name.2" leads to "info/Same Name.2.trashinfo". Taking the name
// from the returned path, not from the source, keeps this right for numbered duplicates.
std::string InfoOf(const std::string& trashed)
{
    std::string name = trashed.substr(trashed.rfind('/') + 1);
    return ReadText(trash_directory() + "/info/" + name + ".trashinfo");
}

TEST(TrashTest, MovesTheFileWithItsAttributesAndRecordsWhereItCameFrom)
{
    StorageTestDir dir;
    std::string path = dir / "Ann Lee";
    WriteText(path, "");
    // The length 7 leaves out the terminating zero, so the stored value is exactly the seven bytes
    // of the text.
    ASSERT_EQ(0, setxattr(path.c_str(), "user.META:name", "Ann Lee", 7, 0));

    std::string trashed;
    ASSERT_EQ(B_OK, move_to_trash(path.c_str(), &trashed));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(trash_directory() + "/files/Ann Lee", trashed);
    EXPECT_EQ("Ann Lee", SystemAttr(trashed, "META:name"));

    std::string info = InfoOf(trashed);
    // Position 0, not merely found: the header has to open the file, with Path as its first key.
    EXPECT_EQ(0u, info.find("[Trash Info]\nPath="));
    // The blank becomes %20 while the slashes of the path stay as they are.
    EXPECT_NE(std::string::npos, info.find("Path=" + dir.Path() + "/Ann%20Lee\n")) << info;
    EXPECT_NE(std::string::npos, info.find("\nDeletionDate=20")) << info;
    struct stat st {};
    // The mask keeps the permission bits alone, so the comparison says that owner and nobody else
    // can enter the folder.
    ASSERT_EQ(0, stat((trash_directory() + "/files").c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST(TrashTest, ASecondFileOfTheSameNameIsNumberedAndTheFirstKept)
{
    // Two source folders are needed because one folder cannot hold two files of the same name.
    StorageTestDir a, b;
    WriteText(a / "Same Name", "first");
    WriteText(b / "Same Name", "second");
    std::string first, second;
    ASSERT_EQ(B_OK, move_to_trash((a / "Same Name").c_str(), &first));
    ASSERT_EQ(B_OK, move_to_trash((b / "Same Name").c_str(), &second));
    EXPECT_EQ(trash_directory() + "/files/Same Name.2", second);
    EXPECT_EQ("first", ReadText(first));
    EXPECT_EQ("second", ReadText(second));
    // The number belongs to the name in the trash alone; the recorded origin keeps the name
    // without ".2".
    EXPECT_NE(std::string::npos, InfoOf(second).find(b.Path() + "/Same%20Name"));
}

TEST(TrashTest, NamesOutsideAsciiArePercentEncodedByteByByte)
{
    StorageTestDir dir;
    std::string path = dir / "Zoë 100%";
    WriteText(path, "");
    std::string trashed;
    ASSERT_EQ(B_OK, move_to_trash(path.c_str(), &trashed));
    // "ë" is the two bytes C3 AB in UTF-8, hence two escapes. The percent sign itself becomes %25,
    // so it cannot be taken for the start of an escape.
    EXPECT_NE(std::string::npos, InfoOf(trashed).find("/Zo%C3%AB%20100%25\n"));
}

TEST(TrashTest, AFileThatIsNotThereLeavesNoInfoBehind)
{
    StorageTestDir dir;
    EXPECT_EQ(B_ENTRY_NOT_FOUND, move_to_trash((dir / "nobody").c_str()));
    EXPECT_EQ(B_BAD_VALUE, move_to_trash(""));
    EXPECT_FALSE(std::filesystem::exists(trash_directory() + "/info/nobody.trashinfo"));
}

// Another file system: the move becomes a copy that keeps the attributes.
TEST(TrashTest, AFileOnAnotherFileSystemIsCopiedWithItsAttributes)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char made[] = "/dev/shm/rw-trash-XXXXXX";
    if (!mkdtemp(made))
        GTEST_SKIP() << "no /dev/shm";
    std::string path = std::string(made) + "/Bo Li";
    WriteText(path, "x");
    if (setxattr(path.c_str(), "user.META:name", "Bo Li", 5, 0) != 0) {
        std::filesystem::remove_all(made);
        GTEST_SKIP() << "no user attributes on /dev/shm";
    }
    struct stat here {}, there {};
    stat(made, &there);
    stat(rw_test_home().c_str(), &here);
    // On one file system a plain rename would do and the copy would go untested, so the test is
    // skipped.
    if (here.st_dev == there.st_dev) {
        std::filesystem::remove_all(made);
        GTEST_SKIP() << "/dev/shm is on the home's file system";
    }
    std::string trashed;
    // Status and existence are noted first and the folder is removed before the assertions,
    // because a failing ASSERT returns at once and would leave the folder in /dev/shm.
    status_t status = move_to_trash(path.c_str(), &trashed);
    bool left = std::filesystem::exists(path);
    std::filesystem::remove_all(made);
    ASSERT_EQ(B_OK, status);
    EXPECT_FALSE(left);
    EXPECT_EQ("Bo Li", SystemAttr(trashed, "META:name"));
    EXPECT_EQ("x", ReadText(trashed));
}

}  // namespace
