// A fresh folder of the test home for the running test, named after it and
// removed when the test ends, for tests that make person files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TestHome.h"

namespace rwtest {

class PersonDir {
public:
    PersonDir()
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fPath = rw_test_home() + "/people-" + info->test_suite_name() + "-" + info->name();
        std::filesystem::remove_all(fPath);
        std::filesystem::create_directories(fPath);
    }
    ~PersonDir() { std::filesystem::remove_all(fPath); }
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
        for (const auto& e : std::filesystem::directory_iterator(fPath))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

}  // namespace rwtest
