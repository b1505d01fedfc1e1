// The command line of `roster`: a verb, its options and its operands.
// Parsing never touches a file; what is wrong is said in Error().
#pragma once

#include <map>
#include <string>
#include <vector>

namespace rw {

class RosterArguments {
public:
    // `args` without the program name.
    void Parse(const std::vector<std::string>& args);

    const std::string& Verb() const { return fVerb; }
    bool Help() const { return fHelp; }
    bool Version() const { return fVersion; }
    const std::vector<std::string>& Operands() const { return fOperands; }
    // The value of option --NAME, or null.
    const std::string* Option(const std::string& name) const;
    // Empty when the line is well formed.
    const std::string& Error() const { return fError; }

private:
    std::string fVerb;
    bool fHelp = false;
    bool fVersion = false;
    std::vector<std::string> fOperands;
    std::map<std::string, std::string> fOptions;
    std::string fError;
};

}  // namespace rw
