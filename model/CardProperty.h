// One vCard content line taken apart: group, name, parameters and the value
// as written (still escaped). The reader parses every unfolded line into one;
// the writer and the leftover lines of a person are made of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rw {

struct CardParameter {
    std::string name;                 // upper case
    std::vector<std::string> values;  // unquoted
};

class CardProperty {
public:
    std::string group;  // "item1" of "item1.EMAIL", as written
    std::string name;   // upper case
    std::vector<CardParameter> parameters;
    std::string value;  // as written after the ':', still escaped

    // Parses "group.NAME;PARAM=a,b;PARAM2="x:y":value". A parameter without
    // "=" (vCard 2.1's "TEL;HOME;VOICE") is a TYPE, or the ENCODING when it
    // names one. False when there is no name or no ':'.
    static bool Parse(std::string_view line, CardProperty& out);

    // The unfolded content line, parameter values quoted where needed.
    std::string Serialize() const;

    // The first value of a parameter, or "" when it is missing.
    std::string Parameter(std::string_view name) const;
    bool HasParameter(std::string_view name) const;
    void RemoveParameter(std::string_view name);
    void SetParameter(std::string_view name, std::vector<std::string> values);

    // The TYPE values in lower case, each comma-separated piece apart.
    std::vector<std::string> Types() const;
};

}  // namespace rw
