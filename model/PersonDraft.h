// A draft: the unsaved edits of one person, kept in the state folder so that
// a program ended from outside (a logout, a lost display, a crash) loses
// nothing typed. The next start offers the draft back; restoring puts each
// changed field into the editor as an edit, declining removes the draft.
#pragma once

#include <string>

#include "model/PersonSchema.h"

namespace rw {

struct PersonDraft {
    // The person file, or empty for a new person that has no file yet.
    std::string path;
    std::string value[F_END];
    bool changed[F_END] = {};

    bool AnyChanged() const;
    // "Ann Lee" from the first and last name, or what the file is called.
    std::string DisplayName() const;
};

// The draft's bytes and back. Decode refuses anything malformed.
std::string EncodeDraft(const PersonDraft& draft);
bool DecodeDraft(const std::string& bytes, PersonDraft* draft);

// The one draft of the state folder.
status_t WriteDraft(const PersonDraft& draft);
bool ReadDraft(PersonDraft* draft);
void RemoveDraft();

}  // namespace rw
