// Group values from outside bytes merged into the group menu's names, as the
// menu is built from every person's "META:group" list: the names stay in
// ascending byte order without duplicates, and each piece of each value is
// among them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/GroupList.h"
#include "model/GroupNames.h"

using namespace rw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Zero bytes separate the values of several persons.
    std::vector<std::string> names;
    std::vector<std::string> values;
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == 0) {
            values.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    for (const std::string& value : values)
        MergeGroupNames(names, value);
    if (!std::is_sorted(names.begin(), names.end()) ||
        std::adjacent_find(names.begin(), names.end()) != names.end())
        abort();
    for (const std::string& value : values)
        for (std::string_view piece : SplitGroupList(value))
            if (!std::binary_search(names.begin(), names.end(), std::string(piece)))
                abort();
    return 0;
}
