// The table of roster's verbs. A verb is one file (cli/<Name>Verb.cpp)
// holding its run function; adding one (import, export, sync) is a new
// file and a new row in Verbs.cpp.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace rw {

class RosterArguments;

// Exit statuses: 0 found / done, 1 nothing found, 2 a usage error.
enum RosterStatus { kRosterFound = 0, kRosterNothing = 1, kRosterUsage = 2 };

struct RosterVerb {
    const char* name;
    const char* synopsis;  // "query TEXT"
    const char* help;      // the rest of `roster VERB --help`
    const char* const* options;  // names of the options taking a value, null-ended
                                 // (a one-letter name is given as -x)
    const char* const* flags;    // names of the options taking none, null-ended
    size_t minOperands;
    size_t maxOperands;
    int (*run)(const RosterArguments& args, std::ostream& out, std::ostream& err);

    bool TakesOption(const std::string& name) const;
    bool TakesFlag(const std::string& name) const;
};

const RosterVerb* FindRosterVerb(const std::string& name);
const std::vector<const RosterVerb*>& RosterVerbs();

// The whole program: parses, runs the verb, returns the exit status.
int RunRoster(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// Set by the program itself: it ends after the verb, so the volume's indexer
// the verb ran may leave its memory to the system instead of freeing it (at
// 100,000 persons that takes tens of milliseconds). Not set by callers that
// go on (tests).
void SetRosterEndsAfterVerb(bool ends);
bool RosterEndsAfterVerb();

// The verbs' run functions, one file each.
int RunQueryVerb(const RosterArguments& args, std::ostream& out, std::ostream& err);
int RunListVerb(const RosterArguments& args, std::ostream& out, std::ostream& err);
int RunShowVerb(const RosterArguments& args, std::ostream& out, std::ostream& err);
int RunGroupsVerb(const RosterArguments& args, std::ostream& out, std::ostream& err);
int RunImportVerb(const RosterArguments& args, std::ostream& out, std::ostream& err);
int RunExportVerb(const RosterArguments& args, std::ostream& out, std::ostream& err);
int RunSyncVerb(const RosterArguments& args, std::ostream& out, std::ostream& err);

}  // namespace rw
