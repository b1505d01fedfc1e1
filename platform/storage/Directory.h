// BDirectory: an open directory, for looking up, creating and listing its
// entries. Opening one follows symbolic links (a link to a directory opens the
// directory). Every directory opened is remembered by the directory registry.
#pragma once

#include <dirent.h>

#include "platform/storage/Entry.h"
#include "platform/storage/Node.h"
#include "platform/storage/NodeRef.h"

class BFile;

class BDirectory : public BNode {
public:
    BDirectory();
    explicit BDirectory(const char* path);
    explicit BDirectory(const entry_ref* ref);
    explicit BDirectory(const BEntry* entry);
    explicit BDirectory(const node_ref* ref);
    BDirectory(const BDirectory* dir, const char* path);
    ~BDirectory() override;

    status_t SetTo(const char* path);
    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const node_ref* ref);
    status_t SetTo(const BDirectory* dir, const char* path);

    // The directory's own entry.
    status_t GetEntry(BEntry* entry) const;
    bool IsRootDirectory() const;

    // Leaf names: not empty, no "/", not "." or ".." (else B_BAD_VALUE).
    // B_OK when leaf exists; a dangling link exists when not traversing.
    status_t FindEntry(const char* leaf, BEntry* entry, bool traverse = false) const;
    // True when the relative path (or leaf) names an existing entry, links
    // not followed.
    bool Contains(const char* path) const;
    // True when entry lies somewhere below this directory.
    bool Contains(const BEntry* entry) const;

    // The stat of leaf itself (a symbolic link is not followed): one call,
    // no entry made, and safe from several threads at once.
    status_t GetStatFor(const char* leaf, struct stat* st) const;
    // Opens leaf as a file with openMode (as BFile does), never through a
    // symbolic link (B_LINK_LIMIT); leaf is looked up below this directory,
    // whatever happens to its path meanwhile.
    status_t OpenFile(const char* leaf, BFile* file, uint32 openMode) const;

    // Creates leaf (mode 0644 less the umask), or with failIfExists false
    // takes the existing file, and opens it B_READ_WRITE into file (which may
    // be null). A symbolic link of that name is never followed.
    status_t CreateFile(const char* leaf, BFile* file, bool failIfExists = false);
    // Creates the directory leaf (0777 less the umask) and opens it into dir
    // (which may be null); B_FILE_EXISTS when the name is taken.
    status_t CreateDirectory(const char* leaf, BDirectory* dir);

    // Entries in directory order, without "." and ".."; B_ENTRY_NOT_FOUND at
    // the end.
    status_t GetNextEntry(BEntry* entry, bool traverse = false);
    status_t GetNextRef(entry_ref* ref);
    // Only the next name: no entry made and nothing looked up, for a listing
    // of many entries. B_ENTRY_NOT_FOUND at the end, another error when the
    // directory cannot be read.
    status_t GetNextName(std::string* name);
    status_t Rewind();
    // The number of entries; rewinds the listing.
    int32 CountEntries();

protected:
    void Close() override;

private:
    friend class BAtomicFile;
    status_t OpenDirectory(const std::string& path);
    // The next name of the listing, or false at the end (errno set when
    // the listing failed, 0 at its end).
    bool NextName(std::string& name);

    DIR* fDir = nullptr;
    dev_t fDevice = dev_t(-1);
    ino_t fNode = ino_t(-1);
};

// mkdir -p: makes path and every missing folder above it, each with mode
// less the umask (what exists keeps its own). B_OK when path is a folder
// afterwards, B_NOT_A_DIRECTORY when it or a part of it is something else.
status_t create_directory(const char* path, mode_t mode);
