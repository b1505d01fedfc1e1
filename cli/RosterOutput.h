// Small helpers the verbs share for what they print.
#pragma once

#include <string>
#include <string_view>

namespace rw {

class RosterOutput {
public:
    // A value on one line of a tab-separated answer: tabs, line ends and
    // other control characters become blanks.
    static std::string Cell(std::string_view value);
};

}  // namespace rw
