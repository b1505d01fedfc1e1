// Reading a value whose size is not known beforehand (an extended attribute,
// the list of a file's attribute names): into a small buffer first, since
// almost every value fits and a large buffer costs twice a small one; when
// the call answers ERANGE, ask the size and read exactly that, again when
// the value grew in between.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <string>

namespace platform {

// `call(buffer, size)` behaves like getxattr: the number of bytes, or -1
// with errno set; with a null buffer and size 0 it gives the value's size.
// On success `out` holds exactly the value and the count is returned; on
// failure -1 with errno set.
template <size_t Small = 512, typename Call>
ssize_t ReadSized(Call call, std::string& out)
{
    char small[Small];
    ssize_t got = call(small, Small);
    if (got >= 0) {
        out.assign(small, size_t(got));
        return got;
    }
    for (int attempt = 0; got < 0 && errno == ERANGE && attempt < 8; attempt++) {
        ssize_t size = call(nullptr, 0);
        if (size < 0)
            return -1;
        // One byte more: a value that grows by a little still fits.
        out.resize(size_t(size) + 1);
        got = call(out.data(), out.size());
    }
    if (got < 0)
        return -1;
    out.resize(size_t(got));
    return got;
}

}  // namespace platform
