// Operators of query predicates, as the postfix form pushes them.
#pragma once

#include <cstdint>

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
