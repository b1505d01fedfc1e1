// Brings cards into a folder of person files, one card at a time: a card
// updates the person it matches (by UID, else by full name and first e-mail
// address) or becomes a new person file named as a save names it. An update
// writes only when a value differs, so importing the same cards again leaves
// every file byte for byte as it was. Not tied to the command line, so the
// window can import too.
#pragma once

#include <string>
#include <unordered_map>

#include "model/CardPerson.h"
#include "platform/support/SupportDefs.h"

namespace rw {

class PersonImport {
public:
    enum class Result { Created, Updated, Unchanged, Refused };

    struct Outcome {
        Result result = Result::Refused;
        std::string leaf;     // the person's file name afterwards
        std::string dropped;  // what FitToRoom dropped, "" for nothing
        std::string error;    // why a card was refused
    };

    explicit PersonImport(std::string folder);

    // Creates the folder when it is missing and learns the persons in it.
    status_t Open(std::string* error);

    // Imports one card; `person` is fitted into a file's room first.
    Outcome Apply(CardPerson person);

    // Writes `person` (fitted first) into the person file at `path`, which
    // may lie outside the folder: only what differs, all or nothing, renamed
    // after the person when its name changed. No matching; the outcome's
    // `leaf` is the file's whole path afterwards.
    Outcome UpdateFile(const std::string& path, CardPerson person);

    // A new person file in the folder for `person` (fitted first), matched
    // to nobody.
    Outcome CreateNew(CardPerson person);

    // A leaf name for a full name that stays inside the folder: "/" becomes
    // "-", a leading "." becomes "_", control characters are dropped, the
    // length is bounded (at a UTF-8 boundary); empty gives "Unnamed person".
    static std::string SafeLeaf(const std::string& fullName);

    // The matching key of a person without a UID: its full name and first
    // e-mail address; "" when both are empty.
    static std::string NameKey(const std::string& fullName, const std::string* const emails[5]);

private:
    Outcome Create(const CardPerson& person);
    Outcome Update(std::string leaf, const CardPerson& person);  // a copy: the maps change under it
    // The write of an update; `leaf` of the outcome is the file's leaf
    // afterwards, the keys say what the person was and is found by.
    Outcome WriteInto(const std::string& path, const CardPerson& person, std::string* oldKey, std::string* oldUid,
                      std::string* newUid);
    void Learn(const std::string& leaf, const std::string& uid, const std::string& key);

    std::string fFolder;
    std::unordered_map<std::string, std::string> fByUid;   // UID -> leaf
    std::unordered_map<std::string, std::string> fByName;  // NameKey -> leaf
    std::unordered_map<std::string, std::string> fUidOf;   // leaf -> UID, for persons found by name
};

}  // namespace rw
