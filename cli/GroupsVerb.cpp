// roster groups: every group with its count, as the window's tree shows
// them. The tree places a person under the last group of its list (every
// group of the list still appears, possibly with no one), leaves out files
// without a full name, and counts persons with an empty list under
// "Orphans".
#include <cstring>
#include <map>
#include <ostream>
#include <string>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/RosterOutput.h"
#include "cli/Verbs.h"
#include "model/GroupList.h"

namespace rw {

int RunGroupsVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    AddressBook book;
    std::string error;
    if (!book.Load({F_GROUPNAME}, &error)) {
        err << "roster groups: " << error << "\n";
        return kRosterNothing;
    }
    // The tree sorts its groups by strcmp: std::string's order is the same.
    std::map<std::string, size_t> groups;
    size_t orphans = 0;
    for (const RosterPerson& p : book.Persons()) {
        // A stored full name of one byte (just its zero) counts as none.
        bool named = p.hasFullName && p.fullNameSize > 1;
        if (p.groupSize <= 1) {
            orphans += named ? 1 : 0;
            continue;
        }
        std::string last;
        for (std::string_view name : SplitGroupList(p.Value(F_GROUPNAME))) {
            last = std::string(name);
            groups.emplace(last, 0);
        }
        if (named)
            groups[last]++;
    }
    std::string text;
    for (const auto& [name, count] : groups)
        text += RosterOutput::Cell(name) + "\t" + std::to_string(count) + "\n";
    text += "Orphans\t" + std::to_string(orphans) + "\n";
    out << text;
    return kRosterFound;
}

}  // namespace rw
