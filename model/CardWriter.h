// Writes a CardPerson as one vCard: 4.0 unless 3.0 is asked for, UTF-8,
// CRLF line ends, folded at 75 octets, with UID and REV. The person's
// leftover lines follow the fields, so a card read and written again keeps
// every property it had.
//
// UID: the person's own (the one its card was imported with) or, for a
// person that never had one, the caller's `uid`; failing both, one derived
// from the person's values (StableUid), so the same person always gets the
// same UID. The caller stores what UidFor() returns with the person
// (rosterweaver.uid), so that later edits do not change it.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "model/CardPerson.h"

namespace rw {

enum class CardVersion { V3, V4 };

struct CardWriteOptions {
    CardVersion version = CardVersion::V4;
    std::string uid;  // for a person without one
    std::string rev;  // "" : the person's REV, or the present time
    std::string prodId = "-//Roster Weaver//vCard//EN";
};

class CardWriter {
public:
    static std::string Write(const CardPerson& person, const CardWriteOptions& options = {});

    // The UID Write gives the person.
    static std::string UidFor(const CardPerson& person, const CardWriteOptions& options = {});

    // A UUID-shaped text (version 8, "custom") hashed from `seed`: the same
    // seed always gives the same UID.
    static std::string StableUid(std::string_view seed);

    // A REV value for a time: "20240131T235959Z".
    static std::string Timestamp(std::time_t when);
};

}  // namespace rw
