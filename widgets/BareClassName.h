// A view's class name without the application's namespace: the name the
// probe reports and the scripts that drive the program look views up by.
#pragma once

#include <cstring>

namespace rw {

// `qualified` is a view's demangled class name; the result points into it.
inline const char* BareClassName(const char* qualified)
{
    static constexpr char kPrefix[] = "rw::";
    constexpr size_t kLength = sizeof kPrefix - 1;
    return std::strncmp(qualified, kPrefix, kLength) == 0 ? qualified + kLength : qualified;
}

}  // namespace rw
