// A command-line argument that pre-fills a field: an attribute name, one
// blank, and the value (every byte after that blank).
#pragma once

#include "model/PersonSchema.h"

namespace rw {

// The field that `argument` sets and, through `value`, where its value starts
// inside `argument`. F_END when the name before the first blank is not a
// settable attribute (compared whole and case-sensitively), or when the
// argument has no blank at all (it then carries no value and is skipped).
FIELDS ParsePrefillArgument(const char* argument, const char** value);

}  // namespace rw
