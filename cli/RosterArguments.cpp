/*
 * Sorts the raw arguments into a verb, options and operands in one pass from left to right. The
 * verb has to precede its options, because the verb found decides which names are flags and which
 * take a value. The first error is kept while parsing goes on, so a later --help is still noticed.
 * The operand count is checked once the pass is over.
 */
#include "cli/RosterArguments.h"

#include "cli/Verbs.h"

namespace rw {

void RosterArguments::Parse(const std::vector<std::string>& args)
{
    *this = RosterArguments();
    const RosterVerb* verb = nullptr;
    bool operandsOnly = false;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& a = args[i];
        if (!operandsOnly && a == "--") {
            operandsOnly = true;
            continue;
        }
        // A lone "-" has size 1 and so counts as a verb or operand, not as an option.
        if (!operandsOnly && a.size() > 1 && a[0] == '-') {
            if (a == "--help" || a == "-h") {
                fHelp = true;
                continue;
            }
            if (a == "--version" && !verb) {
                fVersion = true;
                continue;
            }
            // "--group=x" gives "group=x", "-o" gives "o", and "-ofile" gives an empty name, which
            // is refused below.
            std::string name = a.rfind("--", 0) == 0 ? a.substr(2) : a.size() == 2 ? a.substr(1) : std::string();
            std::string value;
            bool hasValue = false;
            if (size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
                hasValue = true;
            }
            if (verb && !hasValue && a[1] == '-' && verb->TakesFlag(name)) {
                // A flag is stored with an empty value, so Option() returns non-null for it.
                fOptions[name] = std::string();
                continue;
            }
            // One-letter options are -x, the others --name.
            if (!verb || name.empty() || (name.size() == 1) != (a[1] != '-') || !verb->TakesOption(name)) {
                if (fError.empty())
                    fError = "unknown option: " + a.substr(0, 64);
                continue;
            }
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    if (fError.empty())
                        fError = "option --" + name + " needs a value";
                    continue;
                }
                // The next argument is taken whatever it looks like, even "--" or one that starts
                // with a dash.
                value = args[++i];
            }
            // When an option is repeated, the last value wins.
            fOptions[name] = value;
            continue;
        }
        if (!verb) {
            verb = FindRosterVerb(a);
            fVerb = a.substr(0, 64);
            if (!verb && fError.empty())
                fError = "unknown verb: " + fVerb;
            continue;
        }
        fOperands.push_back(a);
    }
    if (verb && fError.empty() && !fHelp) {
        if (fOperands.size() < verb->minOperands || fOperands.size() > verb->maxOperands)
            fError = std::string(verb->name) + ": wrong number of operands";
    }
    // "--" alone, say: nothing to do is a usage error too.
    if (!verb && fError.empty() && !fHelp && !fVersion)
        fError = "no verb given";
}

const std::string* RosterArguments::Option(const std::string& name) const
{
    auto it = fOptions.find(name);
    // The pointer leads into fOptions, so it is good only until the next Parse.
    return it == fOptions.end() ? nullptr : &it->second;
}

}  // namespace rw
