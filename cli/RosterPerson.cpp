/*
 * Derives names and group membership from field texts kept in one buffer. SetValue appends a text
 * and records its offset, from which Value makes a view; since appending may move the buffer,
 * views taken earlier must not be used after it.
 */
#include "cli/RosterPerson.h"

#include <algorithm>

#include "model/GroupList.h"

#include "model/PersonFile.h"

namespace rw {

std::string RosterPerson::DisplayName() const
{
    if (!fullName.empty())
        return fullName;
    if (Value(F_FIRSTNAME).empty() || Value(F_LASTNAME).empty())
        return std::string(Value(F_FIRSTNAME)) + std::string(Value(F_LASTNAME));
    // Both texts end in a zero in the buffer, so data() alone is enough to pass them on.
    return PersonFullName(Value(F_FIRSTNAME).data(), Value(F_LASTNAME).data());
}

std::string_view RosterPerson::LastName() const
{
    if (!Value(F_FIRSTNAME).empty() || !Value(F_LASTNAME).empty())
        return Value(F_LASTNAME);
    // "Ada Byron King" gives "King"; a name without a blank has no last name, and FirstName
    // returns all of it.
    size_t blank = fullName.rfind(' ');
    return blank == std::string::npos ? std::string_view() : std::string_view(fullName).substr(blank + 1);
}

std::string_view RosterPerson::FirstName() const
{
    if (!Value(F_FIRSTNAME).empty() || !Value(F_LASTNAME).empty())
        return Value(F_FIRSTNAME);
    size_t blank = fullName.rfind(' ');
    return std::string_view(fullName).substr(0, blank);
}

void RosterPerson::SetValue(FIELDS f, std::string_view text)
{
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    if (text.empty()) {
        fStart[f] = 0;
        return;
    }
    // Offset 0 is the empty text every absent field points at.
    if (fTexts.empty())
        fTexts.push_back('\0');
    // In a fresh person "Ann" starts at 1 and the next text at 5. Setting a field again leaves its
    // old text in the buffer until ClearValues.
    fStart[f] = uint32_t(fTexts.size());
    fTexts.append(text);
    fTexts.push_back('\0');
}

void RosterPerson::ClearValues()
{
    fTexts.clear();
    std::fill(std::begin(fStart), std::end(fStart), 0);
}

bool RosterPerson::InGroup(const std::string& group) const
{
    if (groupSize <= 1)
        return false;
    for (std::string_view name : SplitGroupList(Value(F_GROUPNAME))) {
        if (name == group)
            return true;
    }
    return false;
}

}  // namespace rw
