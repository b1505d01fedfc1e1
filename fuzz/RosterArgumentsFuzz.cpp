// Fuzzes roster's argument parser: the input is split at zero bytes into
// arguments; parsing must never crash, and a line it accepts names a verb.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/RosterArguments.h"
#include "cli/Verbs.h"

using namespace rw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size && args.size() < 64; i++) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    RosterArguments parsed;
    parsed.Parse(args);
    if (parsed.Error().empty() && !parsed.Help() && !parsed.Version() && !FindRosterVerb(parsed.Verb()))
        __builtin_trap();
    return 0;
}
