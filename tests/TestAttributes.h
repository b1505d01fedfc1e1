// Reading and writing a file's extended attributes the way another program
// does (straight through the system calls, in the user. namespace), so that
// tests see what is really on disk and not what the platform layer thinks.
#pragma once

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rwtest {

// The text with the terminating zero byte the program stores after it.
inline std::string Z(const std::string& text)
{
    return text + '\0';
}

// The bytes of attribute `attr` (given without "user."), of any length.
inline bool GetX(const std::string& path, const char* attr, std::string* value)
{
    std::string name = std::string("user.") + attr;
    ssize_t size = getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0)
        return false;
    value->assign(size_t(size), '\0');
    return getxattr(path.c_str(), name.c_str(), value->data(), value->size()) == size;
}

// Writes `bytes` as they are (no zero byte is added).
inline void SetX(const std::string& path, const char* attr, const std::string& bytes)
{
    std::string name = std::string("user.") + attr;
    ASSERT_EQ(setxattr(path.c_str(), name.c_str(), bytes.data(), bytes.size(), 0), 0) << attr;
}

// Every attribute name of the file, namespace included, in the system's order.
inline std::vector<std::string> ListX(const std::string& path)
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

// The stored text of an attribute without its terminating zero byte, or
// `absent` when the file has no such attribute (or it does not fit 4 KiB).
inline std::string AttrText(const std::string& path, const std::string& attr, const char* absent)
{
    char buffer[4096];
    ssize_t got = getxattr(path.c_str(), ("user." + attr).c_str(), buffer, sizeof buffer);
    if (got < 0)
        return absent;
    std::string value(buffer, size_t(got));
    if (!value.empty() && value.back() == '\0')
        value.pop_back();
    return value;
}

// Every name of a folder with every attribute of each file, as another
// program sees them.
inline std::map<std::string, std::map<std::string, std::string>> DumpAttributes(const std::string& folder)
{
    std::map<std::string, std::map<std::string, std::string>> seen;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        std::string path = e.path().string();
        auto& attrs = seen[e.path().filename().string()];
        char names[8192];
        ssize_t size = listxattr(path.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
            char value[4096];
            ssize_t got = getxattr(path.c_str(), names + at, value, sizeof value);
            attrs[names + at] = got < 0 ? "<unreadable>" : std::string(value, size_t(got));
        }
    }
    return seen;
}

}  // namespace rwtest
