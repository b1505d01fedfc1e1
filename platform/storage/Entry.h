// BEntry: a name in a directory, which may or may not exist. With traverse
// false the entry is the name itself, a symbolic link included; with traverse
// true a final link is resolved to what it points to (a dangling link then
// fails with B_ENTRY_NOT_FOUND). An entry whose directory exists but whose
// name does not is valid: InitCheck is B_OK and Exists is false.
#pragma once

#include <string>

#include "platform/storage/EntryRef.h"
#include "platform/storage/Statable.h"
#include "platform/storage/StorageDefs.h"

class BDirectory;
class BPath;

class BEntry : public BStatable {
public:
    BEntry();
    explicit BEntry(const char* path, bool traverse = false);
    explicit BEntry(const entry_ref* ref, bool traverse = false);
    BEntry(const BDirectory* dir, const char* path, bool traverse = false);
    BEntry(const BEntry&) = default;
    BEntry& operator=(const BEntry&) = default;
    ~BEntry() override;

    status_t SetTo(const char* path, bool traverse = false);
    status_t SetTo(const entry_ref* ref, bool traverse = false);
    status_t SetTo(const BDirectory* dir, const char* path, bool traverse = false);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    bool Exists() const;
    status_t GetStat(struct stat* st) const override;
    status_t GetRef(entry_ref* ref) const;
    status_t GetPath(BPath* path) const;
    // Copies the leaf name into buffer, which holds B_FILE_NAME_LENGTH bytes.
    status_t GetName(char* buffer) const;
    const char* Name() const { return fStatus == B_OK ? fName.c_str() : nullptr; }
    status_t GetParent(BEntry* parent) const;
    status_t GetParent(BDirectory* parent) const;

    // Gives the entry a new name in the same directory. With clobber false an
    // existing entry is never replaced (B_FILE_EXISTS); the entry's own
    // present name is a no-op success. A name holding "/" (or "", ".", "..")
    // gives B_BAD_VALUE, one over 255 bytes B_NAME_TOO_LONG. Afterwards the
    // entry names the new name.
    status_t Rename(const char* newName, bool clobber = false);
    // Moves the entry into dir, under newName or its present name.
    status_t MoveTo(const BDirectory* dir, const char* newName = nullptr, bool clobber = false);
    // Unlinks a file or link, removes an empty directory.
    status_t Remove();

    bool operator==(const BEntry& other) const;
    bool operator!=(const BEntry& other) const { return !(*this == other); }

    // Platform-internal: the absolute path of the entry ("" when unset).
    std::string EntryPath() const;

private:
    // Sets the entry to leaf in the existing directory dirPath (absolute).
    // knownDir: the directory is already open at dirPath (a real path), which
    // spares resolving it again for every entry of a listing.
    status_t SetToParts(const std::string& dirPath, const std::string& leaf, bool traverse,
                        const node_ref* knownDir = nullptr);
    status_t SetToAbsolute(const std::string& path, bool traverse);
    // Follows the directory if it moved since the entry was set (through the
    // registry); false when it can no longer be found.
    bool RefreshDirectory() const;
    status_t MoveInto(const std::string& dirPath, dev_t device, ino_t dirNode, const char* newName,
                      bool clobber);

    mutable std::string fDirPath;
    std::string fName;
    dev_t fDevice = dev_t(-1);
    ino_t fDirNode = ino_t(-1);
    status_t fStatus = B_NO_INIT;
};

// The entry_ref of path (not following a final link).
status_t get_ref_for_path(const char* path, entry_ref* ref);
// The stat of the entry at path itself (a final symbolic link is not
// followed), in one call and without making an entry: for many paths at
// once, from several threads.
status_t get_entry_stat(const char* path, struct stat* st);
// B_OK when this process may read what path names (a final link followed),
// as the kernel judges it for the real user; else why not.
status_t check_read_access(const char* path);
