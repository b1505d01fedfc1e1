/*
 * Splits a pre-fill argument at its first blank and looks the name up among the attributes open to
 * the command line.
 */
#include "app/PrefillArgument.h"

#include <cstring>

namespace rw {

FIELDS ParsePrefillArgument(const char* argument, const char** value)
{
    if (value)
        *value = nullptr;
    if (!argument)
        return F_END;
    const char* blank = strchr(argument, ' ');
    if (!blank)
        return F_END;
    // For "META:firstname Ann" this is 14, and the value starts at offset 15; later blanks belong
    // to the value.
    const size_t nameLength = size_t(blank - argument);
    for (const PersonField& f : kPersonFields) {
        if (!f.commandLine)
            continue;
        if (strlen(f.attribute) == nameLength && memcmp(f.attribute, argument, nameLength) == 0) {
            if (value)
                *value = blank + 1;
            return f.field;
        }
    }
    return F_END;
}

}  // namespace rw
