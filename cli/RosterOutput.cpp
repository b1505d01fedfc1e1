#include "cli/RosterOutput.h"

namespace rw {

std::string RosterOutput::Cell(std::string_view value)
{
    std::string out(value);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

}  // namespace rw
