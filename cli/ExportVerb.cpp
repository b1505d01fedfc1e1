// roster export [--group NAME] [-o FILE] [--vcard3]: every person as one
// vCard, to the standard output or to FILE. The only write to a person is
// its UID at its first export, so that the card keeps it afterwards.

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/Verbs.h"
#include "model/GroupList.h"
#include "model/PersonExport.h"

namespace rw {

int RunExportVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    const std::string* group = args.Option("group");
    const std::string* target = args.Option("o");
    CardVersion version = args.Option("vcard3") ? CardVersion::V3 : CardVersion::V4;
    if (target && target->empty()) {
        err << "roster export: -o needs a file name\n";
        return kRosterUsage;
    }
    AddressBook book;
    std::string error;
    if (!book.Load({F_GROUPNAME}, &error)) {
        err << "roster export: " << error << "\n";
        return kRosterNothing;
    }
    std::vector<std::string> paths;
    for (const RosterPerson& p : book.Persons())
        if (!group || p.InGroup(*group))
            paths.push_back(p.path);
    std::sort(paths.begin(), paths.end());

    CardFileWriter file;
    if (target && !file.Open(*target, &error)) {
        err << "roster export: " << error << "\n";
        return kRosterUsage;
    }
    int status = kRosterFound;
    std::string card;
    PersonCards cards(version);
    for (const std::string& path : paths) {
        if (!cards.Card(path, &card, &error)) {
            err << "roster export: " << error << "\n";
            status = kRosterNothing;
            continue;
        }
        if (!target) {
            out << card;
        } else if (!file.Write(card, &error)) {
            err << "roster export: " << error << "\n";
            return kRosterNothing;
        }
    }
    if (target && !file.Commit(&error)) {
        err << "roster export: " << error << "\n";
        return kRosterNothing;
    }
    if (paths.empty() && group)
        return kRosterNothing;
    return status;
}

}  // namespace rw
