// What the last sync pass between the person files and one vdir saw: for
// every card UID, the card's file name, the person file's path, and of each
// side a fingerprint of the file (device, node, change time, size) and a
// hash of its content. The fingerprint lets a pass skip reading what has not
// been touched; the hash tells a touched file from a changed one.
//
// Kept as text under $XDG_STATE_HOME/rosterweaver/sync/, one file per vdir
// named by a hash of the vdir's path, replaced whole on every write. The
// parser is strict: a file it cannot read whole is refused, never half used.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/support/SupportDefs.h"

namespace rw {

struct SyncFingerprint {
    uint64_t device = 0;
    uint64_t node = 0;
    int64_t changed = 0;  // change time in nanoseconds; 0: read the file next time
    uint64_t size = 0;
    bool operator==(const SyncFingerprint&) const = default;
};

struct SyncRecord {
    std::string uid;
    std::string card;    // leaf name in the vdir
    std::string person;  // path of the person file
    SyncFingerprint personPrint, cardPrint;
    std::string personHash, cardHash;
    bool operator==(const SyncRecord&) const = default;
};

class SyncState {
public:
    explicit SyncState(std::string vdir = std::string());

    // The vdir's state file, under the state folder; made with mode 0700.
    static status_t FolderPath(std::string* path);
    // The leaf of a vdir's state file: a hash of its path, so any path is a
    // safe name.
    static std::string LeafFor(const std::string& vdir);

    // Reads the state of this vdir; a missing file is an empty state.
    // B_BAD_DATA with `error` set when the file is damaged.
    status_t Load(std::string* error);
    // Writes the state atomically, only when it differs from what Load read
    // or Save last wrote.
    status_t Save(std::string* error);

    std::string Serialize() const;
    // False (and `error` naming the line) on anything it does not expect.
    bool Parse(const std::string& text, std::string* error);

    std::map<std::string, SyncRecord>& Records() { return fRecords; }
    const std::string& Vdir() const { return fVdir; }

private:
    std::string fVdir;
    std::map<std::string, SyncRecord> fRecords;  // by UID
    std::string fStored;                          // what the file holds
};

}  // namespace rw
