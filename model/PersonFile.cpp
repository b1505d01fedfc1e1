/*
 * Stores a person as string attributes of one file and renames the file after the person.
 * SavePerson ties the steps together: it takes a snapshot, begins the journal, writes all
 * attributes or restores the snapshot, and only then renames and reopens the file. In the loops
 * over attributes F_END is not a field but stands for the full name, so arrays that include it
 * have F_END + 1 places.
 */
#include "model/PersonFile.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/GroupList.h"
#include "platform/storage/Entry.h"
#include "model/SaveJournal.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"
#include "platform/storage/Path.h"
#include "platform/support/String.h"
#include "platform/storage/NodeInfo.h"
#include "platform/storage/StorageDefs.h"

namespace rw {

bool ReadPersonText(const BNode* node, const char* name, std::string* text)
{
    // Emptied before any check, so a caller reusing one string never sees the previous attribute's
    // text after a failure.
    text->clear();
    if (!node || node->InitCheck() != B_OK)
        return false;
    return node->ReadAttrText(name, text) == B_OK;
}

status_t WritePersonText(BNode* node, const char* name, const char* text)
{
    if (!node)
        return B_NO_INIT;
    if (!text)
        text = "";
    // "Ann" is stored as 4 bytes and an empty text as 1. An empty field therefore still exists as
    // an attribute, which a snapshot tells apart from an absent one.
    size_t size = strlen(text) + 1;
    ssize_t written = node->WriteAttr(name, B_STRING_TYPE, 0, text, size);
    if (written < 0)
        return status_t(written);
    // A short write has no error code of its own, yet must not count as stored.
    return size_t(written) == size ? B_OK : B_IO_ERROR;
}

// The blank is added even when a part is missing: "Ann" without a last name gives "Ann " and two
// empty names give " ".
std::string PersonFullName(const char* first, const char* last)
{
    std::string name(first ? first : "");
    name += ' ';
    name += last ? last : "";
    return name;
}

PersonWriteResult WritePerson(BNode* node, const char* const values[F_END])
{
    PersonWriteResult result;
    std::string fullName = PersonFullName(values[F_FIRSTNAME], values[F_LASTNAME]);
    for (FIELDS field : kPersonSaveOrder) {
        const char* attribute = field == F_END ? kFullNameAttribute : kPersonFields[field].attribute;
        const char* text = field == F_END ? fullName.c_str() : values[field];
        status_t status = WritePersonText(node, attribute, text);
        if (status == B_OK) {
            if (field == F_END)
                result.fullNameWritten = true;
            else
                result.fieldWritten[field] = true;
        } else if (result.firstError == B_OK) {
            result.firstError = status;
            result.firstFailed = attribute;
        }
    }
    return result;
}

const char* PersonAttributeName(FIELDS field)
{
    return field == F_END ? kFullNameAttribute : kPersonFields[field].attribute;
}

void ReadPersonSnapshot(const BNode* node, PersonSnapshot* snapshot)
{
    for (int32 i = 0; i <= F_END; i++)
        snapshot->present[i] = ReadPersonText(node, PersonAttributeName(FIELDS(i)), &snapshot->value[i]);
}

// Goes on after a failure so that as much as possible is put back, and returns the first error.
status_t RestorePerson(BNode* node, const PersonSnapshot& before)
{
    status_t result = B_OK;
    for (int32 i = 0; i <= F_END; i++) {
        const char* name = PersonAttributeName(FIELDS(i));
        status_t status;
        if (before.present[i]) {
            status = WritePersonText(node, name, before.value[i].c_str());
        } else {
            status = node->RemoveAttr(name);
            // An attribute that was absent before and was never written is already as it should
            // be.
            if (status == B_ENTRY_NOT_FOUND)
                status = B_OK;
        }
        if (status != B_OK && result == B_OK)
            result = status;
    }
    return result;
}

// Stops at the first failed write, unlike WritePerson. The status returned is that of the write,
// not of the restore that follows it.
status_t WritePersonAllOrNothing(BNode* node, const char* const values[F_END], const std::string& fullName,
                                 const PersonSnapshot& before, const char** failed)
{
    if (failed)
        *failed = nullptr;
    if (!node || node->InitCheck() != B_OK)
        return node ? node->InitCheck() : B_NO_INIT;
    for (FIELDS field : kPersonSaveOrder) {
        const char* attribute = PersonAttributeName(field);
        const char* text = field == F_END ? fullName.c_str() : values[field];
        status_t status = WritePersonText(node, attribute, text);
        if (status != B_OK) {
            if (failed)
                *failed = attribute;
            // The file must not keep half a person: what fitted goes back.
            RestorePerson(node, before);
            return status;
        }
    }
    return B_OK;
}

// On success the BFile behind *file is deleted and replaced, so callers must not hold on to the
// old pointer. On failure *file stays the same object.
status_t SavePerson(BFile** file, BEntry* entry, const char* const values[F_END], const std::string& fullName,
                    const char** failed)
{
    if (failed)
        *failed = nullptr;
    if (!*file || !entry)
        return B_NO_INIT;
    status_t status = (*file)->InitCheck();
    if (status != B_OK)
        return status;
    BPath path;
    SaveJournal journal;
    PersonSnapshot before;
    // Must come before the first write, since both the journal and the restore rely on these old
    // values.
    ReadPersonSnapshot(*file, &before);
    node_ref node;
    // The journal has to begin before any attribute changes. If the path or the node cannot be
    // found, the save goes on with only the snapshot to fall back on.
    if (path.SetTo(entry) == B_OK && (*file)->GetNodeRef(&node) == B_OK)
        journal.Begin(path.Path(), node, before, values, fullName);
    status = WritePersonAllOrNothing(*file, values, fullName, before, failed);
    // Writes into a file that another program removed meanwhile reach
    // nothing anyone will read again.
    if (status == B_OK && !entry->Exists())
        status = B_ENTRY_NOT_FOUND;
    if (status != B_OK)
        return status;
    delete *file;
    *file = nullptr;
    // The values are stored by now, so a rename that fails does not fail the save; the entry then
    // keeps its present name and is reopened under it.
    RenameAfterPerson(entry, fullName.c_str());
    *file = new BFile(entry, B_READ_WRITE);
    return B_OK;
}

// Tries the type first and looks through the attribute names only if that does not match. The
// reason is set only when the answer is false.
bool IsPersonFile(const entry_ref& ref, std::string* why)
{
    BNode node(&ref);
    if (node.InitCheck() != B_OK) {
        if (why)
            *why = std::string("it cannot be read (") + status_text(node.InitCheck()) + ")";
        return false;
    }
    char type[B_MIME_TYPE_LENGTH] = "";
    BNodeInfo info(&node);
    if (info.GetType(type) == B_OK && std::strcmp(type, kPersonMimeType) == 0)
        return true;
    char name[B_ATTR_NAME_LENGTH];
    while (node.GetNextAttrName(name) == B_OK) {
        // Compares just the first 5 characters, so one attribute such as "META:group" is enough.
        if (std::strncmp(name, "META:", 5) == 0)
            return true;
    }
    if (why)
        *why = "it is not a person file: it has neither the Person type nor any person attribute";
    return false;
}

// The name must not be null. When the rename fails, taken is left as it was.
status_t RenameAfterPerson(BEntry* entry, const char* name, std::string* taken)
{
    char current[B_FILE_NAME_LENGTH];
    status_t status = entry->GetName(current);
    if (status != B_OK)
        return status;
    std::string candidate(name);
    if (candidate == current) {
        if (taken)
            *taken = candidate;
        return B_OK;
    }
    // Each taken name is an entry of the directory, so the count ends long
    // before the counter could overflow.
    for (int counter = 2;; counter++) {
        // False means an existing entry is not replaced. Letting the rename itself report a taken
        // name leaves no gap between a check and the move.
        status = entry->Rename(candidate.c_str(), false);
        if (status != B_FILE_EXISTS)
            break;
        if (counter == INT_MAX)
            return B_FILE_EXISTS;
        // Rebuilt from the plain name each round; adding to the last candidate would give "Ann Lee
        // 2 3" instead of "Ann Lee 3".
        candidate = name;
        candidate += ' ';
        candidate += std::to_string(counter);
    }
    if (status == B_OK && taken)
        *taken = candidate;
    return status;
}

}  // namespace rw
