/*
 * Checks three things built on each other's ground: the text handling of BPath, the user and
 * settings directories from find_directory, and the file type that BNodeInfo keeps in an
 * attribute. Most path cases are pure text, while normalizing and creating directories work on
 * real folders below the test home. The directory tests change XDG_CONFIG_HOME for the whole
 * process and rely on EnvOverride to put it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "StorageTestDir.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Node.h"
#include "platform/storage/NodeInfo.h"
#include "platform/storage/Path.h"

namespace {

TEST(PathTest, CleansUpAndSplits)
{
    // The cleaning works on text alone: in "/a/./b/../c" the dot goes and ".." takes "b" with it,
    // leaving "/a/c". At the root ".." has nothing to remove, and the root's leaf is empty.
    struct Case {
        const char* path;
        const char* leaf;
        const char* expected;
        const char* expectedLeaf;
    } cases[] = {
        {"/a/b", nullptr, "/a/b", "b"},
        {"/a//b/", nullptr, "/a/b", "b"},
        {"/a/./b/../c", nullptr, "/a/c", "c"},
        {"/a", "b/c", "/a/b/c", "c"},
        {"/", nullptr, "/", ""},
        {"/..", nullptr, "/", ""},
        {"/a", "", "/a", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BPath path(c.path, c.leaf);
        ASSERT_EQ(path.InitCheck(), B_OK);
        EXPECT_STREQ(path.Path(), c.expected);
        EXPECT_STREQ(path.Leaf(), c.expectedLeaf);
    }
    EXPECT_EQ(BPath("").InitCheck(), B_BAD_VALUE);
    // A leaf has to be relative; an absolute one is refused, not joined.
    EXPECT_EQ(BPath("/a", "/b").InitCheck(), B_BAD_VALUE);
    BPath none;
    EXPECT_EQ(none.Path(), nullptr);
    EXPECT_EQ(none.InitCheck(), B_NO_INIT);
}

TEST(PathTest, ParentAppendAndNormalize)
{
    BPath path("/a/b/c");
    BPath parent;
    ASSERT_EQ(path.GetParent(&parent), B_OK);
    EXPECT_STREQ(parent.Path(), "/a/b");
    // The root has no parent, which is reported as not found.
    EXPECT_EQ(BPath("/").GetParent(&parent), B_ENTRY_NOT_FOUND);
    ASSERT_EQ(path.Append("d/e"), B_OK);
    EXPECT_STREQ(path.Path(), "/a/b/c/d/e");
    EXPECT_EQ(path.Append("/abs"), B_BAD_VALUE);

    StorageTestDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    ASSERT_EQ(symlink("real", (dir / "alias").c_str()), 0);
    // The third argument asks for links to be resolved. "leaf" itself doesn't exist, so only the
    // folder above it has to.
    BPath normalized((dir / "alias/leaf").c_str(), nullptr, true);
    ASSERT_EQ(normalized.InitCheck(), B_OK);
    // Holds as long as the path of the test folder has no links of its own, since those would be
    // resolved too.
    EXPECT_EQ(std::string(normalized.Path()), dir / "real/leaf");
    EXPECT_EQ(BPath((dir / "none/leaf").c_str(), nullptr, true).InitCheck(), B_ENTRY_NOT_FOUND);
    // Without normalizing, the link stays in the text.
    EXPECT_EQ(std::string(BPath((dir / "alias/leaf").c_str()).Path()), dir / "alias/leaf");
}

// Sets an environment variable for one scope and restores it afterwards.
class EnvOverride {
public:
    // A null value unsets the variable. The old value is copied because the pointer from getenv
    // may not survive the setenv call.
    EnvOverride(const char* name, const char* value) : fName(name)
    {
        if (const char* old = getenv(name))
            fOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride()
    {
        if (fOld)
            setenv(fName, fOld->c_str(), 1);
        else
            unsetenv(fName);
    }

private:
    // Kept as a pointer, so the name must outlive the object; the string literals used here do.
    const char* fName;
    // Empty optional means the variable was not set, which differs from being set to "".
    std::optional<std::string> fOld;
};

TEST(FindDirectoryTest, UserAndSettingsDirectories)
{
    const std::string home = rw_test_home();
    // The home case sets XDG_CONFIG_HOME as well, to show that it affects the settings directory
    // and not the home.
    struct Case {
        const char* label;
        directory_which which;
        const char* xdgConfig;  // XDG_CONFIG_HOME during the case
        std::string expected;
    } cases[] = {
        {"home", B_USER_DIRECTORY, "/x", home},
        {"settings from XDG", B_USER_SETTINGS_DIRECTORY, "/x/conf", "/x/conf"},
        {"settings default", B_USER_SETTINGS_DIRECTORY, nullptr, home + "/.config"},
        {"empty XDG is ignored", B_USER_SETTINGS_DIRECTORY, "", home + "/.config"},
        {"relative XDG is ignored", B_USER_SETTINGS_DIRECTORY, "conf", home + "/.config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew in each round, so its destructor restores the variable before the next case
        // sets it.
        EnvOverride xdg("XDG_CONFIG_HOME", c.xdgConfig);
        BPath path;
        ASSERT_EQ(find_directory(c.which, &path), B_OK);
        EXPECT_EQ(std::string(path.Path()), c.expected);
    }
    BPath path;
    // A value outside the known constants must be refused, not mapped to some directory.
    EXPECT_EQ(find_directory(directory_which(1), &path), B_BAD_VALUE);
    EXPECT_EQ(find_directory(B_USER_DIRECTORY, nullptr), B_BAD_VALUE);
}

TEST(FindDirectoryTest, CreatesMissingDirectoriesPrivately)
{
    StorageTestDir dir;
    // "deep" is missing too, so creating the target takes two levels.
    const std::string target = dir / "deep/config";
    EnvOverride xdg("XDG_CONFIG_HOME", target.c_str());
    BPath path;
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, false), B_OK);
    EXPECT_NE(access(target.c_str(), F_OK), 0);  // asked not to create
    ASSERT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_OK);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits; what remains must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    WriteText(dir / "plainfile", "");
    // Nested on the same variable. The destructors run in reverse order, so this one restores the
    // target path and the outer one then restores the original value.
    EnvOverride blocked("XDG_CONFIG_HOME", (dir / "plainfile/config").c_str());
    // A regular file stands where a parent folder is needed, so nothing can be created below it.
    EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path, true), B_NOT_A_DIRECTORY);
}

TEST(NodeInfoTest, TypeIsTheFreedesktopAttribute)
{
    StorageTestDir dir;
    WriteText(dir / "p", "");
    BNode node((dir / "p").c_str());
    BNodeInfo info(&node);
    ASSERT_EQ(info.InitCheck(), B_OK);
    char type[B_MIME_TYPE_LENGTH];
    EXPECT_EQ(info.GetType(type), B_ENTRY_NOT_FOUND);

    ASSERT_EQ(info.SetType("application/x-person"), B_OK);
    // The type is stored without a closing zero: the raw value is exactly the 20 characters.
    EXPECT_EQ(SystemAttr(dir / "p", "mime_type"), "application/x-person");
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "application/x-person");

    // Written by another tool with a zero byte: still the same type.
    ASSERT_EQ(setxattr((dir / "p").c_str(), "user.mime_type", "text/plain", 11, 0), 0);
    ASSERT_EQ(info.GetType(type), B_OK);
    EXPECT_STREQ(type, "text/plain");

    // A type needs one slash with text on both sides, and neither spaces nor control characters.
    for (const char* bad : {"", "noslash", "/x", "x/", "a/b/c", "text/pl ain", "text/\x01"})
        EXPECT_EQ(info.SetType(bad), B_BAD_VALUE) << bad;
    // Well formed but 302 characters long, so it is refused for its length.
    EXPECT_EQ(info.SetType(std::string(300, 'a').append("/b").c_str()), B_BAD_VALUE);

    // A null type removes the attribute, as the next check shows.
    EXPECT_EQ(info.SetType(nullptr), B_OK);
    EXPECT_EQ(SystemAttr(dir / "p", "mime_type"), "<missing>");
    EXPECT_EQ(BNodeInfo(nullptr).InitCheck(), B_BAD_VALUE);
}

TEST(NodeInfoTest, TypeWriteFaultsReachTheCaller)
{
    StorageTestDir dir;
    WriteText(dir / "p", "");
    BNode node((dir / "p").c_str());
    BNodeInfo info(&node);
    // No fixture clears the hook here, so the test does it itself. The check in between is
    // non-fatal so that the reset is reached.
    platform::SetAttributeWriteFault([](const char*, const char*) { return ENOTSUP; });
    EXPECT_EQ(info.SetType("application/x-person"), B_ATTR_NOT_SUPPORTED);
    platform::SetAttributeWriteFault({});
    EXPECT_EQ(SystemAttr(dir / "p", "mime_type"), "<missing>");
}

}  // namespace
