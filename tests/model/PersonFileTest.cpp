// The person file format as the model reads and writes it, and the naming of
// the file after the person, checked against what another program sees.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FaultGuard.h"
#include "PersonDir.h"
#include "TestAttributes.h"
#include "model/PersonFile.h"
#include "model/PersonSchema.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"

using namespace rw;

namespace fs = std::filesystem;
using rwtest::FaultGuard;
using rwtest::GetX;
using rwtest::ListX;
using rwtest::PersonDir;
using rwtest::SetX;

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
