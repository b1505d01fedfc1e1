// Operators of query predicates, as the postfix form pushes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

enum query_op : int32_t {
    B_INVALID_OP = 0,
    B_EQ = 1,
    B_GT = 2,
    B_GE = 3,
    B_LT = 4,
    B_LE = 5,
    B_NE = 6,
    B_CONTAINS = 7,
    B_BEGINS_WITH = 8,
    B_ENDS_WITH = 9,
    B_AND = 0x101,
    B_OR = 0x102,
    B_NOT = 0x103,
};

// One value fetched with an answer, as BQuery::GetFetchedValue gives it:
// `status` B_OK (with text, length and stored set), B_ENTRY_NOT_FOUND (the
// file has no such attribute) or B_NOT_SUPPORTED (the index does not hold it).
struct fetched_value {
    const char* text;
    size_t length;
    size_t stored;
    int32_t status;
};

// Judges an answer by its fetched values (one for each fetched name, in
// their order) before it is kept: false leaves it out.
using fetch_filter = std::function<bool(const fetched_value* values, size_t count)>;
