// A folder of person files under the test home, written with setxattr
// (never through the program), and runners for roster: in this process
// (RunRoster) or as its own process (the installed binary's way).
#pragma once

#include <sys/xattr.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestHome.h"
#include "cli/Verbs.h"
#include "platform/volume/VolumeEngine.h"

struct RosterResult {
    int status = -1;
    std::string out;
    std::string err;
};

class CliFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::VolumeEngine::ShutdownBoot();
        fFolder = rw_test_home() + "/people-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(fFolder);
        std::filesystem::create_directories(fFolder);
    }
    void TearDown() override
    {
        platform::VolumeEngine::ShutdownBoot();
        std::filesystem::remove_all(fFolder);
    }

    // A person file: attribute name (without "user.") -> value, written
    // with its terminating zero as the program writes them.
    std::string Person(const std::string& leaf, const std::map<std::string, std::string>& values)
    {
        std::string path = fFolder + "/" + leaf;
        FILE* f = fopen(path.c_str(), "a");
        if (f)
            fclose(f);
        for (const auto& [name, value] : values)
            Set(path, name, value);
        return path;
    }
    static void Set(const std::string& path, const std::string& name, const std::string& value)
    {
        std::string attr = "user." + name;
        EXPECT_EQ(setxattr(path.c_str(), attr.c_str(), value.c_str(), value.size() + 1, 0), 0) << name;
    }

    static RosterResult Run(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        RosterResult r;
        r.status = rw::RunRoster(args, out, err);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
    // The roster program itself, without a shell.
    static RosterResult RunProcess(const std::vector<std::string>& args);

    std::string fFolder;
};
