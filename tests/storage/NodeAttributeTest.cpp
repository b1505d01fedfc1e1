/*
 * Checks file attributes read and written through BNode against what plain system calls see on the
 * same file. Values go both ways: written by the node and read raw with SystemAttr, or set with
 * setxattr and read by the node. The node's names leave out the "user." prefix that the system
 * calls need. The fixture gives each of its tests an empty file with a node open on it; the
 * large-value test works in /dev/shm instead. The write-fault hook outlives a single node, so it
 * has to be cleared before the next test writes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "StorageTestDir.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"
#include "platform/support/String.h"

namespace {

// The members are destroyed in reverse order, so the node goes before the folder that holds its
// file is removed.
class NodeAttributeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPath = fDir / "person";
        WriteText(fPath, "");
        // The file has to exist before the node is set to it. A fatal failure here also keeps the
        // test body from running on an unset node.
        ASSERT_EQ(fNode.SetTo(fPath.c_str()), B_OK);
    }
    // Runs even when an ASSERT leaves the body early, so a hook that captured a local variable
    // isn't called by a later test.
    void TearDown() override { platform::SetAttributeWriteFault({}); }

    StorageTestDir fDir;
    std::string fPath;
    BNode fNode;
};

TEST_F(NodeAttributeTest, ValuesRoundTripExactlyThroughNodeAndSystem)
{
    std::string binary;
    // The counter is an int because a char can't count to 256. The result holds each byte value
    // once, starting with zero, so code that took the value for a C string would store nothing.
    for (int i = 0; i < 256; i++)
        binary += char(i);
    struct Case {
        const char* label;
        std::string value;
    } cases[] = {
        {"text with its zero", std::string("Ann Lee", 8)},
        {"text without a zero", "Ann Lee"},
        {"empty", ""},
        {"a single zero", std::string(1, '\0')},
        {"binary bytes", binary},
        {"several kilobytes", std::string(3900, 'x') + std::string(1, '\0')},
        {"utf-8", std::string("Zoë Ærø\0", 10)},
    };
    // The cases share one attribute, so each write must replace the value before it. After the
    // 3901 bytes of the long case, the 10 bytes of the last one would show any leftover tail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The result is a signed byte count or a negative error code, hence the cast of the
        // expected size.
        ASSERT_EQ(fNode.WriteAttr("META:test", B_STRING_TYPE, 0, c.value.data(), c.value.size()),
                  ssize_t(c.value.size()));
        EXPECT_EQ(SystemAttr(fPath, "META:test"), c.value);

        attr_info info;
        ASSERT_EQ(fNode.GetAttrInfo("META:test", &info), B_OK);
        EXPECT_EQ(info.type, uint32(B_STRING_TYPE));
        EXPECT_EQ(info.size, off_t(c.value.size()));

        // Sixteen bytes more than the value, so the count returned must come from the stored size
        // and not from the buffer's.
        std::vector<char> buffer(c.value.size() + 16, '#');
        ssize_t got = fNode.ReadAttr("META:test", B_STRING_TYPE, 0, buffer.data(), buffer.size());
        ASSERT_EQ(got, ssize_t(c.value.size()));
        EXPECT_EQ(std::string(buffer.data(), size_t(got)), c.value);
    }
}

TEST_F(NodeAttributeTest, ValueWrittenByAnotherProgramWithoutZeroReadsAsIs)
{
    // Five bytes with no terminator; the system call needs the full name, prefix included.
    ASSERT_EQ(setxattr(fPath.c_str(), "user.META:email", "a@b.c", 5, 0), 0);
    BNode node(fPath.c_str());  // opened after the write, as a reader would be
    attr_info info;
    ASSERT_EQ(node.GetAttrInfo("META:email", &info), B_OK);
    EXPECT_EQ(info.size, 5);
    // The sixth byte is outside the five that the read may fill. It stays zero and ends the string
    // for the comparison below.
    char buffer[6] = {};
    EXPECT_EQ(node.ReadAttr("META:email", B_STRING_TYPE, 0, buffer, 5), 5);
    EXPECT_STREQ(buffer, "a@b.c");
}

// The text of a value is its bytes up to the first zero; the stored size
// counts every byte, so a caller can tell "" from a lone zero byte and from
// a value that is missing.
TEST_F(NodeAttributeTest, TextReadStopsAtTheFirstZeroAndTellsTheStoredSize)
{
    // The stored lengths are given explicitly so that zeros inside the literals count: "Work", a
    // zero and "junk" make 4 + 1 + 4 = 9 bytes, of which the text is the first four.
    const struct {
        const char* label;
        std::string stored;
        std::string text;
    } cases[] = {
        {"text with its zero", std::string("Ann Lee", 8), "Ann Lee"},
        {"text without a zero", "Ann Lee", "Ann Lee"},
        {"empty", "", ""},
        {"a lone zero", std::string(1, '\0'), ""},
        {"two zeros", std::string(2, '\0'), ""},
        {"bytes after the zero", std::string("Work\0junk", 9), "Work"},
        {"several kilobytes", std::string(4000, 'x') + std::string("\0tail", 5), std::string(4000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Flags of 0 create the attribute or replace it, so the same name serves each case.
        ASSERT_EQ(setxattr(fPath.c_str(), "user.META:test", c.stored.data(), c.stored.size(), 0), 0);
        BNode node(fPath.c_str());
        // Both outputs start with wrong values. Otherwise a read that left them alone could pass
        // the empty cases.
        std::string text = "stale";
        size_t stored = 12345;
        ASSERT_EQ(node.ReadAttrText("META:test", &text, &stored), B_OK);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(stored, c.stored.size());
        BString string;
        ASSERT_EQ(node.ReadAttrString("META:test", &string), B_OK);
        EXPECT_EQ(std::string(string.String()), c.text);
    }
    std::string text = "kept";
    // A failed read must leave the caller's text as it was.
    EXPECT_EQ(fNode.ReadAttrText("META:none", &text), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(text, "kept");
    // The attribute does exist, left by the last case above, so the error can only come from the
    // null output.
    EXPECT_EQ(fNode.ReadAttrText("META:test", nullptr), B_BAD_VALUE);
    BNode unset;
    EXPECT_NE(unset.ReadAttrText("META:test", &text), B_OK);
}

// ext4 keeps at most about 4 KiB of attributes a file; tmpfs takes 64 KiB a
// value, which is what it needs to read a value past the first small buffer.
TEST(NodeAttributeLargeTest, LongValueReadsWholeAndIntoSmallBuffers)
{
    // A writable array, because mkdtemp puts the real name over the X's.
    char tmpl[] = "/dev/shm/rw-storage-XXXXXX";
    if (!mkdtemp(tmpl))
        GTEST_SKIP() << "no /dev/shm";
    std::string dir = tmpl;
    std::string path = dir + "/person";
    WriteText(path, "");
    std::string big;
    // 60000 bytes stay below the limit of 64 KiB (65536). The 26-letter cycle doesn't line up with
    // power-of-two block sizes, so a chunk put in the wrong place would show.
    for (int i = 0; i < 60000; i++)
        big += char('a' + i % 26);
    BNode node(path.c_str());
    ssize_t written = node.WriteAttr("big", B_STRING_TYPE, 0, big.data(), big.size());
    // Missing support or space is a trait of the machine, not a failure. The folder is removed
    // first because no fixture does it here.
    if (written == B_ATTR_NOT_SUPPORTED || written == B_DEVICE_FULL) {
        std::filesystem::remove_all(dir);
        GTEST_SKIP() << "tmpfs here keeps no large user attributes";
    }
    ASSERT_EQ(written, ssize_t(big.size()));

    char small[10];
    // A short buffer gets the first bytes of the value; getxattr itself would fail with ERANGE.
    EXPECT_EQ(node.ReadAttr("big", B_STRING_TYPE, 0, small, sizeof(small)), 10);
    EXPECT_EQ(std::string(small, 10), big.substr(0, 10));
    std::vector<char> all(big.size() + 1);
    EXPECT_EQ(node.ReadAttr("big", B_STRING_TYPE, 0, all.data(), all.size()), ssize_t(big.size()));
    EXPECT_EQ(std::string(all.data(), big.size()), big);
    char tail[8];
    // Reading starts at 59996, so four bytes remain and the count is 4 although the buffer has
    // room for 8.
    EXPECT_EQ(node.ReadAttr("big", B_STRING_TYPE, off_t(big.size() - 4), tail, sizeof(tail)), 4);
    EXPECT_EQ(std::string(tail, 4), big.substr(big.size() - 4));
    // An offset past the end, here 60005, reads nothing and is not an error.
    EXPECT_EQ(node.ReadAttr("big", B_STRING_TYPE, off_t(big.size() + 5), tail, sizeof(tail)), 0);
    EXPECT_EQ(SystemAttr(path, "big"), big);
    std::filesystem::remove_all(dir);
}

// Fills the file's attribute space with 1500-byte values until one is refused. Three of them make
// 4500 bytes, more than a 4 KiB block holds.
TEST_F(NodeAttributeTest, FullAttributeBlockGivesDeviceFullAndKeepsEarlierValues)
{
    // The test home is on ext4 here; elsewhere the block may be larger.
    std::string value(1500, 'v');
    ssize_t last = 0;
    int written = 0;
    // Stops at the first negative result or after eight values, so a roomy file system ends in the
    // skip below instead of looping on.
    for (; written < 8 && last >= 0; written++)
        last = fNode.WriteAttr(("META:f" + std::to_string(written)).c_str(), B_STRING_TYPE, 0, value.data(),
                               value.size());
    if (last >= 0)
        GTEST_SKIP() << "this file system holds more than 12 KB of attributes a file";
    EXPECT_EQ(last, B_DEVICE_FULL);
    // The refused write must not damage a value stored before it.
    EXPECT_EQ(SystemAttr(fPath, "META:f0"), value);
}

TEST_F(NodeAttributeTest, WriteAtOffsetKeepsTheBytesBefore)
{
    ASSERT_EQ(fNode.WriteAttr("v", B_STRING_TYPE, 0, "abcdef", 6), 6);
    // Replaces "cd" at positions 2 and 3; "ef" behind the written range stays too.
    ASSERT_EQ(fNode.WriteAttr("v", B_STRING_TYPE, 2, "XY", 2), 2);
    EXPECT_EQ(SystemAttr(fPath, "v"), "abXYef");
    // The attribute doesn't exist yet, so the gap before offset 3 is filled with three zero bytes
    // and the value is four bytes long.
    ASSERT_EQ(fNode.WriteAttr("w", B_STRING_TYPE, 3, "Z", 1), 1);
    EXPECT_EQ(SystemAttr(fPath, "w"), std::string("\0\0\0Z", 4));
    // Offset 0 replaces the whole value.
    ASSERT_EQ(fNode.WriteAttr("v", B_STRING_TYPE, 0, "q", 1), 1);
    EXPECT_EQ(SystemAttr(fPath, "v"), "q");
}

TEST_F(NodeAttributeTest, MissingAndMalformedNames)
{
    attr_info info;
    char buffer[8];
    EXPECT_EQ(fNode.GetAttrInfo("META:none", &info), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fNode.ReadAttr("META:none", B_STRING_TYPE, 0, buffer, sizeof(buffer)), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fNode.RemoveAttr("META:none"), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(fNode.GetAttrInfo(nullptr, &info), B_BAD_VALUE);
    EXPECT_EQ(fNode.GetAttrInfo("", &info), B_BAD_VALUE);
    std::string tooLong(251, 'n');  // with "user." over the 255 bytes Linux allows
    EXPECT_EQ(fNode.WriteAttr(tooLong.c_str(), B_STRING_TYPE, 0, "x", 2), B_NAME_TOO_LONG);
    // 250 bytes and the five of "user." make exactly 255, the longest name that fits.
    std::string longest(250, 'n');
    EXPECT_EQ(fNode.WriteAttr(longest.c_str(), B_STRING_TYPE, 0, "x", 2), 2);
    EXPECT_EQ(fNode.WriteAttr("v", B_STRING_TYPE, -1, "x", 2), B_BAD_VALUE);

    // A node that was never set reports that state, whatever the attribute name.
    BNode unset;
    EXPECT_EQ(unset.GetAttrInfo("x", &info), B_NO_INIT);
    EXPECT_EQ(unset.WriteAttr("x", B_STRING_TYPE, 0, "x", 2), B_NO_INIT);
}

TEST_F(NodeAttributeTest, TooLargeValueIsRefusedClearly)
{
    std::string huge(70000, 'h');  // above the 64 KiB every Linux file system allows
    ssize_t written = fNode.WriteAttr("huge", B_STRING_TYPE, 0, huge.data(), huge.size());
    // Which code comes back depends on whether the size limit or the available space is hit first.
    EXPECT_TRUE(written == B_BUFFER_OVERFLOW || written == B_DEVICE_FULL) << written;
    EXPECT_EQ(SystemAttr(fPath, "huge"), "<missing>");
}

TEST_F(NodeAttributeTest, ListsUserAttributesWithoutPrefixAndRemoves)
{
    ASSERT_EQ(fNode.WriteAttr("META:name", B_STRING_TYPE, 0, "A B", 4), 4);
    ASSERT_EQ(fNode.WriteAttr("META:group", B_STRING_TYPE, 0, "", 1), 1);
    // Set from outside under its full name; the listing must give it as "other".
    ASSERT_EQ(setxattr(fPath.c_str(), "user.other", "1", 1, 0), 0);
    ASSERT_EQ(fNode.RewindAttrs(), B_OK);

    // A set, because the order in which a file system lists attributes isn't fixed.
    std::set<std::string> names;
    char name[B_ATTR_NAME_LENGTH];
    while (fNode.GetNextAttrName(name) == B_OK)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"META:name", "META:group", "other"}));
    EXPECT_EQ(fNode.GetNextAttrName(name), B_ENTRY_NOT_FOUND);

    ASSERT_EQ(fNode.RemoveAttr("META:group"), B_OK);
    EXPECT_EQ(SystemAttr(fPath, "META:group"), "<missing>");
    // The listing stands at its end after the first loop. Without the rewind the second loop would
    // find no names.
    fNode.RewindAttrs();
    names.clear();
    while (fNode.GetNextAttrName(name) == B_OK)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"META:name", "other"}));
}

TEST_F(NodeAttributeTest, FaultHookFailsWritesWithTheMappedCode)
{
    std::vector<std::string> seen;
    // The hook gets the file's path and the attribute name without its prefix. A nonzero errno
    // makes the write fail with that error, and 0 lets it go on to the file.
    platform::SetAttributeWriteFault([&](const char* path, const char* attr) {
        seen.push_back(std::string(path) + "|" + attr);
        if (strcmp(attr, "META:full") == 0)
            return ENOSPC;
        if (strcmp(attr, "META:nofs") == 0)
            return ENOTSUP;
        if (strcmp(attr, "META:big") == 0)
            return E2BIG;
        return 0;
    });
    EXPECT_EQ(fNode.WriteAttr("META:full", B_STRING_TYPE, 0, "x", 2), B_DEVICE_FULL);
    EXPECT_EQ(fNode.WriteAttr("META:nofs", B_STRING_TYPE, 0, "x", 2), B_ATTR_NOT_SUPPORTED);
    EXPECT_EQ(fNode.WriteAttr("META:big", B_STRING_TYPE, 0, "x", 2), B_BUFFER_OVERFLOW);
    EXPECT_EQ(fNode.WriteAttr("META:ok", B_STRING_TYPE, 0, "x", 2), 2);
    EXPECT_EQ(SystemAttr(fPath, "META:full"), "<missing>");
    EXPECT_EQ(SystemAttr(fPath, "META:ok"), std::string("x", 2));
    // One call for each write, the successful one included.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], fPath + "|META:full");

    platform::SetAttributeWriteFault({});
    // The same name that failed above now succeeds, so the refusal came from the hook alone.
    EXPECT_EQ(fNode.WriteAttr("META:full", B_STRING_TYPE, 0, "x", 2), 2);
}

TEST_F(NodeAttributeTest, SymlinkAndFifoTargetsAreNeverTouched)
{
    std::string link = fDir / "link";
    ASSERT_EQ(symlink(fPath.c_str(), link.c_str()), 0);
    std::string fifo = fDir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    // The entry stands for the link itself, and so does the node opened from it.
    BEntry linkEntry(link.c_str());
    BNode linkNode(&linkEntry);
    ASSERT_EQ(linkNode.InitCheck(), B_OK);
    EXPECT_TRUE(linkNode.IsSymLink());
    // Linux keeps user attributes on regular files and directories only. The next check shows that
    // the write didn't go through the link to the person file.
    EXPECT_EQ(linkNode.WriteAttr("META:name", B_STRING_TYPE, 0, "x", 2), B_PERMISSION_DENIED);
    EXPECT_EQ(SystemAttr(fPath, "META:name"), "<missing>");

    // Opening a FIFO as a node must not block waiting for a writer.
    BEntry fifoEntry(fifo.c_str());
    BNode fifoNode(&fifoEntry);
    ASSERT_EQ(fifoNode.InitCheck(), B_OK);
    EXPECT_EQ(fifoNode.WriteAttr("META:name", B_STRING_TYPE, 0, "x", 2), B_PERMISSION_DENIED);
    attr_info info;
    EXPECT_NE(fifoNode.GetAttrInfo("META:name", &info), B_OK);

    // A path follows the link to the file.
    BNode followed(link.c_str());
    ASSERT_EQ(followed.InitCheck(), B_OK);
    EXPECT_TRUE(followed.IsFile());
}

// Read by a path alone, a value is what the open node reads; a link is the
// node itself, which has no attributes, whether the path is absolute or
// relative.
TEST_F(NodeAttributeTest, TextReadByPathIsTheNodesAndALinkIsItself)
{
    // Five bytes: "Ann", a zero and "x". The text is therefore "Ann" while the stored size is 5.
    ASSERT_EQ(setxattr(fPath.c_str(), "user.META:name", "Ann\0x", 5, 0), 0);
    ASSERT_EQ(symlink("person", (fDir / "link").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The relative cases need this folder as the working directory, which belongs to the whole
    // process and is restored after the loop.
    ASSERT_EQ(chdir(fDir.Path().c_str()), 0);
    const struct {
        const char* label;
        std::string path;
        const char* name;
        status_t status;
    } cases[] = {
        {"the file", fPath, "META:name", B_OK},
        {"the file, relative", "person", "META:name", B_OK},
        {"the file, relative with a folder", "./person", "META:name", B_OK},
        {"no such attribute", fPath, "META:none", B_ENTRY_NOT_FOUND},
        {"a link", fDir / "link", "META:name", B_ENTRY_NOT_FOUND},
        {"a link, relative", "link", "META:name", B_ENTRY_NOT_FOUND},
        {"no such file", fDir / "none", "META:name", B_ENTRY_NOT_FOUND},
        {"no name", fPath, "", B_BAD_VALUE},
        {"no path", "", "META:name", B_BAD_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = "kept";
        size_t stored = 99;
        // The checks in the loop are non-fatal, so a failing case can't skip the return to the old
        // directory.
        EXPECT_EQ(BNode::ReadAttrText(c.path.c_str(), c.name, &text, &stored), c.status);
        EXPECT_EQ(text, c.status == B_OK ? "Ann" : "kept");
        EXPECT_EQ(stored, c.status == B_OK ? 5u : 99u);
    }
    ASSERT_EQ(chdir(cwd), 0);
    std::string text;
    EXPECT_EQ(BNode::ReadAttrText(fPath.c_str(), "META:name", nullptr), B_BAD_VALUE);
    EXPECT_EQ(BNode::ReadAttrText(nullptr, "META:name", &text), B_BAD_VALUE);
}

TEST_F(NodeAttributeTest, VanishedFileKeepsItsOpenNodeAndFailsToReopen)
{
    BEntry entry(fPath.c_str());
    entry_ref ref;
    // Taken while the file still exists; the ref names it by folder and leaf, not by its inode.
    ASSERT_EQ(entry.GetRef(&ref), B_OK);
    ASSERT_EQ(unlink(fPath.c_str()), 0);
    // The open node still works on the unlinked inode.
    EXPECT_EQ(fNode.WriteAttr("META:name", B_STRING_TYPE, 0, "x", 2), 2);
    BNode again(&ref);
    EXPECT_EQ(again.InitCheck(), B_ENTRY_NOT_FOUND);
    // The write reports why opening failed, unlike a node that was never set, which gives
    // B_NO_INIT.
    EXPECT_EQ(again.WriteAttr("META:name", B_STRING_TYPE, 0, "x", 2), B_ENTRY_NOT_FOUND);
}

}  // namespace
