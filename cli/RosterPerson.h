// One person file as roster reads it: its path and the texts of the
// attributes that were asked for (a value's bytes up to its first zero).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/PersonSchema.h"

namespace rw {

struct RosterPerson {
    std::string path;
    bool present[F_END] = {};
    std::string fullName;      // "META:name"
    size_t fullNameSize = 0;   // its stored size (the tree wants more than 1)
    bool hasFullName = false;
    size_t groupSize = 0;      // the stored size of "META:group"

    // The text of a field; empty when it is absent or was not read.
    std::string_view Value(FIELDS f) const
    {
        return fStart[f] ? std::string_view(fTexts.data() + fStart[f]) : std::string_view("", 0);
    }
    // Sets a field's text (up to its first zero, as every value is read).
    void SetValue(FIELDS f, std::string_view text);
    // Every field's text empty, the room kept.
    void ClearValues();
    // Room for texts of `bytes` in all, so that setting them grows nothing.
    void ReserveValues(size_t bytes) { fTexts.reserve(bytes); }

    // META:name, or first and last name when it is empty.
    std::string DisplayName() const;
    // The last and first name, split from the full name when both are empty
    // (at its last blank, as the editor does). Views of the person's own
    // texts, not always followed by a zero.
    std::string_view LastName() const;
    std::string_view FirstName() const;
    // `group` is one of the names of its group list.
    bool InGroup(const std::string& group) const;

private:
    // The texts one after the other, each ending in a zero, and where each
    // field's begins (0: empty). A person holds a few short texts of 41
    // fields: 41 strings of its own made one a kilobyte and a half, most of
    // it empty, and at 100,000 persons the memory was most of the time.
    std::string fTexts;
    uint32_t fStart[F_END] = {};
};

}  // namespace rw
