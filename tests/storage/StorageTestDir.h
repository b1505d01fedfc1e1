// A fresh folder below the test home for each test, and small helpers that
// work on files with plain system calls, as another program would.
#pragma once

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestHome.h"

class StorageTestDir {
public:
    StorageTestDir()
    {
        std::string tmpl = rw_test_home() + "/st-XXXXXX";
        char* made = mkdtemp(tmpl.data());
        fPath = made ? made : "";
    }
    ~StorageTestDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(fPath, ec);
    }
    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& leaf) const { return fPath + "/" + leaf; }

private:
    std::string fPath;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The raw value of user.<name> as getxattr(2) sees it; "<missing>" if absent.
inline std::string SystemAttr(const std::string& path, const std::string& name)
{
    std::string full = "user." + name;
    ssize_t size = lgetxattr(path.c_str(), full.c_str(), nullptr, 0);
    if (size < 0)
        return "<missing>";
    std::string value(size_t(size), '\0');
    ssize_t got = lgetxattr(path.c_str(), full.c_str(), value.data(), value.size());
    value.resize(got < 0 ? 0 : size_t(got));
    return value;
}
