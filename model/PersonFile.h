// The person file as the editor reads and writes it: one attribute per field
// plus the full name, every value a text with its terminating zero byte, and
// the file named after the person. These helpers know nothing of controls, so
// the load and save rules can be checked on plain files.
#pragma once

#include <string>

#include "model/PersonSchema.h"
#include "platform/support/SupportDefs.h"

class BEntry;
class BNode;
class BFile;
struct entry_ref;

namespace rw {

// Reads attribute `name` as a loaded value: its bytes up to the first zero
// byte, or all of them when there is none; the stored type is not looked at.
// False (and `text` emptied) when the node is null or unusable or has no such
// attribute.
bool ReadPersonText(const BNode* node, const char* name, std::string* text);

// Writes `text` with its terminating zero as a string attribute. B_OK only
// when the whole value was written.
status_t WritePersonText(BNode* node, const char* name, const char* text);

// The full name: first name, one space, last name, however long.
std::string PersonFullName(const char* first, const char* last);

// What a save managed to write.
struct PersonWriteResult {
    bool fieldWritten[F_END] = {};
    bool fullNameWritten = false;
    status_t firstError = B_OK;            // of the first write that failed
    const char* firstFailed = nullptr;     // its attribute name
    bool Complete() const { return firstError == B_OK; }
};

// Writes the 40 values (values[i] for field i, null taken as empty) and the
// full name built from the first two, in kPersonSaveOrder. Every write is
// tried even after one failed, so whatever fits is stored.
PersonWriteResult WritePerson(BNode* node, const char* const values[F_END]);

// The attribute a save-order entry stands for: the field's, or the full
// name for F_END.
const char* PersonAttributeName(FIELDS field);

// What a file holds of the 41 attributes, absence included; index F_END is
// the full name. Values are kept as stored (their bytes up to the first
// zero), so they can be written back.
struct PersonSnapshot {
    bool present[F_END + 1] = {};
    std::string value[F_END + 1];
};
void ReadPersonSnapshot(const BNode* node, PersonSnapshot* snapshot);

// Puts the 41 attributes back as `before` holds them: present ones written,
// absent ones removed. B_OK when every one went back.
status_t RestorePerson(BNode* node, const PersonSnapshot& before);

// A save as one step: the 40 values and `fullName` are all written, or, when
// one write fails, those already written are put back to `before` and
// nothing is renamed. B_OK or the first write's failure (its attribute in
// `failed`).
status_t WritePersonAllOrNothing(BNode* node, const char* const values[F_END], const std::string& fullName,
                                 const PersonSnapshot& before, const char** failed);

// A whole save of a person into *file, the entry's open file: the 40
// values and `fullName` are written all or nothing, under a journal that a
// later start rolls back if this program is killed half way (see
// SaveJournal), then the file is renamed after `fullName` and reopened into
// *file. On failure the file is as it was, not renamed; `failed` names the
// attribute whose write failed, if one did.
status_t SavePerson(BFile** file, BEntry* entry, const char* const values[F_END], const std::string& fullName,
                    const char** failed);

// A file is a person when it is typed as one or carries any "META:"
// attribute; otherwise `why` says which of the two it lacks.
bool IsPersonFile(const entry_ref& ref, std::string* why);

// Gives the entry the person's name: nothing when it already has exactly
// `name`; otherwise `name`, then "name 2", "name 3", ... until a rename does
// not fail for a taken name. Any other failure ends the attempt with the
// entry keeping its present name; that status is returned. On success the
// name taken is in `taken` (when given).
status_t RenameAfterPerson(BEntry* entry, const char* name, std::string* taken = nullptr);

}  // namespace rw
