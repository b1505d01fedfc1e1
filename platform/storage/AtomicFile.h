// BAtomicFile: a file that takes the place of another whole or not at all,
// so that a crash or a full disk never leaves half of it. It is written as a
// new hidden file beside the target (".LEAF.part", ".LEAF.part2", ...),
// made with the permissions asked for (less the umask) and never through a
// symbolic link or into a file that was there; Commit flushes it to the disk
// and only then renames it over the target. Until Commit succeeds the target
// is untouched, and the destructor removes the temporary file.
#pragma once

#include <fcntl.h>

#include <string>

#include "platform/storage/File.h"

class BDirectory;

class BAtomicFile : public BFile {
public:
    BAtomicFile();
    BAtomicFile(const char* target, mode_t perms);
    ~BAtomicFile() override;

    // Creates the temporary file for target, open for writing.
    status_t SetTo(const char* target, mode_t perms);

    // The same for the entry leaf of dir, looked up below dir alone; dir
    // must stay open while this file is. With unnamed, the file may be made
    // without any name where the file system allows it, so that CommitNew
    // is one change of the folder, not two (Commit still works).
    status_t SetTo(const BDirectory* dir, const char* leaf, mode_t perms, bool unnamed = false);

    // Syncs what was written to the disk, then renames the file over the
    // target. Afterwards the file is still open (and locked, when it was)
    // and is the target. On failure the temporary file is removed.
    status_t Commit();
    // As Commit, but to leaf (in the target's folder), which must not exist:
    // a file of that name is never replaced. B_FILE_EXISTS when the name is
    // taken; the file then stays, to be committed under another name.
    status_t CommitNew(const char* leaf);
    // Whether Commit syncs first (it does unless told otherwise): a writer
    // of many small files that another copy holds anyway may spare the disk.
    void SetSync(bool sync) { fSync = sync; }

    // The whole of data as the new content of target, as above.
    static status_t WriteWhole(const char* target, const void* data, size_t size, mode_t perms);

private:
    // Opens the first free temporary name for fTarget below fAt.
    status_t OpenTemporary(const std::string& dir, const std::string& leaf, mode_t perms);
    // Gives an unnamed file the first free temporary name.
    status_t NameTemporary();
    void RemoveTemporary();

    std::string fTarget;     // as given (a leaf below fAt, when that is a folder's)
    std::string fTemporary;  // "" when there is none to remove
    std::string fFolder;     // where fTarget is, for the file's path
    int fAt = AT_FDCWD;      // the folder's descriptor (borrowed), or AT_FDCWD
    bool fUnnamed = false;
    bool fSync = true;
};
