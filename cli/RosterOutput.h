// Small helpers the verbs share for what they print.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

class RosterOutput {
public:
    // A value on one line of a tab-separated answer: tabs, line ends and
    // other control characters become blanks.
    static std::string Cell(std::string_view value);
    // The same, appended to `out`.
    static void AppendCell(std::string& out, std::string_view value);
    // The lines of `count` items, in order, in a few parts (one after the
    // other): line(i, out) appends item i's. Built on a few threads when
    // there are many: each item's values lie apart in memory, and waiting
    // for them is most of the work.
    static std::vector<std::string> Lines(size_t count, const std::function<void(size_t i, std::string& out)>& line);
};

}  // namespace rw
