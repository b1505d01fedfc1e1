// BFile: a regular file opened for reading and/or writing. Attributes work on
// it as on any BNode. Opening from an entry_ref or BEntry never follows a
// final symbolic link (the open fails with B_LINK_LIMIT on a link); opening
// from a path follows it. Only regular files open: a directory gives
// B_IS_A_DIRECTORY, a FIFO, socket or device B_NOT_ALLOWED. New files get mode
// 0644 less the umask. The file is closed by the destructor.
#pragma once

#include "platform/storage/Node.h"

class BFile : public BNode {
public:
    BFile();
    BFile(const entry_ref* ref, uint32 openMode);
    BFile(const BEntry* entry, uint32 openMode);
    BFile(const char* path, uint32 openMode);
    BFile(const BDirectory* dir, const char* path, uint32 openMode);
    ~BFile() override;

    status_t SetTo(const entry_ref* ref, uint32 openMode);
    status_t SetTo(const BEntry* entry, uint32 openMode);
    status_t SetTo(const char* path, uint32 openMode);
    status_t SetTo(const BDirectory* dir, const char* path, uint32 openMode);
    // The file at path itself: a final symbolic link is never followed
    // (B_LINK_LIMIT), and a file it creates gets perms less the umask.
    status_t SetToEntry(const char* path, uint32 openMode, mode_t perms = 0644);

    bool IsReadable() const;
    bool IsWritable() const;

    // Byte counts, or a negative status.
    ssize_t Read(void* buffer, size_t size);
    ssize_t Write(const void* buffer, size_t size);
    ssize_t ReadAt(off_t position, void* buffer, size_t size);
    ssize_t WriteAt(off_t position, const void* buffer, size_t size);
    // seekMode is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or
    // a negative status.
    off_t Seek(off_t position, uint32 seekMode);
    off_t Position() const;
    status_t GetSize(off_t* size) const;
    status_t SetSize(off_t size);
    // Reads from the present position to the end into bytes (replacing
    // what it held). B_BUFFER_OVERFLOW when that is more than limit bytes.
    status_t ReadToEnd(std::string* bytes, size_t limit);

private:
    friend class BAtomicFile;
    friend class BDirectory;
    // Opens path with openMode, at dirFd when it is not -1 (path is then
    // relative to it); absolutePath is where it is. A file created gets
    // createMode less the umask.
    status_t OpenFile(int dirFd, const std::string& path, const std::string& absolutePath,
                      uint32 openMode, bool follow, mode_t createMode = 0644);

    uint32 fMode = 0;
};
