// A person's "META:group" value is a list of group names separated by ",";
// blanks right after a comma are skipped, nothing else is trimmed.
#pragma once

#include <string_view>
#include <vector>

namespace rw {

// The text of an attribute value: its bytes up to the first zero byte, or all
// of them when there is none.
std::string_view AttributeText(const char* data, size_t size);

// The names of a group list, in order. Empty names (",," or a trailing ",")
// are kept; the result always holds at least one name.
std::vector<std::string_view> SplitGroupList(std::string_view list);

}  // namespace rw
