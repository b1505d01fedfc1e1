// BAtomicFile: a file that takes the place of another whole or not at all,
// so that a crash or a full disk never leaves half of it. It is written as a
// new hidden file beside the target (".LEAF.part", ".LEAF.part2", ...),
// made with the permissions asked for (less the umask) and never through a
// symbolic link or into a file that was there; Commit flushes it to the disk
// and only then renames it over the target. Until Commit succeeds the target
// is untouched, and the destructor removes the temporary file.
#pragma once

#include <string>

#include "platform/storage/File.h"

class BAtomicFile : public BFile {
public:
    BAtomicFile();
    BAtomicFile(const char* target, mode_t perms);
    ~BAtomicFile() override;

    // Creates the temporary file for target, open for writing.
    status_t SetTo(const char* target, mode_t perms);

    // Syncs what was written to the disk, then renames the file over the
    // target. Afterwards the file is still open (and locked, when it was)
    // and is the target. On failure the temporary file is removed.
    status_t Commit();

    // The whole of data as the new content of target, as above.
    static status_t WriteWhole(const char* target, const void* data, size_t size, mode_t perms);

private:
    void RemoveTemporary();

    std::string fTarget;     // as given
    std::string fTemporary;  // "" when there is none to remove
};
