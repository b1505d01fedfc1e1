// roster show NAME-OR-PATH: every non-empty field of one person.

#include <ostream>
#include <string>
#include <vector>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/TextFold.h"
#include "cli/Verbs.h"

namespace rw {

namespace {

void Print(const RosterPerson& p, std::ostream& out)
{
    std::string text = "Name: " + p.DisplayName() + "\n";
    for (int f = 0; f < F_END; f++) {
        std::string_view v = p.Value(FIELDS(f));
        if (v.empty())
            continue;
        text += PersonFieldTitle(FIELDS(f));
        text += ": ";
        // Continuation lines of multi-line values (notes) are indented.
        for (char c : v) {
            text += c;
            if (c == '\n')
                text += "  ";
        }
        text += '\n';
    }
    text += "File: " + p.path + "\n";
    out << text;
}

}  // namespace

int RunShowVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    // Indexing without a check relies on the verb's row in the table, which sets both the fewest
    // and the most operands to 1.
    const std::string& target = args.Operands()[0];
    if (target.empty()) {
        err << "roster show: the name is empty\n";
        return kRosterUsage;
    }
    // A slash makes the operand a path, so a file in the current folder has to be given as ./NAME,
    // and a name holding a slash is not searched for.
    if (target.find('/') != std::string::npos) {
        RosterPerson p;
        if (!AddressBook::ReadFile(target, &p)) {
            err << "roster show: no such person file\n";
            return kRosterNothing;
        }
        Print(p, out);
        return kRosterFound;
    }
    // Only what DisplayName may need besides the full name is asked for here; the one person found
    // is read again below.
    std::vector<FIELDS> fields = {F_FIRSTNAME, F_LASTNAME};
    AddressBook book;
    std::string error;
    if (!book.Load(fields, &error)) {
        err << "roster show: " << error << "\n";
        return kRosterNothing;
    }
    std::string wanted = TextFold::Fold(target);
    // Pointers into the book's own list, so the book must stay alive and unchanged while they are
    // used.
    std::vector<const RosterPerson*> whole, part;
    for (const RosterPerson& p : book.Persons()) {
        std::string name = TextFold::Fold(p.DisplayName());
        if (name == wanted)
            whole.push_back(&p);
        else if (name.find(wanted) != std::string::npos)
            part.push_back(&p);
    }
    // A whole match wins over partial ones: "ann lee" shows Ann Lee even though Joann Lee contains
    // it too. Two whole matches are still ambiguous.
    const std::vector<const RosterPerson*>& found = whole.empty() ? part : whole;
    if (found.empty()) {
        err << "roster show: nobody is called \"" << target.substr(0, 200) << "\"\n";
        return kRosterNothing;
    }
    if (found.size() > 1) {
        err << "roster show: " << found.size() << " persons match; name one by its file:\n";
        for (const RosterPerson* p : found)
            err << "  " << p->DisplayName() << "\t" << p->path << "\n";
        return kRosterNothing;
    }
    // The book was loaded for the name fields, so the other fields come from this second read. The
    // file may have gone in the meantime, hence the check.
    RosterPerson full;
    if (!AddressBook::ReadFile(found[0]->path, &full)) {
        err << "roster show: the file went away\n";
        return kRosterNothing;
    }
    Print(full, out);
    return kRosterFound;
}

}  // namespace rw
