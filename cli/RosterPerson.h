// One person file as roster reads it: its path and the texts of the
// attributes that were asked for (a value's bytes up to its first zero).
#pragma once

#include <string>

#include "model/PersonSchema.h"

namespace rw {

struct RosterPerson {
    std::string path;
    std::string value[F_END];
    bool present[F_END] = {};
    std::string fullName;      // "META:name"
    size_t fullNameSize = 0;   // its stored size (the tree wants more than 1)
    bool hasFullName = false;
    size_t groupSize = 0;      // the stored size of "META:group"

    // META:name, or first and last name when it is empty.
    std::string DisplayName() const;
    // The last and first name, split from the full name when both are empty
    // (at its last blank, as the editor does).
    std::string LastName() const;
    std::string FirstName() const;
    // `group` is one of the names of its group list.
    bool InGroup(const std::string& group) const;
};

}  // namespace rw
