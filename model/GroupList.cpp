/*
 * Splits raw attribute bytes and comma lists into views without copying, so the caller's buffer
 * must outlive what is returned.
 */
#include "model/GroupList.h"

#include <cstring>

namespace rw {

std::string_view AttributeText(const char* data, size_t size)
{
    if (!data)
        return {};
    const void* zero = memchr(data, 0, size);
    return std::string_view(data, zero ? size_t(static_cast<const char*>(zero) - data) : size);
}

std::vector<std::string_view> SplitGroupList(std::string_view list)
{
    std::vector<std::string_view> names;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            names.push_back(list.substr(start));
            return names;
        }
        names.push_back(list.substr(start, comma - start));
        start = comma + 1;
        // With "a, b" the comma is at 1, start becomes 2 and this loop moves it to 3.
        while (start < list.size() && list[start] == ' ')
            start++;
    }
}

}  // namespace rw
