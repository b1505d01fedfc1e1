/*
 * Wraps the Linux xattr calls in lambdas taking a buffer and a size, so that ReadSized can repeat
 * them with a larger buffer; failures come back as errno values.
 */
#include "platform/volume/AttrReader.h"

#include "platform/storage/SizedRead.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace platform {

int AttrReader::Read(const char* path, const std::string& name, std::string& value)
{
    std::string full = "user." + name;
    auto call = [&](void* into, size_t size) { return lgetxattr(path, full.c_str(), into, size); };
    return ReadSized(call, value) < 0 ? errno : 0;
}

int AttrReader::List(const char* path, std::vector<std::string>& names)
{
    // Cleared before the call, so that a failure leaves no stale names.
    names.clear();
    std::string list;
    auto call = [&](void* into, size_t size) { return llistxattr(path, static_cast<char*>(into), size); };
    ssize_t n = ReadSized<1024>(call, list);
    if (n < 0)
        return errno;
    const char* buffer = list.data();
    // Names lie end to end, each closed by a zero byte: for "user.ab" len is 7, "ab" is kept and i
    // moves on by 8.
    for (ssize_t i = 0; i < n;) {
        size_t len = strnlen(buffer + i, size_t(n - i));
        // Skips other namespaces and a bare "user." with no name after it.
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
