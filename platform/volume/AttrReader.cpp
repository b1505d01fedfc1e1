#include "platform/volume/AttrReader.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {
constexpr int kRetries = 8;
}

int AttrReader::Read(const char* path, const std::string& name, std::string& value)
{
    std::string full = "user." + name;
    char small[512];
    ssize_t n = lgetxattr(path, full.c_str(), small, sizeof(small));
    if (n >= 0) {
        value.assign(small, size_t(n));
        return 0;
    }
    for (int attempt = 0; attempt < kRetries && errno == ERANGE; attempt++) {
        ssize_t size = lgetxattr(path, full.c_str(), nullptr, 0);
        if (size < 0)
            return errno;
        value.resize(size_t(size) + 1);
        n = lgetxattr(path, full.c_str(), value.data(), value.size());
        if (n >= 0) {
            value.resize(size_t(n));
            return 0;
        }
        // ERANGE again: the value grew between the two calls; ask anew.
    }
    return errno;
}

int AttrReader::List(const char* path, std::vector<std::string>& names)
{
    names.clear();
    char small[1024];
    std::string big;
    char* buffer = small;
    ssize_t n = llistxattr(path, small, sizeof(small));
    for (int attempt = 0; n < 0 && errno == ERANGE && attempt < kRetries; attempt++) {
        ssize_t size = llistxattr(path, nullptr, 0);
        if (size < 0)
            return errno;
        big.resize(size_t(size) + 1);
        buffer = big.data();
        n = llistxattr(path, buffer, big.size());
    }
    if (n < 0)
        return errno;
    for (ssize_t i = 0; i < n;) {
        size_t len = strnlen(buffer + i, size_t(n - i));
        if (len > 5 && memcmp(buffer + i, "user.", 5) == 0)
            names.emplace_back(buffer + i + 5, len - 5);
        i += ssize_t(len) + 1;
    }
    return 0;
}

void AttrReader::TrimToText(std::string& value)
{
    size_t zero = value.find('\0');
    if (zero != std::string::npos)
        value.resize(zero);
}

}  // namespace platform
