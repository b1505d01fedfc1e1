// Fitting a person into the room a file system gives one file's attributes.
// ext4 keeps all extended attributes of a file in one 4 KiB block; a person
// whose attributes do not fit cannot be written. What a card brings beyond the
// fields is dropped first, largest line first (typically a PHOTO), and every
// dropped line is reported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/CardPerson.h"

namespace rw {

// The bytes all of a person's attributes may take: the 4,096 of an ext4
// block less its header, the file type attribute and some slack.
constexpr size_t kCardAttributeRoom = 3900;

struct CardRoomReport {
    bool fits = true;              // false: even without leftovers the fields are too big
    size_t bytes = 0;              // what the attributes take after dropping
    std::vector<std::string> dropped;  // property names of dropped lines, in dropping order

    // "dropped 2 properties that did not fit: PHOTO, X-ALBUM", or "".
    std::string Message() const;
};

// What one attribute takes in an ext4 block: a 16-byte entry, the name (the
// "user." prefix is stored as one index byte) and the value with its
// terminating zero, each padded to 4 bytes.
size_t CardAttributeCost(std::string_view name, std::string_view value);

// What all of ToAttributes(person) takes.
size_t CardPersonCost(const CardPerson& person);

// Drops leftover lines, largest first, until the person fits into `room`.
CardRoomReport FitToRoom(CardPerson& person, size_t room = kCardAttributeRoom);

}  // namespace rw
