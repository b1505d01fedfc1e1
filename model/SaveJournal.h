// The journal of a save under way. A save of a person writes 41 attributes
// one after another and then renames the file; a program killed in between
// would leave a file whose names and group disagree. So before writing, the
// save records in the state folder what the file held and what is being
// written, and holds a lock on that record until it is done; the record goes
// when the save ends, well or badly. At the next start, a record nobody
// holds is a save that never ended: the file is put back as it was (names,
// group, every field), and what was being saved becomes the draft that the
// program offers back, so nothing typed is lost either.
#pragma once

#include <string>

#include "model/PersonFile.h"
#include "platform/storage/NodeRef.h"

class BFile;

namespace rw {

class SaveJournal {
public:
    SaveJournal();
    ~SaveJournal();
    SaveJournal(const SaveJournal&) = delete;
    SaveJournal& operator=(const SaveJournal&) = delete;

    // Records the save about to happen. When the record cannot be written
    // the save may still go on, only unprotected; the status says so.
    status_t Begin(const std::string& path, const node_ref& node, const PersonSnapshot& before,
                   const char* const values[F_END], const std::string& fullName);
    // The save is over: the record goes.
    void End();

    // Puts back every file whose save a program that ended left unfinished,
    // turning what it was saving into the draft. Returns how many.
    static int32 RecoverAll();

private:
    BFile* fFile;
    std::string fLeaf;
};

// The journal's bytes and back (exposed for the fuzzer).
struct SaveRecord {
    std::string path;
    node_ref node;
    PersonSnapshot before;
    std::string value[F_END];
    std::string fullName;
};
std::string EncodeSaveRecord(const SaveRecord& record);
bool DecodeSaveRecord(const std::string& bytes, SaveRecord* record);

}  // namespace rw
