// The person editor as a document: the file format it reads and writes, the
// naming of the file after the person, the launch arguments, and TPeopleView
// on a headless window.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "TestHome.h"
#include "app/PersonSchema.h"
#include "editor/PersonFile.h"
#include "editor/PersonLaunch.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of the test home per test.
class PersonDir {
public:
    PersonDir()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fPath = rw_test_home() + "/people-" + info->test_suite_name() + "-" + info->name();
        fs::remove_all(fPath);
        fs::create_directories(fPath);
    }
    ~PersonDir() { fs::remove_all(fPath); }
    std::string File(const std::string& name, bool create = true) const
    {
        std::string path = fPath + "/" + name;
        if (create)
            std::ofstream(path).flush();
        return path;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fPath))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// What another program sees of a file's attributes.
bool GetX(const std::string& path, const char* attr, std::string* value)
{
    std::string name = std::string("user.") + attr;
    ssize_t size = getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0)
        return false;
    value->assign(size_t(size), '\0');
    return getxattr(path.c_str(), name.c_str(), value->data(), value->size()) == size;
}

void SetX(const std::string& path, const char* attr, const std::string& bytes)
{
    std::string name = std::string("user.") + attr;
    ASSERT_EQ(setxattr(path.c_str(), name.c_str(), bytes.data(), bytes.size(), 0), 0) << attr;
}

std::vector<std::string> ListX(const std::string& path)
{
    std::vector<std::string> names;
    char buffer[16384];
    ssize_t size = listxattr(path.c_str(), buffer, sizeof(buffer));
    for (ssize_t at = 0; at < size;) {
        names.emplace_back(buffer + at);
        at += ssize_t(names.back().size()) + 1;
    }
    return names;
}

// Removes the attribute write fault when the test ends, however it ends.
struct FaultGuard {
    ~FaultGuard() { platform::SetAttributeWriteFault({}); }
};

}  // namespace

