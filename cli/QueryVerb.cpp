// roster query TEXT: the answer for mutt's query_command.
#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/RosterOutput.h"
#include "cli/TextFold.h"
#include "cli/Verbs.h"

namespace rw {

namespace {

// Matches searches these fields by folded text, and RunQueryVerb builds its list of fields to load
// from the same array, so a field added here is both fetched and searched.
const FIELDS kTextFields[] = {F_FIRSTNAME, F_LASTNAME, F_NICKNAME, F_WCOMPANYNAME, F_HEMAIL, F_WEMAIL,
    F_IEMAIL3, F_IEMAIL4, F_IEMAIL5, F_NOTES};

bool Matches(const RosterPerson& p, const std::string& folded, const std::string& digits)
{
    // The full name as it is, when there is one (DisplayName would copy it).
    if (TextFold::Contains(p.fullName.empty() ? p.DisplayName() : p.fullName, folded))
        return true;
    for (FIELDS f : kTextFields)
        if (!p.Value(f).empty() && TextFold::Contains(p.Value(f), folded))
            return true;
    // An empty digits string has to skip this loop: find("") succeeds at position 0, so each
    // person with a phone number would match.
    if (!digits.empty())
        for (FIELDS f : kPhoneFields)
            if (!p.Value(f).empty() && TextFold::Digits(p.Value(f)).find(digits) != std::string::npos)
                return true;
    return false;
}

}  // namespace

int RunQueryVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    // The index is unchecked and relies on the operand count Parse has compared with the verb's
    // limits.
    const std::string& text = args.Operands()[0];
    if (text.empty()) {
        err << "roster query: the search text is empty\n";
        return kRosterUsage;
    }
    std::string folded = TextFold::Fold(text);
    std::string digits = TextFold::LooksLikePhone(text) ? TextFold::Digits(text) : std::string();

    std::vector<FIELDS> fields(std::begin(kTextFields), std::end(kTextFields));
    fields.insert(fields.end(), std::begin(kPhoneFields), std::end(kPhoneFields));
    // The groups are loaded for the output only; Matches doesn't search them.
    fields.push_back(F_GROUPNAME);
    AddressBook book;
    std::string error;
    // Load applies the match while it reads, so persons who don't match are dropped early. The
    // lambda holds folded and digits by reference, and both outlive the call.
    if (!book.Load(fields, &error, [&](const RosterPerson& p) { return Matches(p, folded, digits); })) {
        err << "roster query: " << error << "\n";
        return kRosterNothing;
    }
    const auto persons = book.Persons();
    // Counts addresses, not persons: someone with three e-mail addresses adds 3, and someone who
    // matches but has none adds 0 and gets no line. A search that finds only such persons
    // therefore prints "0 matches" and returns kRosterNothing.
    std::atomic<size_t> count{0};
    std::vector<std::string> lines = RosterOutput::Lines(persons.size(), [&](size_t i, std::string& out) {
        const RosterPerson& p = persons[i];
        // "\tname\tgroups\n", the same after each of the person's addresses.
        std::string tail = "\t";
        RosterOutput::AppendCell(tail, p.DisplayName());
        tail += '\t';
        RosterOutput::AppendCell(tail, p.Value(F_GROUPNAME));
        tail += '\n';
        size_t addresses = 0;
        for (FIELDS f : kEmailFields) {
            if (p.Value(f).empty())
                continue;
            RosterOutput::AppendCell(out, p.Value(f));
            out += tail;
            addresses++;
        }
        count += addresses;
    });
    // mutt takes the first line of the answer as a message and reads entries from the second on.
    // The count must thus come first, which is why the lines are built before anything is printed.
    out << count << (count == 1 ? " match" : " matches") << "\n";
    for (const std::string& part : lines)
        out << part;
    return count ? kRosterFound : kRosterNothing;
}

}  // namespace rw
