/*
 * Real extended attributes are put on files in the test home with setxattr and read back through
 * AttrReader. Its calls take names without the "user." prefix and return 0 or an errno value, with
 * the result in an out parameter. Reading, listing and trimming to text are checked apart, and
 * then reading against a second thread that keeps changing the value's size.
 */
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include "TestHome.h"
#include "platform/volume/AttrReader.h"

using platform::AttrReader;

namespace {

// Opening the stream creates the file or empties an old one. Emptying does not remove extended
// attributes, so each test has its own leaf and unlinks it at the end.
std::string MakeFile(const char* leaf)
{
    std::string path = rw_test_home() + "/" + leaf;
    std::ofstream(path).flush();
    return path;
}

// Values around the first buffer's size, and up to what ext4 keeps, read
// back byte for byte.
TEST(AttrReader, ReadsValuesOfEverySize)
{
    std::string path = MakeFile("sizes");
    for (size_t size : {size_t(0), size_t(1), size_t(511), size_t(512), size_t(513), size_t(4000)}) {
        std::string value(size, '\0');
        // 7 is odd, so the bytes run through all 256 values before repeating, and a lost or
        // shifted byte shows. Byte 73 is 73 * 7 + 1 = 512, stored as zero: a read that stopped at
        // a zero would fail here.
        for (size_t i = 0; i < size; i++)
            value[i] = char(i * 7 + 1);
        ASSERT_EQ(setxattr(path.c_str(), "user.v", value.data(), value.size(), 0), 0) << size;
        std::string read;
        ASSERT_EQ(AttrReader::Read(path.c_str(), "v", read), 0) << size;
        EXPECT_EQ(read, value) << size;
    }
    std::string read;
    EXPECT_EQ(AttrReader::Read(path.c_str(), "missing", read), ENODATA);
    EXPECT_EQ(AttrReader::Read((rw_test_home() + "/nothing-here").c_str(), "v", read), ENOENT);
    unlink(path.c_str());
}

TEST(AttrReader, TextEndsAtFirstZeroOrSize)
{
    struct Case {
        std::string raw, text;
    } cases[] = {
        {std::string("Work\0", 5), "Work"},
        {"Work", "Work"},
        {std::string("a\0b\0", 4), "a"},
        {std::string("\0", 1), ""},
        {"", ""},
        {"\xff\xfe", "\xff\xfe"},
    };
    // A copy, because TrimToText shortens the string in place.
    for (Case c : cases) {
        AttrReader::TrimToText(c.raw);
        EXPECT_EQ(c.raw, c.text);
    }
}

TEST(AttrReader, ListsOnlyUserAttributes)
{
    std::string path = MakeFile("list");
    ASSERT_EQ(setxattr(path.c_str(), "user.META:group", "x", 2, 0), 0);
    ASSERT_EQ(setxattr(path.c_str(), "user.META:name", "y", 2, 0), 0);
    std::vector<std::string> names;
    ASSERT_EQ(AttrReader::List(path.c_str(), names), 0);
    // The system promises no order for the names, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"META:group", "META:name"}));
    unlink(path.c_str());
}

// Another writer changes the value's size while we read: every read gives
// one of the values written, whole.
TEST(AttrReader, ConcurrentWriterNeverYieldsATornValue)
{
    std::string path = MakeFile("race");
    const std::string small(10, 's'), large(3000, 'L');
    // Set before the writer starts, so that even the first read finds the attribute and ENODATA
    // never comes up.
    ASSERT_EQ(setxattr(path.c_str(), "user.v", small.data(), small.size(), 0), 0);
    std::atomic<bool> stop{false};
    std::thread writer([&]() {
        for (int i = 0; !stop; i++) {
            const std::string& v = i % 2 ? large : small;
            setxattr(path.c_str(), "user.v", v.data(), v.size(), 0);
        }
    });
    // Only EXPECT is used while the writer runs: an ASSERT would return with the thread still
    // joinable, and its destructor would end the whole program.
    for (int i = 0; i < 3000; i++) {
        std::string read;
        int error = AttrReader::Read(path.c_str(), "v", read);
        if (error != 0) {
            EXPECT_EQ(error, ERANGE);  // lost the race every time: reported, not torn
            continue;
        }
        EXPECT_TRUE(read == small || read == large) << read.size();
    }
    stop = true;
    writer.join();
    unlink(path.c_str());
}

}  // namespace
