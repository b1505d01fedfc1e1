// Opening by entry_ref goes through a held handle of the ref's directory;
// these cases pin down that it behaves as opening the entry's path would:
// the same kinds refused with the same codes, links not followed, and a
// directory that moved, vanished or was replaced treated as the ref says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "StorageTestDir.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"

namespace {

entry_ref RefOf(const std::string& dir, const char* leaf)
{
    struct stat st {};
    EXPECT_EQ(stat(dir.c_str(), &st), 0) << dir;
    platform::RegisterDirectory(st.st_dev, st.st_ino, dir);
    return entry_ref(st.st_dev, st.st_ino, leaf);
}

class OpenByRefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(Folder().c_str(), 0755), 0);
        WriteText(Folder() + "/person", "");
        ASSERT_EQ(setxattr((Folder() + "/person").c_str(), "user.META:name", "Ann", 4, 0), 0);
    }
    std::string Folder() const { return fDir / "people"; }

    StorageTestDir fDir;
};

TEST_F(OpenByRefTest, KindsOfEntry)
{
    ASSERT_EQ(mkfifo((Folder() + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((Folder() + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("person", (Folder() + "/link").c_str()), 0);
    struct Case {
        const char* leaf;
        uint32 mode;
        status_t file;  // BFile
        status_t node;  // BNode
    } cases[] = {
        {"person", B_READ_ONLY, B_OK, B_OK},
        {"missing", B_READ_ONLY, B_ENTRY_NOT_FOUND, B_ENTRY_NOT_FOUND},
        {"fifo", B_READ_WRITE | B_ERASE_FILE, B_NOT_ALLOWED, B_OK},
        {"sub", B_READ_ONLY, B_IS_A_DIRECTORY, B_OK},
        {"link", B_READ_WRITE, B_LINK_LIMIT, B_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaf);
        entry_ref ref = RefOf(Folder(), c.leaf);
        BFile file(&ref, c.mode);
        EXPECT_EQ(file.InitCheck(), c.file);
        BNode node(&ref);
        EXPECT_EQ(node.InitCheck(), c.node);
        if (c.node == B_OK) {
            EXPECT_EQ(node.NodePath(), Folder() + "/" + c.leaf);
        }
    }
    // The node of a link is the link itself, which takes no user attributes.
    entry_ref link = RefOf(Folder(), "link");
    BNode node(&link);
    char buffer[8];
    EXPECT_LT(node.ReadAttr("META:name", B_STRING_TYPE, 0, buffer, sizeof(buffer)), 0);
}

TEST_F(OpenByRefTest, CreatesBelowTheDirectory)
{
    entry_ref ref = RefOf(Folder(), "new");
    BFile file(&ref, B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_EQ(file.Write("x", 1), 1);
    EXPECT_EQ(ReadText(Folder() + "/new"), "x");
    BFile again(&ref, B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS);
    EXPECT_EQ(again.InitCheck(), B_FILE_EXISTS);
}

TEST_F(OpenByRefTest, DirectoryMovedUnnoticedIsFollowedWithItsPath)
{
    entry_ref ref = RefOf(Folder(), "person");
    BFile before(&ref, B_READ_ONLY);  // the directory's handle is held now
    ASSERT_EQ(before.InitCheck(), B_OK);
    ASSERT_EQ(rename(Folder().c_str(), (fDir / "moved").c_str()), 0);

    BFile after(&ref, B_READ_WRITE);
    ASSERT_EQ(after.InitCheck(), B_OK);
    char buffer[8];
    EXPECT_EQ(after.ReadAttr("META:name", B_STRING_TYPE, 0, buffer, sizeof(buffer)), 4);
    // The path is where the file is now, and writes reach that file.
    EXPECT_EQ(after.NodePath(), fDir / "moved/person");
    EXPECT_EQ(after.WriteAttr("META:nickname", B_STRING_TYPE, 0, "A", 2), 2);
    EXPECT_EQ(SystemAttr(fDir / "moved/person", "META:nickname"), std::string("A", 2));
}

TEST_F(OpenByRefTest, DirectoryReplacedAtItsPathIsNotFound)
{
    entry_ref ref = RefOf(Folder(), "person");
    ASSERT_EQ(BFile(&ref, B_READ_ONLY).InitCheck(), B_OK);
    // A new directory with a file of the same name at the same place: it is
    // not the directory the ref names.
    ASSERT_EQ(rename(Folder().c_str(), (fDir / "old").c_str()), 0);
    ASSERT_EQ(mkdir(Folder().c_str(), 0755), 0);
    WriteText(Folder() + "/person", "impostor");
    std::filesystem::remove_all(fDir / "old");

    EXPECT_EQ(BFile(&ref, B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(BNode(&ref).InitCheck(), B_ENTRY_NOT_FOUND);
    // Nor is it created in the directory that took its place.
    BFile created(&ref, B_READ_WRITE | B_CREATE_FILE);
    EXPECT_NE(created.InitCheck(), B_OK);
    EXPECT_EQ(ReadText(Folder() + "/person"), "impostor");
}

TEST_F(OpenByRefTest, ForgottenDirectoryIsLookedUpAgain)
{
    entry_ref ref = RefOf(Folder(), "person");
    ASSERT_EQ(BFile(&ref, B_READ_ONLY).InitCheck(), B_OK);
    platform::ForgetDirectory(ref.device, ref.directory);
    // Still below the home, so the registry finds it again.
    BFile again(&ref, B_READ_ONLY);
    EXPECT_EQ(again.InitCheck(), B_OK);
    EXPECT_EQ(again.NodePath(), Folder() + "/person");
}

TEST(OpenByRefErrors, MalformedRefs)
{
    StorageTestDir dir;
    entry_ref noName;
    EXPECT_EQ(BFile(&noName, B_READ_ONLY).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BNode(&noName).InitCheck(), B_BAD_VALUE);
    struct stat st {};
    ASSERT_EQ(stat(dir.Path().c_str(), &st), 0);
    entry_ref slash(st.st_dev, st.st_ino, "a/b");
    EXPECT_EQ(BFile(&slash, B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
    entry_ref unknown(st.st_dev, ino_t(1) << 40, "x");
    EXPECT_EQ(BFile(&unknown, B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
}

}  // namespace
