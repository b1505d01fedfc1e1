#include "cli/RosterPerson.h"

#include "model/GroupList.h"

#include "model/PersonFile.h"

namespace rw {

std::string RosterPerson::DisplayName() const
{
    if (!fullName.empty())
        return fullName;
    if (value[F_FIRSTNAME].empty() || value[F_LASTNAME].empty())
        return value[F_FIRSTNAME] + value[F_LASTNAME];
    return PersonFullName(value[F_FIRSTNAME].c_str(), value[F_LASTNAME].c_str());
}

std::string RosterPerson::LastName() const
{
    if (!value[F_FIRSTNAME].empty() || !value[F_LASTNAME].empty())
        return value[F_LASTNAME];
    size_t blank = fullName.rfind(' ');
    return blank == std::string::npos ? std::string() : fullName.substr(blank + 1);
}

std::string RosterPerson::FirstName() const
{
    if (!value[F_FIRSTNAME].empty() || !value[F_LASTNAME].empty())
        return value[F_FIRSTNAME];
    size_t blank = fullName.rfind(' ');
    return blank == std::string::npos ? fullName : fullName.substr(0, blank);
}

bool RosterPerson::InGroup(const std::string& group) const
{
    if (groupSize <= 1)
        return false;
    for (std::string_view name : SplitGroupList(value[F_GROUPNAME])) {
        if (name == group)
            return true;
    }
    return false;
}

}  // namespace rw
