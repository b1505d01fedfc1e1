// vCard import and export for person files, as pure functions: nothing here
// opens a file or draws.
//
// Import: wrap the .vcf file in a std::istream and give it to a CardReader;
// each Next() yields one CardPerson (or a refused card with its message and
// line, which the caller reports; the next cards still follow). Call
// FitToRoom() on the person and report what its CardRoomReport lists as
// dropped; a report that does not fit means the person cannot be written at
// all. Then write ToAttributes(person) to a new person file: the 41 "META:"
// attributes and the rosterweaver.* ones (UID, REV, leftover lines).
//
// Export: read a person file's attributes, FromAttributes() them, and give
// the CardPerson to CardWriter::Write() (vCard 4.0, or 3.0 by option). A
// person without a UID gets CardWriter::UidFor(); store that as
// rosterweaver.uid so the UID stays the same after later edits.
#pragma once

#include "model/CardMapping.h"
#include "model/CardPerson.h"
#include "model/CardReader.h"
#include "model/CardRoom.h"
#include "model/CardWriter.h"

namespace rw {


}  // namespace rw
