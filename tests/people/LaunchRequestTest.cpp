#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "TestHome.h"
#include "app/Launch.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/storage/Path.h"

TEST(LaunchRequestTest, FilesAreOpenedAndEverythingElseIsAnArgument)
{
    const std::string dir = rw_test_home() + "/launch";
    mkdir(dir.c_str(), 0755);
    std::ofstream(dir + "/Ann Lee").put('\0');
    std::ofstream(dir + "/META:odd").put('\0');
    ASSERT_EQ(chdir(dir.c_str()), 0);

    const std::string absolute = dir + "/Ann Lee";
    const char* argv[] = {"rosterweaver", "META:firstname Ann", "Ann Lee", absolute.c_str(),
                          "missing-file", "META:odd", "", nullptr};
    platform::LaunchRequest request = MakeLaunchRequest(7, argv);
    EXPECT_EQ(request.workingDirectory, dir);
    EXPECT_EQ(request.files, (std::vector<std::string>{absolute, absolute}));
    EXPECT_EQ(request.arguments, (std::vector<std::string>{"META:firstname Ann", "missing-file", "META:odd", ""}));

    BMessage argvMessage;
    ASSERT_TRUE(MakeArgvMessage(request, "/usr/bin/rosterweaver", &argvMessage));
    EXPECT_EQ(argvMessage.what, uint32(B_ARGV_RECEIVED));
    EXPECT_EQ(argvMessage.GetInt32("argc", 0), 5);
    EXPECT_STREQ(argvMessage.GetString("argv", 0, ""), "/usr/bin/rosterweaver");
    EXPECT_STREQ(argvMessage.GetString("argv", 1, ""), "META:firstname Ann");

    BMessage refs;
    ASSERT_TRUE(MakeRefsMessage(request, &refs));
    entry_ref ref;
    ASSERT_EQ(refs.FindRef("refs", 0, &ref), B_OK);
    EXPECT_STREQ(ref.name, "Ann Lee");
    BPath path(&ref);
    EXPECT_EQ(std::string(path.Path()), absolute);

    platform::LaunchRequest nothing = MakeLaunchRequest(1, argv);
    EXPECT_FALSE(MakeArgvMessage(nothing, "x", &argvMessage));
    EXPECT_FALSE(MakeRefsMessage(nothing, &refs));
    ASSERT_EQ(chdir("/"), 0);
}
