// Values read ahead are served only while they are the file's current
// values: a change, a replacement or a new attribute right after the
// read-ahead is read fresh from the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TestHome.h"
#include "platform/storage/AttrCache.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/File.h"
#include "platform/volume/ReadAhead.h"

namespace {

using platform::AttrCache;
using platform::ReadAhead;

class ReadAheadTest : public ::testing::Test {
public:
    void SetUp() override
    {
        AttrCache::Clear();
        fDir = rw_test_home() + "/readahead-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(fDir);
        struct stat st {};
        ASSERT_EQ(stat(fDir.c_str(), &st), 0);
        platform::RegisterDirectory(st.st_dev, st.st_ino, fDir);
        fRef = entry_ref(st.st_dev, st.st_ino, "person");
        std::ofstream(Path()) << "";
        Set("META:name", "Ann");
    }
    void TearDown() override
    {
        AttrCache::SetTrustMargin(2500000);
        AttrCache::Clear();
        std::error_code ec;
        std::filesystem::remove_all(fDir, ec);
    }
    std::string Path() const { return fDir + "/person"; }
    void Set(const char* name, const std::string& value)
    {
        std::string full = std::string("user.") + name;
        ASSERT_EQ(setxattr(Path().c_str(), full.c_str(), value.c_str(), value.size() + 1, 0), 0);
    }
    // What a consumer opening the file by ref reads; "<error>" when it fails.
    std::string Read(const char* name)
    {
        BFile file(&fRef, B_READ_ONLY);
        char buffer[64];
        ssize_t got = file.ReadAttr(name, B_STRING_TYPE, 0, buffer, sizeof(buffer));
        return got < 0 ? "<error>" : std::string(buffer, got > 0 ? size_t(got - 1) : 0);
    }
    // Reads the file ahead until a consumer is served from it (the file must
    // first be older than the trust margin); false after 5 s.
    bool ReadAheadUntilServed(const char* name)
    {
        for (int i = 0; i < 500; i++) {
            ReadAhead::ReadFile(fRef.device, fRef.directory, fRef.name);
            uint64 before = AttrCache::Hits();
            Read(name);
            if (AttrCache::Hits() > before)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string fDir;
    entry_ref fRef;
};

TEST_F(ReadAheadTest, RecentlyChangedFileIsNotKept)
{
    // The default margin is far longer than this test lasts.
    uint64 before = AttrCache::Hits();
    ReadAhead::ReadFile(fRef.device, fRef.directory, fRef.name);
    EXPECT_EQ(Read("META:name"), "Ann");
    EXPECT_EQ(AttrCache::Hits(), before);
}

TEST_F(ReadAheadTest, ServedWhileCurrentFreshAfterEachKindOfChange)
{
    AttrCache::SetTrustMargin(50000);
    struct Case {
        const char* label;
        const char* name;
        std::string expected;
        void (*change)(ReadAheadTest*);
    } cases[] = {
        {"value rewritten", "META:name", "Bob", [](ReadAheadTest* t) { t->Set("META:name", "Bob"); }},
        {"attribute added", "META:nickname", "bo", [](ReadAheadTest* t) { t->Set("META:nickname", "bo"); }},
        {"attribute removed", "META:name", "<error>",
         [](ReadAheadTest* t) { removexattr(t->Path().c_str(), "user.META:name"); }},
        {"file replaced", "META:name", "Cy",
         [](ReadAheadTest* t) {
             std::string other = t->Path() + ".new";
             std::ofstream(other) << "";
             setxattr(other.c_str(), "user.META:name", "Cy", 3, 0);
             rename(other.c_str(), t->Path().c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Set("META:name", "Ann");
        removexattr(Path().c_str(), "user.META:nickname");
        ASSERT_TRUE(ReadAheadUntilServed(c.name));
        // Served from what was read ahead, and right: Ann, or no nickname.
        EXPECT_EQ(Read("META:name"), "Ann");
        EXPECT_EQ(Read("META:nickname"), "<error>");
        c.change(this);
        EXPECT_EQ(Read(c.name), c.expected);
    }
}

TEST_F(ReadAheadTest, WriteThroughTheNodeIsSeenByItsNextRead)
{
    AttrCache::SetTrustMargin(50000);
    ASSERT_TRUE(ReadAheadUntilServed("META:name"));
    BFile file(&fRef, B_READ_WRITE);
    ASSERT_EQ(file.WriteAttr("META:name", B_STRING_TYPE, 0, "Dee", 4), 4);
    char buffer[8];
    EXPECT_EQ(file.ReadAttr("META:name", B_STRING_TYPE, 0, buffer, sizeof(buffer)), 4);
    EXPECT_STREQ(buffer, "Dee");
    attr_info info;
    ASSERT_EQ(file.GetAttrInfo("META:name", &info), B_OK);
    EXPECT_EQ(info.size, 4);
}

TEST_F(ReadAheadTest, NothingButRegularFilesIsOpened)
{
    ASSERT_EQ(mkfifo((fDir + "/fifo").c_str(), 0644), 0);
    // Must return at once rather than block in the open.
    ReadAhead::ReadFile(fRef.device, fRef.directory, "fifo");
    ReadAhead::ReadFile(fRef.device, fRef.directory, "../person");
    ReadAhead::ReadFile(fRef.device, ino_t(1) << 40, "person");
    SUCCEED();
}

}  // namespace
