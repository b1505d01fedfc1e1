/*
 * Feeds hand-built argument vectors to MakeLaunchRequest and checks how it sorts them. A word that
 * names a file becomes an absolute path in request.files, a word that names nothing goes to the
 * caller's missing list, and the rest goes unchanged to request.arguments. The first test then
 * takes one request through MakeArgvMessage and MakeRefsMessage, which carry the arguments and the
 * files separately. Relative names depend on the process's working directory, so both tests change
 * into their own folder first and return to "/" at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "TestHome.h"
#include "app/Launch.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/storage/Path.h"

using namespace rw;

TEST(LaunchRequestTest, FilesAreOpenedAndEverythingElseIsAnArgument)
{
    const std::string dir = rw_test_home() + "/launch";
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/Ann Lee").put('\0');
    // A file of this name really exists, yet "META:odd" is expected among the arguments below: the
    // META: form wins over a file of the same name.
    std::ofstream(dir + "/META:odd").put('\0');
    ASSERT_EQ(chdir(dir.c_str()), 0);

    // The same file is passed by relative and by absolute name. Both end up as the same path and
    // both are kept, so duplicates are not merged.
    const std::string absolute = dir + "/Ann Lee";
    const char* argv[] = {"rosterweaver", "META:firstname Ann", "Ann Lee", absolute.c_str(),
                          "missing-file", "META:odd", "", nullptr};
    std::vector<std::string> missing;
    // The count 7 includes the program name and the empty string, but not the closing nullptr.
    platform::LaunchRequest request = MakeLaunchRequest(7, argv, &missing);
    EXPECT_EQ(request.workingDirectory, dir);
    EXPECT_EQ(request.files, (std::vector<std::string>{absolute, absolute}));
    EXPECT_EQ(request.arguments, (std::vector<std::string>{"META:firstname Ann", "META:odd", ""}));
    EXPECT_EQ(missing, std::vector<std::string>{"missing-file"});

    BMessage argvMessage;
    ASSERT_TRUE(MakeArgvMessage(request, "/usr/bin/rosterweaver", &argvMessage));
    EXPECT_EQ(argvMessage.what, uint32(B_ARGV_RECEIVED));
    // The program path plus the three arguments make 4; the two files and the missing name are not
    // counted.
    EXPECT_EQ(argvMessage.GetInt32("argc", 0), 4);
    EXPECT_STREQ(argvMessage.GetString("argv", 0, ""), "/usr/bin/rosterweaver");
    EXPECT_STREQ(argvMessage.GetString("argv", 1, ""), "META:firstname Ann");

    BMessage refs;
    ASSERT_TRUE(MakeRefsMessage(request, &refs));
    entry_ref ref;
    ASSERT_EQ(refs.FindRef("refs", 0, &ref), B_OK);
    EXPECT_STREQ(ref.name, "Ann Lee");
    BPath path(&ref);
    EXPECT_EQ(std::string(path.Path()), absolute);

    // With a count of 1 only the program name is read, although argv holds more. The request is
    // then empty, and both builders return false instead of making an empty message. The missing
    // list may be left out.
    platform::LaunchRequest nothing = MakeLaunchRequest(1, argv);
    EXPECT_FALSE(MakeArgvMessage(nothing, "x", &argvMessage));
    EXPECT_FALSE(MakeRefsMessage(nothing, &refs));
    ASSERT_EQ(chdir("/"), 0);
}

// Each argument on its own: where it goes, and whether it is reported as
// naming nothing (as given, not made absolute).
TEST(LaunchRequestTest, PathsThatNameNothingAreReportedAsGiven)
{
    const std::string dir = rw_test_home() + "/launch-paths";
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/folder").c_str(), 0755);
    std::ofstream(dir + "/Bo Ray").put('\0');
    // The link's target is never created, so "dangling" counts as a file only if the link itself
    // is looked at and not what it points to.
    ASSERT_EQ(symlink((dir + "/gone").c_str(), (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    enum Where { kFile, kArgument, kMissing };
    struct Case {
        std::string argument;
        Where where;
    } cases[] = {
        {"Bo Ray", kFile},
        {"dangling", kFile},  // a link names something; opening it is the window's affair
        {"nobody", kMissing},
        {dir + "/nobody", kMissing},
        {"../launch-paths/nobody", kMissing},
        {"Bo Ray/inside", kMissing},  // below a file
        {"no/such/folder/file", kMissing},
        {"folder", kArgument},  // folders are no person files: skipped as today
        {"META:firstname Ann", kArgument},
        {"META:nothing-by-this-name", kArgument},
        {"META:", kArgument},
        {"", kArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const char* argv[] = {"rosterweaver", c.argument.c_str(), nullptr};
        std::vector<std::string> missing;
        platform::LaunchRequest request = MakeLaunchRequest(2, argv, &missing);
        // Taken together, the three checks pin each word to exactly one destination: the expected
        // one holds it once and the other two stay empty.
        EXPECT_EQ(request.files.size(), c.where == kFile ? 1u : 0u);
        EXPECT_EQ(request.arguments, c.where == kArgument ? std::vector<std::string>{c.argument}
                                                          : std::vector<std::string>{});
        EXPECT_EQ(missing, c.where == kMissing ? std::vector<std::string>{c.argument} : std::vector<std::string>{});
    }

    // Several at once keep their order; values around them still arrive.
    const char* argv[] = {"rosterweaver", "first-gone", "META:city Oslo", "Bo Ray", "second-gone", nullptr};
    std::vector<std::string> missing;
    platform::LaunchRequest request = MakeLaunchRequest(5, argv, &missing);
    EXPECT_EQ(missing, (std::vector<std::string>{"first-gone", "second-gone"}));
    EXPECT_EQ(request.arguments, std::vector<std::string>{"META:city Oslo"});
    EXPECT_EQ(request.files, std::vector<std::string>{dir + "/Bo Ray"});
    ASSERT_EQ(chdir("/"), 0);
}
