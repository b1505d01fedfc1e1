// Reads the person attributes of a file: the Linux extended attributes
// "user.NAME", never following a final symbolic link.
#pragma once

#include <string>
#include <vector>

namespace platform {

class AttrReader {
public:
    // Reads the raw bytes of attribute NAME (without the "user." prefix).
    // Returns 0 or the errno value (ENODATA when the file has no such
    // attribute). A small buffer is tried first; on ERANGE the exact size is
    // asked for and the read retried, so values of any size are read whole
    // even while another process rewrites them.
    static int Read(const char* path, const std::string& name, std::string& value);
    // The names of the file's "user." attributes, without the prefix.
    static int List(const char* path, std::vector<std::string>& names);
    // A value's text: its bytes up to the first zero byte or its stored size.
    static void TrimToText(std::string& value);
};

}  // namespace platform
