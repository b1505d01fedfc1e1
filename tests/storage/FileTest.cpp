/*
 * Tests open files: reading, writing, position and size, the open modes, and which kinds of entry
 * can be opened at all. Most tests work through a BFile and then read the result by path, so that
 * the object's own view is not the only evidence. Refusals matter as much as successes here,
 * because a link, a FIFO or a folder must be turned away without changing or blocking anything.
 * Attributes are written and read through the same open files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "StorageTestDir.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"

namespace {

TEST(FileTest, ReadWriteSeekAndSize)
{
    StorageTestDir dir;
    BFile file((dir / "data").c_str(), B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);
    EXPECT_TRUE(file.IsReadable());
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(file.Write("abcdef", 6), 6);
    EXPECT_EQ(file.Position(), 6);
    EXPECT_EQ(file.Seek(0, SEEK_SET), 0);
    char buffer[16] = {};
    // Asking for 16 bytes returns the 6 that are there; the next read, at the end, returns 0 and
    // is no error.
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 6);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
    // abcdef becomes abXYef, so three bytes from offset 1 are bXY.
    EXPECT_EQ(file.WriteAt(2, "XY", 2), 2);
    EXPECT_EQ(file.ReadAt(1, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "bXY");
    off_t size = 0;
    EXPECT_EQ(file.GetSize(&size), B_OK);
    EXPECT_EQ(size, 6);
    EXPECT_EQ(file.SetSize(3), B_OK);
    EXPECT_EQ(ReadText(dir / "data"), "abX");
    // After the cut to abX the size is 3, so one back from the end is 2. The 7 in the next call is
    // no valid origin for a seek.
    EXPECT_EQ(file.Seek(-1, SEEK_END), 2);
    EXPECT_EQ(file.Seek(0, 7), B_BAD_VALUE);
}

TEST(FileTest, OpenModes)
{
    StorageTestDir dir;
    WriteText(dir / "f", "content");
    // The rows share one folder and depend on their order: the erase row empties f, so the last
    // row expects it to be empty.
    struct Case {
        const char* label;
        std::string leaf;
        uint32 mode;
        status_t status;
        const char* contentAfter;  // null: the file is not there
    } cases[] = {
        {"read existing", "f", B_READ_ONLY, B_OK, "content"},
        {"missing without create", "g", B_READ_WRITE, B_ENTRY_NOT_FOUND, nullptr},
        {"create missing", "h", B_READ_WRITE | B_CREATE_FILE, B_OK, ""},
        {"fail if exists", "f", B_READ_WRITE | B_CREATE_FILE | B_FAIL_IF_EXISTS, B_FILE_EXISTS, "content"},
        {"erase", "f", B_WRITE_ONLY | B_ERASE_FILE, B_OK, ""},
        {"bad access mode", "f", 3, B_BAD_VALUE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BFile file((dir / c.leaf).c_str(), c.mode);
        EXPECT_EQ(file.InitCheck(), c.status);
        if (c.contentAfter)
            EXPECT_EQ(ReadText(dir / c.leaf), c.contentAfter);
        else
            EXPECT_NE(access((dir / c.leaf).c_str(), F_OK), 0);
    }

    BFile readOnly((dir / "f").c_str(), B_READ_ONLY);
    EXPECT_FALSE(readOnly.IsWritable());
    EXPECT_EQ(readOnly.Write("x", 1), B_NOT_ALLOWED);
    // f is empty by now. In append mode a write goes to the end whatever the position, so b lands
    // after a despite the seek to 0; otherwise the file would hold just b.
    BFile appending((dir / "f").c_str(), B_WRITE_ONLY | B_OPEN_AT_END);
    appending.Write("a", 1);
    appending.Seek(0, SEEK_SET);
    appending.Write("b", 1);
    EXPECT_EQ(ReadText(dir / "f"), "ab");
}

TEST(FileTest, ReadToEndTakesTheRestUpToTheLimit)
{
    StorageTestDir dir;
    std::string big(40000, 'x');  // more than one read
    big += "end";
    WriteText(dir / "f", big);
    // The file has 40000 + 3 = 40003 bytes. From offset 39999 that leaves one x and end, exactly
    // the limit of 4. The limit counts the bytes still to be read, so at the end even 0 is enough.
    const struct {
        const char* label;
        off_t from;
        size_t limit;
        status_t status;
        std::string bytes;  // when B_OK
    } cases[] = {
        {"all", 0, 1 << 20, B_OK, big},
        {"exactly the limit", 0, big.size(), B_OK, big},
        {"one byte over", 0, big.size() - 1, B_BUFFER_OVERFLOW, ""},
        {"from the middle", 39999, 4, B_OK, "xend"},
        {"at the end", off_t(big.size()), 0, B_OK, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BFile file((dir / "f").c_str(), B_READ_ONLY);
        ASSERT_EQ(file.Seek(c.from, SEEK_SET), c.from);
        // Old content that must be gone after a successful read, which shows that the result is
        // replaced and not appended to.
        std::string bytes = "stale";
        EXPECT_EQ(file.ReadToEnd(&bytes, c.limit), c.status);
        if (c.status == B_OK) {
            EXPECT_EQ(bytes, c.bytes);
        } else {
            // After an overflow the content is left open, but it may not exceed the caller's
            // limit.
            EXPECT_LE(bytes.size(), c.limit);
        }
    }
    BFile writeOnly((dir / "f").c_str(), B_WRITE_ONLY);
    std::string bytes;
    EXPECT_EQ(writeOnly.ReadToEnd(&bytes, 10), B_NOT_ALLOWED);
}

TEST(FileTest, NewFilesGetMode0644LessTheUmask)
{
    StorageTestDir dir;
    // 0644 without the bits of 027 is 0640. The old umask returns right after the open, before an
    // assertion can leave the test.
    mode_t old = umask(027);
    BFile file((dir / "f").c_str(), B_READ_WRITE | B_CREATE_FILE);
    umask(old);
    ASSERT_EQ(file.InitCheck(), B_OK);
    struct stat st;
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FileTest, SettingsStyleOpenOfALinkDoesNotWriteThrough)
{
    StorageTestDir dir;
    WriteText(dir / "elsewhere", "precious");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "Rosterweaver_data").c_str()), 0);

    BDirectory settings(dir.Path().c_str());
    BEntry entry;
    // Without traversal the entry is the link itself, so the open below has to decide what to do
    // with a link.
    ASSERT_EQ(settings.FindEntry("Rosterweaver_data", &entry, false), B_OK);
    BFile prefs(&entry, B_READ_WRITE);
    EXPECT_EQ(prefs.InitCheck(), B_LINK_LIMIT);
    // Negative results rather than 0, so a caller that ignored InitCheck still learns that nothing
    // was written.
    EXPECT_LT(prefs.Write("\0\0\xc8\x42", 4), 0);
    EXPECT_LT(prefs.WriteAt(0, "\0\0\xc8\x42", 4), 0);

    entry_ref ref;
    ASSERT_EQ(entry.GetRef(&ref), B_OK);
    // The same link reached through a ref must be refused too; the rule does not depend on how the
    // file is named.
    BFile byRef(&ref, B_READ_WRITE);
    EXPECT_EQ(byRef.InitCheck(), B_LINK_LIMIT);

    // Creating "the file" does not follow the link either.
    BFile created;
    EXPECT_NE(settings.CreateFile("Rosterweaver_data", &created, false), B_OK);
    EXPECT_EQ(ReadText(dir / "elsewhere"), "precious");
}

TEST(FileTest, OnlyRegularFilesOpen)
{
    StorageTestDir dir;
    // Nobody holds the other end of this FIFO, so an ordinary open for reading would wait here
    // forever.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    // Neither open may block or truncate anything.
    EXPECT_EQ(BFile((dir / "fifo").c_str(), B_READ_WRITE | B_ERASE_FILE).InitCheck(), B_NOT_ALLOWED);
    EXPECT_EQ(BFile((dir / "fifo").c_str(), B_READ_ONLY).InitCheck(), B_NOT_ALLOWED);
    EXPECT_EQ(BFile((dir / "sub").c_str(), B_READ_ONLY).InitCheck(), B_IS_A_DIRECTORY);
    BFile none;
    EXPECT_EQ(none.InitCheck(), B_NO_INIT);
    char c;
    EXPECT_EQ(none.Read(&c, 1), B_NO_INIT);
}

TEST(FileTest, AttributesWorkOnAnOpenFile)
{
    StorageTestDir dir;
    BFile file((dir / "p").c_str(), B_READ_WRITE | B_CREATE_FILE);
    // The length 8 is the seven characters of Ann Lee plus the closing zero, which is stored as
    // part of the value.
    ASSERT_EQ(file.WriteAttr("META:name", B_STRING_TYPE, 0, "Ann Lee", 8), 8);
    EXPECT_EQ(SystemAttr(dir / "p", "META:name"), std::string("Ann Lee", 8));
    BFile readOnly((dir / "p").c_str(), B_READ_ONLY);
    char buffer[16];
    // Reading an attribute needs no write access. The result is the stored size of 8, not the
    // buffer's 16.
    EXPECT_EQ(readOnly.ReadAttr("META:name", B_STRING_TYPE, 0, buffer, sizeof(buffer)), 8);
    EXPECT_EQ(file.ReadAttr("META:name", B_STRING_TYPE, 0, buffer, sizeof(buffer)), 8);
}

}  // namespace
