/*
 * Keeps a record on disk while a person file is being written, so that a save cut off midway can
 * be undone later. Begin stores the file's node, its old values and the new ones in a locked state
 * file, and End removes it once the write has returned. RecoverAll goes through the records left
 * behind, skips those still locked, puts the old values back and turns the new ones into a draft.
 * The lock is what tells a running save from a dead one, so it must be held from Begin to End.
 */
#include "model/SaveJournal.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "model/PersonDraft.h"
#include "model/StateFolder.h"
#include "platform/app/Message.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Path.h"

namespace rw {

namespace {

constexpr uint32 kRecordCode = rw_fourcc("RWsj");
const char* const kPrefix = "save-";

// Tells apart several journals of one process; the team number in the leaf tells apart processes.
std::atomic<int32> gCounter{0};

// Compares the node, not the name, so another file that has since taken the old name is not
// mistaken for the saved one.
bool SameNode(const BEntry& entry, const node_ref& node)
{
    node_ref found;
    return entry.InitCheck() == B_OK && entry.GetNodeRef(&found) == B_OK && found == node;
}

// Where the file of a record is now: under its old name, or, when the save
// had renamed it already, under another name of the same folder.
bool FindFile(const SaveRecord& record, BEntry* where)
{
    where->SetTo(record.path.c_str(), false);
    if (SameNode(*where, record.node))
        return true;
    size_t slash = record.path.rfind('/');
    if (slash == std::string::npos)
        return false;
    // For "/home/Ann" this opens "/home"; for "/Ann" the slash is at 0 and one character is kept,
    // giving "/".
    BDirectory dir(record.path.substr(0, slash ? slash : 1).c_str());
    if (dir.InitCheck() != B_OK)
        return false;
    BEntry entry;
    while (dir.GetNextEntry(&entry, false) == B_OK) {
        if (SameNode(entry, record.node)) {
            *where = entry;
            return true;
        }
    }
    return false;
}

// If the file is gone, only the draft is written.
void RollBack(const SaveRecord& record)
{
    BEntry entry;
    if (FindFile(record, &entry)) {
        BNode node(&entry);
        if (node.InitCheck() == B_OK)
            RestorePerson(&node, record.before);
        // A slash is certain here, because DecodeSaveRecord refuses a path that does not begin
        // with one.
        size_t slash = record.path.rfind('/');
        std::string leaf = record.path.substr(slash + 1);
        char name[B_FILE_NAME_LENGTH];
        // The false forbids replacing a file that now has the old name; the person then keeps its
        // present name.
        if (entry.GetName(name) == B_OK && leaf != name)
            entry.Rename(leaf.c_str(), false);
    }
    // What was being saved is offered back at this start.
    PersonDraft draft;
    draft.path = record.path;
    for (int32 i = 0; i < F_END; i++) {
        draft.value[i] = record.value[i];
        draft.changed[i] = !record.before.present[i] || record.before.value[i] != record.value[i];
    }
    if (draft.AnyChanged())
        WriteDraft(draft);
}

}  // namespace

// Values added under one name form a list read back by index, so absent attributes are added too;
// skipping one would shift all later fields.
std::string EncodeSaveRecord(const SaveRecord& record)
{
    BMessage message(kRecordCode);
    message.AddString("path", record.path.c_str());
    message.AddInt64("device", int64(record.node.device));
    message.AddInt64("node", int64(record.node.node));
    for (int32 i = 0; i <= F_END; i++) {
        message.AddBool("present", record.before.present[i]);
        message.AddString("before", record.before.value[i].c_str());
    }
    for (int32 i = 0; i < F_END; i++)
        message.AddString("value", record.value[i].c_str());
    message.AddString("fullName", record.fullName.c_str());
    return message.Flatten();
}

// Reads into a local record and copies it at the end, so `record` is untouched when anything is
// missing.
bool DecodeSaveRecord(const std::string& bytes, SaveRecord* record)
{
    BMessage message;
    if (message.Unflatten(bytes.data(), ssize_t(bytes.size())) != B_OK || message.what != kRecordCode)
        return false;
    SaveRecord read;
    const char* text = nullptr;
    int64 device = 0, node = 0;
    if (message.FindString("path", &text) != B_OK || !text || text[0] != '/' ||
        message.FindInt64("device", &device) != B_OK || message.FindInt64("node", &node) != B_OK)
        return false;
    read.path = text;
    read.node = node_ref(dev_t(device), ino_t(node));
    for (int32 i = 0; i <= F_END; i++) {
        if (message.FindBool("present", i, &read.before.present[i]) != B_OK ||
            message.FindString("before", i, &text) != B_OK || !text)
            return false;
        read.before.value[i] = text;
    }
    for (int32 i = 0; i < F_END; i++) {
        if (message.FindString("value", i, &text) != B_OK || !text)
            return false;
        read.value[i] = text;
    }
    if (message.FindString("fullName", &text) != B_OK || !text)
        return false;
    read.fullName = text;
    *record = read;
    return true;
}

SaveJournal::SaveJournal() : fFile(nullptr) {}

SaveJournal::~SaveJournal()
{
    End();
}

status_t SaveJournal::Begin(const std::string& path, const node_ref& node, const PersonSnapshot& before,
                            const char* const values[F_END], const std::string& fullName)
{
    // One journal holds at most one record, so an earlier one is ended first.
    End();
    SaveRecord record;
    record.path = path;
    record.node = node;
    record.before = before;
    for (int32 i = 0; i < F_END; i++)
        record.value[i] = values[i] ? values[i] : "";
    record.fullName = fullName;
    std::string bytes = EncodeSaveRecord(record);

    std::string leaf = kPrefix + std::to_string(current_team()) + "-" + std::to_string(gCounter.fetch_add(1));
    // Locked before it gets its name, so a recovery never takes the record
    // of a save that is still running.
    BFile* file = nullptr;
    status_t status = WriteStateFile(leaf.c_str(), bytes, &file);
    if (status != B_OK)
        return status;
    fFile = file;
    fLeaf = leaf;
    return B_OK;
}

void SaveJournal::End()
{
    if (!fFile)
        return;
    // Removed while the lock is still held, so no recovery can pick up the record of a finished
    // save.
    RemoveStateFile(fLeaf.c_str());
    delete fFile;  // the lock goes with the descriptor
    fFile = nullptr;
    fLeaf.clear();
}

int32 SaveJournal::RecoverAll()
{
    std::string folder;
    if (StateFolder(&folder) != B_OK)
        return 0;
    BDirectory dir(folder.c_str());
    if (dir.InitCheck() != B_OK)
        return 0;
    // The names are gathered first because the loop below removes files from the folder being
    // listed.
    std::vector<std::string> leaves;
    BEntry entry;
    while (dir.GetNextEntry(&entry, false) == B_OK) {
        char name[B_FILE_NAME_LENGTH];
        if (entry.GetName(name) == B_OK && std::strncmp(name, kPrefix, std::strlen(kPrefix)) == 0)
            leaves.push_back(name);
    }
    int32 recovered = 0;
    for (const std::string& leaf : leaves) {
        BFile file((folder + "/" + leaf).c_str(), B_READ_WRITE);
        // A record still locked belongs to a save that is running now.
        if (file.InitCheck() != B_OK || file.Lock() != B_OK)
            continue;
        std::string bytes;
        SaveRecord record;
        if (ReadStateFile(leaf.c_str(), &bytes) == B_OK && DecodeSaveRecord(bytes, &record)) {
            RollBack(record);
            recovered++;
        }
        // Comes after RollBack, so a recovery that is itself cut off can start again from the
        // record. An unreadable record is removed as well, but not counted.
        RemoveStateFile(leaf.c_str());
    }
    return recovered;
}

}  // namespace rw
