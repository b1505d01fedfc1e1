// The verb table and the program's top level: usage, help and version.
#include "cli/Verbs.h"

#include <cstring>
#include <ostream>

#include "cli/RosterArguments.h"
#include "model/PersonSchema.h"

namespace rw {

namespace {

// Each list ends in a null pointer, which is where TakesOption and TakesFlag stop; without it they
// would read past the array. This one holds nothing else, so it serves both as an empty option
// list and as an empty flag list.
const char* const kNoOptions[] = {nullptr};
const char* const kListOptions[] = {"group", "format", nullptr};
const char* const kExportOptions[] = {"group", "o", nullptr};
const char* const kExportFlags[] = {"vcard3", nullptr};
const char* const kSyncOptions[] = {"vdir", nullptr};
const char* const kSyncFlags[] = {"save", nullptr};

// Each row follows the order of RosterVerb's members: name, synopsis, help, options, flags, fewest
// and most operands, run function. Import's size_t(-1) is the largest size_t, so in practice it
// sets no upper limit. Usage and RosterVerbs give the verbs in the order of these rows.
const RosterVerb kVerbTable[] = {
    {"query", "query TEXT",
     "Prints mutt's query_command format: a first line \"N matches\", then one line per\n"
     "e-mail address, ADDRESS<TAB>FULL NAME<TAB>GROUP LIST, for every person whose\n"
     "name, nickname, company, e-mail addresses or notes contain TEXT (ignoring case\n"
     "and accents), or whose phone numbers hold the digits of TEXT. Exit 0 when an\n"
     "address was printed, 1 otherwise.\n",
     kNoOptions, kNoOptions, 1, 1, RunQueryVerb},
    {"list", "list [--group NAME] [--format FIELDS]",
     "One line per person, sorted by last name then first name in the locale's\n"
     "collation. FIELDS is a comma list of: name, first, last, group, email (first\n"
     "address), phone (first phone number), path, or any attribute of a person\n"
     "without \"META:\" (nickname, company, city, email2, ...). The default is\n"
     "name,group,email,phone. Fields are separated by tabs.\n",
     kListOptions, kNoOptions, 0, 0, RunListVerb},
    {"show", "show NAME-OR-PATH",
     "Every non-empty field of one person, with the editor's labels. NAME is\n"
     "compared ignoring case and accents, first whole, then as a part of the name;\n"
     "when several persons match they are listed and the exit status is 1.\n",
     kNoOptions, kNoOptions, 1, 1, RunShowVerb},
    {"groups", "groups",
     "Every group with its number of persons, as the window's tree counts them:\n"
     "a person is counted in the last group of its list, persons without a group\n"
     "under \"Orphans\".\n",
     kNoOptions, kNoOptions, 0, 0, RunGroupsVerb},
    {"import", "import FILE.vcf...",
     "Reads the cards of each FILE (vCard 2.1, 3.0 or 4.0) into person files. A card\n"
     "updates the person with its UID, else the person with its full name and first\n"
     "e-mail address, else becomes a new person in ~/people, named after the person.\n"
     "A person the card does not change is not written. Prints what was imported and\n"
     "every card refused, with its file and line. Exit 0, 1 when a card was refused.\n",
     kNoOptions, kNoOptions, 1, size_t(-1), RunImportVerb},
    {"export", "export [--group NAME] [-o FILE] [--vcard3]",
     "Writes every person (or those of group NAME) as vCard 4.0 (3.0 with --vcard3),\n"
     "one card each, to the standard output or to FILE (replaced whole, never half\n"
     "written). A person exported for the first time is given a UID, stored with it\n"
     "so that it keeps it; nothing else of the person is written.\n",
     kExportOptions, kExportFlags, 0, 0, RunExportVerb},
    {"sync", "sync --vdir DIR [--save]",
     "One two-way pass between the person files and DIR, a folder of .vcf files with\n"
     "one card each (a vdir, as vdirsyncer and khard keep). What changed since the\n"
     "last pass goes to the other side: a person to its card, a card into its person;\n"
     "a new card becomes a person in ~/people, a new person a card. A person whose\n"
     "card was deleted goes to the trash; a card whose person was deleted is deleted.\n"
     "Changed on both sides, both are kept: the card's version becomes a second person\n"
     "marked \"(conflict copy)\". A pass over unchanged data writes nothing. --save\n"
     "also stores DIR in ~/.config/rosterweaver/sync.conf, so the window keeps it in\n"
     "sync while it runs. Exit 0, 1 when a card was refused or a write failed.\n",
     kSyncOptions, kSyncFlags, 0, 0, RunSyncVerb},
};

// The stream is a parameter because the same text answers --help on the output and follows a
// mistake on the error stream.
void Usage(std::ostream& to)
{
    to << "usage: roster VERB [OPTIONS] [OPERANDS]\n       roster --help | --version\n\nverbs:\n";
    for (const RosterVerb& v : kVerbTable)
        to << "  roster " << v.synopsis << "\n";
    to << "\nroster VERB --help describes a verb.\n";
}

}  // namespace

bool RosterVerb::TakesOption(const std::string& option) const
{
    for (const char* const* o = options; *o; o++)
        if (option == *o)
            return true;
    return false;
}

// The same walk over `flags`. The two lists are kept apart by whether a value follows: sync has
// "vdir" as an option and "save" as a flag, and neither is found through the other method.
bool RosterVerb::TakesFlag(const std::string& flag) const
{
    for (const char* const* f = flags; *f; f++)
        if (flag == *f)
            return true;
    return false;
}

// The name has to match exactly, without abbreviations. An empty name matches no row, so RunRoster
// gets null when no verb was given. The pointer goes into the static table and stays valid as long
// as the program runs.
const RosterVerb* FindRosterVerb(const std::string& name)
{
    for (const RosterVerb& v : kVerbTable)
        if (name == v.name)
            return &v;
    return nullptr;
}

const std::vector<const RosterVerb*>& RosterVerbs()
{
    // Built on the first call and kept, so the returned reference stays valid; the language lets
    // only one thread do the building.
    static const std::vector<const RosterVerb*> all = [] {
        std::vector<const RosterVerb*> v;
        for (const RosterVerb& verb : kVerbTable)
            v.push_back(&verb);
        return v;
    }();
    return all;
}

namespace {
// A plain bool without a lock: it has to be set before a verb runs, since sync also reads it from
// a second thread.
bool sEndsAfterVerb = false;
}  // namespace

void SetRosterEndsAfterVerb(bool ends)
{
    sEndsAfterVerb = ends;
}

bool RosterEndsAfterVerb()
{
    return sEndsAfterVerb;
}

int RunRoster(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    RosterArguments parsed;
    parsed.Parse(args);
    const RosterVerb* verb = FindRosterVerb(parsed.Verb());
    // Comes before the error check, so "roster sync --help" is answered even when the parser has
    // noted a mistake. Help with an unknown verb is not answered here and falls through to the
    // usage error.
    if (parsed.Help() && (verb || parsed.Verb().empty())) {
        if (verb)
            out << "usage: roster " << verb->synopsis << "\n\n" << verb->help;
        else
            Usage(out);
        return 0;
    }
    // Answered only without a verb and without an error; "roster list --version" prints no version
    // here.
    if (parsed.Version() && parsed.Verb().empty() && parsed.Error().empty()) {
        out << "roster " << kProgramVersion << "\n";
        return 0;
    }
    // Past this point there is a verb and the parser reported no error. When the verb is known its
    // own usage line is enough, otherwise the whole list is printed.
    if (!parsed.Error().empty() || !verb) {
        err << "roster: " << (parsed.Error().empty() ? "no verb given" : parsed.Error()) << "\n";
        if (verb)
            err << "usage: roster " << verb->synopsis << "\n";
        else
            Usage(err);
        return kRosterUsage;
    }
    // The verb's return value becomes the exit status as it is.
    return verb->run(parsed, out, err);
}

}  // namespace rw
