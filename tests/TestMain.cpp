// Every test program starts in a fresh temporary home: HOME and the XDG
// folders point into it, so no test can touch the real home directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestHome.h"

namespace {
std::string gHome;
}

const std::string& rw_test_home()
{
    return gHome;
}

int main(int argc, char** argv)
{
    char tmpl[] = "/tmp/rw-test-XXXXXX";
    char* dir = mkdtemp(tmpl);
    if (!dir)
        return 2;
    std::string root(dir);
    gHome = root + "/home";
    std::filesystem::create_directories(gHome);
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    setenv("HOME", gHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (gHome + "/.cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (gHome + "/.local/state").c_str(), 1);
    setenv("XDG_DATA_HOME", (gHome + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    unsetenv("RW_INSPECTOR");
    unsetenv("RW_SCALE");  // a test that wants another scale sets it on the display
    // Tests draw into memory unless a test opens a real display on purpose.
    setenv("RW_HEADLESS", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return rc;
}
