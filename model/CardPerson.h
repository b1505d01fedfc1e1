// A person as the vCard codec sees it: the 40 field values, the full name,
// and what a card holds beyond them (its UID, its REV, and the leftover
// property lines). It converts to and from the attributes of a person file;
// the codec itself never touches a file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/PersonSchema.h"

namespace rw {

// Attributes of the program's own namespace, beside the "META:" ones.
extern const char* const kCardUidAttribute;    // "rosterweaver.uid"
extern const char* const kCardRevAttribute;    // "rosterweaver.rev"
extern const char* const kCardExtraAttribute;  // "rosterweaver.vcard"

using CardAttributes = std::vector<std::pair<std::string, std::string>>;

struct CardPerson {
    std::string values[F_END];  // indexed by FIELDS
    std::string fullName;       // "META:name"
    std::string uid;            // the card's UID as read, e.g. "urn:uuid:..."
    std::string rev;            // the card's REV as read
    // The property lines no field holds, one unfolded content line each
    // (UTF-8, 4.0 escaping, no CHARSET or quoted-printable), joined by "\n".
    std::string extra;

    // The leftover lines one by one, and back.
    std::vector<std::string> ExtraLines() const;
    void SetExtraLines(const std::vector<std::string>& lines);

    bool operator==(const CardPerson&) const = default;
};

// All 41 "META:" attributes (the 40 fields in table order, then the full
// name; empty values included), then the rosterweaver.* ones that are not
// empty.
CardAttributes ToAttributes(const CardPerson& person);

// The reverse; attributes it does not know are ignored, a value ends at its
// first zero byte.
CardPerson FromAttributes(const CardAttributes& attributes);

}  // namespace rw
