// One two-way pass between the person files and a vdir, the folder of
// .vcf files (one card each) that vdirsyncer and khard keep. What changed
// since the last pass (SyncState) goes to the other side: a person to its
// card (written to a hidden temporary name, then renamed), a card into its
// person (through the import's update: only what differs, all or nothing).
// A new card becomes a person in the people folder, a new person a card. A
// deletion moves the other side's person to the trash or deletes its card.
// Changed on both sides: the person's version goes to the card and the
// card's version becomes a second person marked as a conflict copy, so
// nothing is lost and nothing is merged behind the user's back.
//
// Not tied to the command line: `roster sync` and the window's sync service
// both run it. Never run two passes over one vdir at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace rw {

struct VdirSyncReport {
    size_t cardsWritten = 0;
    size_t cardsDeleted = 0;
    size_t personsCreated = 0;
    size_t personsUpdated = 0;
    size_t personsTrashed = 0;
    size_t unchanged = 0;
    std::vector<std::string> refused;    // cards that could not be read: "NAME.vcf: line 3: ..."
    std::vector<std::string> conflicts;  // what was kept twice, and why
    std::vector<std::string> dropped;    // what a person file had no room for
    std::vector<std::string> failures;   // writes that did not happen

    // "2 cards written, 0 deleted, 1 person created, 3 updated, 0 moved to
    // the trash, 1 conflict, 0 cards refused"
    std::string Summary() const;
    // Nothing refused and nothing failed.
    bool Clean() const { return refused.empty() && failures.empty(); }
    // Something was written on either side.
    bool Wrote() const
    {
        return cardsWritten + cardsDeleted + personsCreated + personsUpdated + personsTrashed > 0;
    }
};

class VdirSync {
public:
    // `vdir`: the folder of cards; `people`: where new persons go (~/people).
    VdirSync(std::string vdir, std::string people);

    // One pass over `persons`, the paths of every person file (as the live
    // query finds them). B_OK when the pass ran (the report says what it
    // did, refusals included); an error with `error` set when it could not
    // start (no vdir, damaged state).
    status_t Run(const std::vector<std::string>& persons, VdirSyncReport* report, std::string* error);

    // The same pass, with the persons listed by `listPersons` once the pass
    // holds the vdir: what the last pass saw and the cards' fingerprints
    // load meanwhile, since neither needs the persons. A lister that fails
    // says why in its string; the pass then stops with that error.
    using PersonLister = std::function<bool(std::vector<std::string>* paths, std::string* why)>;
    status_t Run(const PersonLister& listPersons, VdirSyncReport* report, std::string* error);

    // For a process that ends after the pass: what the pass held is left
    // to the system instead of being freed piece by piece.
    void LeaveMemoryToProcessEnd(bool leave) { fLeaveMemory = leave; }

    // The file name of a card with this UID: "UID.vcf" when the UID is a
    // safe file name, else a hash of it, so no UID ever becomes a path.
    static std::string CardLeafFor(const std::string& uid);

    // The hash of a person's content as the pass compares it.
    static std::string PersonHash(const std::string& path, bool* isPerson = nullptr);

private:
    std::string fVdir;
    std::string fPeople;
    bool fLeaveMemory = false;
};

}  // namespace rw