TEST(PersonFileTest, ReadsValuesAsAnotherProgramWroteThem)
{
    PersonDir dir;
    std::string path = dir.File("p");
    struct Case {
        const char* attr;
        std::string stored;
        std::string expected;
    } cases[] = {
        {"META:a", std::string("Ann\0", 4), "Ann"},               // the usual form
        {"META:b", "Lee", "Lee"},                                  // no terminating zero
        {"META:c", std::string("\0", 1), ""},                      // stored empty field
        {"META:d", "", ""},                                        // zero bytes
        {"META:e", std::string("ab\0cd", 5), "ab"},                // ends at the first zero
        {"META:f", "\xff\xfe bad utf-8", "\xff\xfe bad utf-8"},    // bytes kept as they are
    };
    for (const Case& c : cases)
        SetX(path, c.attr, c.stored);
    BNode node(path.c_str());
    for (const Case& c : cases) {
        std::string text = "stale";
        EXPECT_TRUE(ReadPersonText(&node, c.attr, &text)) << c.attr;
        EXPECT_EQ(text, c.expected) << c.attr;
    }
    std::string text = "stale";
    EXPECT_FALSE(ReadPersonText(&node, "META:absent", &text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(ReadPersonText(nullptr, "META:a", &text));
    BNode unset;
    EXPECT_FALSE(ReadPersonText(&unset, "META:a", &text));
}

TEST(PersonFileTest, WritesAllFortyOneAttributesInOrder)
{
    PersonDir dir;
    std::string path = dir.File("p");
    std::vector<std::string> order;
    std::mutex orderLock;
    FaultGuard guard;
    platform::SetAttributeWriteFault([&](const char*, const char* attr) {
        std::lock_guard<std::mutex> g(orderLock);
        order.emplace_back(attr);
        return 0;
    });

    const char* values[F_END] = {};
    values[F_FIRSTNAME] = "Ann";
    values[F_LASTNAME] = "Lee";
    values[F_IYAHOO] = "annlee";
    values[F_WEMAIL] = "ann@work.example";
    BFile file(path.c_str(), B_READ_WRITE);
    PersonWriteResult result = WritePerson(&file, values);
    EXPECT_TRUE(result.Complete());
    EXPECT_TRUE(result.fullNameWritten);
    for (int i = 0; i < F_END; i++)
        EXPECT_TRUE(result.fieldWritten[i]) << i;
    platform::SetAttributeWriteFault({});

    // The order: the two names, the full name, the group, then the rest
    // with the messengers as Jabber, MSN, Yahoo.
    ASSERT_EQ(order.size(), 41u);
    EXPECT_EQ(order[0], "META:firstname");
    EXPECT_EQ(order[1], "META:lastname");
    EXPECT_EQ(order[2], "META:name");
    EXPECT_EQ(order[3], "META:group");
    EXPECT_EQ(order[4], "META:title");
    EXPECT_EQ(order[36], "META:jabber");
    EXPECT_EQ(order[37], "META:msn");
    EXPECT_EQ(order[38], "META:yahoo");
    EXPECT_EQ(order[39], "META:url3");
    EXPECT_EQ(order[40], "META:notes");

    // What another program sees: every field, empty ones as one zero byte,
    // the full name, and nothing else.
    std::vector<std::string> names = ListX(path);
    EXPECT_EQ(names.size(), 41u);
    for (int i = 0; i < F_END; i++) {
        std::string value;
        ASSERT_TRUE(GetX(path, kPersonFields[i].attribute, &value)) << kPersonFields[i].attribute;
        std::string expected = values[i] ? values[i] : "";
        EXPECT_EQ(value, expected + std::string("\0", 1)) << kPersonFields[i].attribute;
    }
    std::string value;
    ASSERT_TRUE(GetX(path, "META:name", &value));
    EXPECT_EQ(value, std::string("Ann Lee\0", 8));
    ASSERT_TRUE(GetX(path, "META:email2", &value));
    EXPECT_EQ(value, std::string("ann@work.example\0", 17));
    ASSERT_TRUE(GetX(path, "META:yahoo", &value));
    EXPECT_EQ(value, std::string("annlee\0", 7));
}

TEST(PersonFileTest, FullNameIsBuiltWhateverTheNames)
{
    struct Case {
        const char* first;
        const char* last;
        std::string expected;
    } cases[] = {
        {"Ann", "Lee", "Ann Lee"},
        {"", "", " "},
        {"Ann", "", "Ann "},
        {"", "Lee", " Lee"},
        {nullptr, nullptr, " "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonFullName(c.first, c.last), c.expected);
    std::string longName(255, 'x');
    EXPECT_EQ(PersonFullName(longName.c_str(), longName.c_str()).size(), 511u);
}

TEST(PersonFileTest, AFailedWriteIsReportedAndTheOthersStillWritten)
{
    PersonDir dir;
    std::string path = dir.File("p");
    FaultGuard guard;
    platform::SetAttributeWriteFault([](const char*, const char* attr) {
        return strcmp(attr, "META:city") == 0 || strcmp(attr, "META:notes") == 0 ? ENOSPC : 0;
    });
    const char* values[F_END] = {};
    values[F_HCITY] = "Springfield";
    BFile file(path.c_str(), B_READ_WRITE);
    PersonWriteResult result = WritePerson(&file, values);
    EXPECT_FALSE(result.Complete());
    EXPECT_EQ(result.firstError, B_DEVICE_FULL);
    EXPECT_STREQ(result.firstFailed, "META:city");
    EXPECT_FALSE(result.fieldWritten[F_HCITY]);
    EXPECT_FALSE(result.fieldWritten[F_NOTES]);
    EXPECT_TRUE(result.fieldWritten[F_HSTATE]);
    EXPECT_TRUE(result.fullNameWritten);
    EXPECT_EQ(ListX(path).size(), 39u);

    // No node at all: nothing is written, and the result says so.
    PersonWriteResult none = WritePerson(nullptr, values);
    EXPECT_EQ(none.firstError, B_NO_INIT);
    EXPECT_FALSE(none.fullNameWritten);
}

TEST(PersonFileTest, RenameTakesTheFirstFreeNumberedName)
{
    PersonDir dir;
    struct Case {
        std::vector<std::string> existing;  // the first is the file renamed
        const char* name;
        status_t status;
        std::vector<std::string> after;
    } cases[] = {
        // Already named after the person: no rename at all.
        {{"Ann Lee"}, "Ann Lee", B_OK, {"Ann Lee"}},
        {{"Untitled"}, "Ann Lee", B_OK, {"Ann Lee"}},
        {{"Untitled", "Ann Lee"}, "Ann Lee", B_OK, {"Ann Lee", "Ann Lee 2"}},
        {{"Untitled", "Ann Lee", "Ann Lee 2"}, "Ann Lee", B_OK, {"Ann Lee", "Ann Lee 2", "Ann Lee 3"}},
        // A file that got a number keeps it while the plain name is taken.
        {{"Ann Lee 2", "Ann Lee"}, "Ann Lee", B_OK, {"Ann Lee", "Ann Lee 2"}},
        // Empty names: the name is one space, then two spaces and a number.
        {{"Untitled", " "}, " ", B_OK, {" ", "  2"}},
        {{"Untitled", "Ann "}, "Ann ", B_OK, {"Ann ", "Ann  2"}},
        // Names the file system refuses end the attempt; the name stays.
        {{"Untitled"}, "AC/DC Fan", B_BAD_VALUE, {"Untitled"}},
        {{"Untitled"}, nullptr, B_NAME_TOO_LONG, {"Untitled"}},
    };
    std::string longName(300, 'n');
    for (Case& c : cases) {
        if (!c.name)
            c.name = longName.c_str();
        for (const std::string& name : dir.Names())
            fs::remove(dir.Path() + "/" + name);
        for (const std::string& name : c.existing)
            dir.File(name);
        BEntry entry((dir.Path() + "/" + c.existing[0]).c_str());
        std::string taken;
        EXPECT_EQ(RenameAfterPerson(&entry, c.name, &taken), c.status) << c.name;
        EXPECT_EQ(dir.Names(), c.after) << c.name;
        if (c.status == B_OK) {
            EXPECT_EQ(taken, entry.Name());
        }
    }
}

TEST(PersonLaunchTest, MailAddressCannotAddHeaderFields)
{
    struct Case {
        const char* address;
        const char* argument;
    } cases[] = {
        {"ann@example.org", "mailto:ann@example.org"},
        {"", "mailto:"},
        {"Ann Lee <ann@example.org>", "mailto:Ann Lee <ann@example.org>"},
        {"ann@example.org?subject=hi&body=x", "mailto:ann@example.org%3Fsubject=hi%26body=x"},
        {"a@b.c?cc=boss@b.c", "mailto:a@b.c%3Fcc=boss@b.c"},
        {"100%@b.c", "mailto:100%25@b.c"},
        {"a@b.c#frag", "mailto:a@b.c%23frag"},
        {"a@b.c\r\nBcc: x@y.z", "mailto:a@b.c%0D%0ABcc: x@y.z"},
        {"a\tb\x7f", "mailto:a%09b%7F"},
        {"j\xc3\xb6rg@b.c", "mailto:j\xc3\xb6rg@b.c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailtoArgument(c.address), c.argument) << c.address;
}

TEST(PersonLaunchTest, OnlyWebAddressesAreOpened)
{
    struct Case {
        const char* text;
        const char* url;  // null: not opened
    } cases[] = {
        {"http://example.org/x", "http://example.org/x"},
        {"https://example.org", "https://example.org"},
        {"HTTPS://Example.org", "HTTPS://Example.org"},
        {"example.org/page?a=1", "http://example.org/page?a=1"},
        {"www.example.org", "http://www.example.org"},
        {"localhost:8080", "http://localhost:8080"},
        {"example.org:8080/x", "http://example.org:8080/x"},
        {"example.org/a b\n", "http://example.org/a%20b%0A"},
        {"", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:ann@example.org", nullptr},
        {"ftp://example.org", nullptr},
        {"http:example.org", nullptr},
        {"https://", nullptr},
    };
    for (const Case& c : cases) {
        std::string url = "stale";
        EXPECT_EQ(BrowserArgument(c.text, &url), c.url != nullptr) << c.text;
        if (c.url) {
            EXPECT_EQ(url, c.url) << c.text;
        }
    }
}
