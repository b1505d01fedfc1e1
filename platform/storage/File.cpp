/*
 * Opens regular files and does I/O on them through the one descriptor held by the BNode base. Each
 * SetTo form checks its arguments, works out a path or a held directory and ends in OpenFile,
 * which turns the open mode into flags, refuses other kinds of file and hands the descriptor to
 * Adopt. Read, Write and their At forms test fStatus first, then the access mode kept in fMode,
 * then their arguments, so a failed open keeps answering with its own status. Read, Write and Seek
 * share the descriptor's position, which ReadAt and WriteAt leave alone.
 */
#include "platform/storage/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/storage/Directory.h"
#include "platform/storage/DirectoryHandles.h"
#include "platform/storage/Entry.h"
#include "platform/storage/PathUtil.h"

BFile::BFile() = default;

// A constructor cannot return the outcome of the open, so it is left in fStatus.
BFile::BFile(const entry_ref* ref, uint32 openMode)
{
    SetTo(ref, openMode);
}

BFile::BFile(const BEntry* entry, uint32 openMode)
{
    SetTo(entry, openMode);
}

BFile::BFile(const char* path, uint32 openMode)
{
    SetTo(path, openMode);
}

BFile::BFile(const BDirectory* dir, const char* path, uint32 openMode)
{
    SetTo(dir, path, openMode);
}

BFile::~BFile() = default;

status_t BFile::SetTo(const entry_ref* ref, uint32 openMode)
{
    Unset();
    if (!ref)
        return fStatus = B_BAD_VALUE;
    // Names like "." and ".." are not plain leaves and take the path route below, where a null
    // name ends as B_BAD_VALUE.
    if (platform::IsPlainLeaf(ref->name)) {
        // One name looked up below the held directory, not its whole path.
        auto dir = platform::GetDirectoryHandle(ref->device, ref->directory);
        if (!dir)
            return fStatus = B_ENTRY_NOT_FOUND;
        status_t status = OpenFile(dir->fd, ref->name, platform::JoinPath(dir->path, ref->name), openMode, false);
        // Has to come after OpenFile, since Adopt calls Close and that clears the mark. The stored
        // path was built from the handle's path, which is out of date if the directory has moved,
        // so NodePath verifies it on first use.
        if (status == B_OK)
            MarkPathUnchecked(*dir);
        else if (status == B_ENTRY_NOT_FOUND)
            platform::NoteMissBelow(*dir);
        return status;
    }
    std::string path;
    if (!platform::PathForRef(*ref, path))
        return fStatus = ref->name ? B_ENTRY_NOT_FOUND : B_BAD_VALUE;
    return OpenFile(-1, path, path, openMode, false);
}

status_t BFile::SetTo(const BEntry* entry, uint32 openMode)
{
    Unset();
    if (!entry)
        return fStatus = B_BAD_VALUE;
    if (entry->InitCheck() != B_OK)
        return fStatus = entry->InitCheck();
    std::string path = entry->EntryPath();
    return OpenFile(-1, path, path, openMode, false);
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
    Unset();
    if (!path || !path[0])
        return fStatus = B_BAD_VALUE;
    // The path is opened just as given; the cleaned absolute form only serves as the stored path,
    // and as the input to realpath.
    return OpenFile(-1, path, platform::CleanAbsolutePath(path), openMode, true);
}

status_t BFile::SetTo(const BDirectory* dir, const char* path, uint32 openMode)
{
    Unset();
    if (!dir || !path || !path[0])
        return fStatus = B_BAD_VALUE;
    // An absolute path ignores dir, even one whose InitCheck fails.
    if (path[0] == '/')
        return SetTo(path, openMode);
    if (dir->InitCheck() != B_OK)
        return fStatus = dir->InitCheck();
    std::string full = platform::JoinPath(dir->NodePath(), path);
    return OpenFile(-1, full, full, openMode, true);
}

status_t BFile::SetToEntry(const char* path, uint32 openMode, mode_t perms)
{
    Unset();
    if (!path || !path[0])
        return fStatus = B_BAD_VALUE;
    return OpenFile(-1, path, platform::CleanAbsolutePath(path), openMode, false, perms);
}

// Every failure leaves the object closed with the error in fStatus, because the previous file is
// given up before anything is tried.
status_t BFile::OpenFile(int dirFd, const std::string& path, const std::string& absolutePath,
                         uint32 openMode, bool follow, mode_t createMode)
{
    Unset();
    int flags;
    switch (openMode & B_ACCESS_MODE_MASK) {
        case B_READ_ONLY: flags = O_RDONLY; break;
        case B_WRITE_ONLY: flags = O_WRONLY; break;
        case B_READ_WRITE: flags = O_RDWR; break;
        default: return fStatus = B_BAD_VALUE;
    }
    if (openMode & B_CREATE_FILE)
        flags |= O_CREAT;
    if (openMode & B_ERASE_FILE)
        flags |= O_TRUNC;
    // O_EXCL has defined meaning only together with O_CREAT, so B_FAIL_IF_EXISTS without
    // B_CREATE_FILE is ignored.
    if ((openMode & B_FAIL_IF_EXISTS) && (openMode & B_CREATE_FILE))
        flags |= O_EXCL;
    if (openMode & B_OPEN_AT_END)
        flags |= O_APPEND;
    if (!follow)
        flags |= O_NOFOLLOW;
    const int at = dirFd >= 0 ? dirFd : AT_FDCWD;

    // Look before opening: opening a FIFO or a device can block or act, and
    // a truncating open must never reach anything but a regular file.
    struct stat st;
    // A failed stat is no error here: the file may be about to be created, and if not, openat
    // reports the reason.
    if (::fstatat(at, path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return fStatus = B_IS_A_DIRECTORY;
        // Reached only when follow is false, as a following stat describes the link's target.
        if (S_ISLNK(st.st_mode))
            return fStatus = B_LINK_LIMIT;
        if (!S_ISREG(st.st_mode))
            return fStatus = B_NOT_ALLOWED;
    }

    // O_NONBLOCK keeps the open from hanging if a FIFO took the name after the stat, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    int fd = ::openat(at, path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, createMode);
    if (fd < 0)
        return fStatus = status_from_errno(errno);
    struct stat now {};
    // The name can change between stat and open, so the kind is tested again on the descriptor
    // itself. Zeroed beforehand, now gives B_NOT_ALLOWED when fstat fails.
    if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
        ::close(fd);
        return fStatus = S_ISDIR(now.st_mode) ? B_IS_A_DIRECTORY : B_NOT_ALLOWED;
    }
    // Of the status flags only these two were asked for: clearing
    // O_NONBLOCK needs no F_GETFL first.
    ::fcntl(fd, F_SETFL, flags & O_APPEND);

    std::string stored = absolutePath;
    // Resolved after the open, when a file just created exists for realpath to find. If realpath
    // fails the unresolved path is kept.
    if (follow) {
        if (char* real = ::realpath(absolutePath.c_str(), nullptr)) {
            stored = real;
            free(real);
        }
    }
    Adopt(fd, stored, false);
    fMode = openMode;
    return B_OK;
}

bool BFile::IsReadable() const
{
    // Unset does not reset fMode, so the mode counts only while fStatus is B_OK.
    return fStatus == B_OK && (fMode & B_ACCESS_MODE_MASK) != B_WRITE_ONLY;
}

bool BFile::IsWritable() const
{
    return fStatus == B_OK && (fMode & B_ACCESS_MODE_MASK) != B_READ_ONLY;
}

// May return fewer bytes than asked for, and 0 at the end of the file. Only an interrupted call is
// repeated.
ssize_t BFile::Read(void* buffer, size_t size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!IsReadable())
        return B_NOT_ALLOWED;
    if (!buffer && size > 0)
        return B_BAD_VALUE;
    ssize_t got;
    do
        got = ::read(fFd, buffer, size);
    while (got < 0 && errno == EINTR);
    return got < 0 ? status_from_errno(errno) : got;
}

// Loops over short writes until all is written. An error after some progress returns the count so
// far: if 6 of 10 bytes went out before the disk filled, the result is 6, so callers must compare
// it with size.
ssize_t BFile::Write(const void* buffer, size_t size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    if (!buffer && size > 0)
        return B_BAD_VALUE;
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fFd, static_cast<const char*>(buffer) + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? ssize_t(done) : status_from_errno(errno);
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!IsReadable())
        return B_NOT_ALLOWED;
    if ((!buffer && size > 0) || position < 0)
        return B_BAD_VALUE;
    ssize_t got;
    do
        got = ::pread(fFd, buffer, size, position);
    while (got < 0 && errno == EINTR);
    return got < 0 ? status_from_errno(errno) : got;
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    if ((!buffer && size > 0) || position < 0)
        return B_BAD_VALUE;
    size_t done = 0;
    // The offset advances with done: after 4 bytes at position 100 the next pwrite starts at 104.
    while (done < size) {
        ssize_t n = ::pwrite(fFd, static_cast<const char*>(buffer) + done, size - done,
                             position + off_t(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done > 0 ? ssize_t(done) : status_from_errno(errno);
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
    if (fStatus != B_OK)
        return fStatus;
    // Other values that lseek may know, such as those for finding holes, are refused.
    if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
        return B_BAD_VALUE;
    off_t at = ::lseek(fFd, position, int(seekMode));
    return at < 0 ? status_from_errno(errno) : at;
}

off_t BFile::Position() const
{
    if (fStatus != B_OK)
        return fStatus;
    off_t at = ::lseek(fFd, 0, SEEK_CUR);
    return at < 0 ? status_from_errno(errno) : at;
}

status_t BFile::GetSize(off_t* size) const
{
    return BStatable::GetSize(size);
}

// Growing fills the new part with zeros, shrinking cuts the end off; the file position does not
// move either way.
status_t BFile::SetSize(off_t size)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    if (size < 0)
        return B_BAD_VALUE;
    if (::ftruncate(fFd, size) != 0)
        return status_from_errno(errno);
    return B_OK;
}

// On failure bytes is left empty, never partly filled, though the file position has moved past
// what was read.
status_t BFile::ReadToEnd(std::string* bytes, size_t limit)
{
    if (!bytes)
        return B_BAD_VALUE;
    // Straight into one string of the file's size (and a byte more, to see
    // the end), not through a buffer copied and grown.
    off_t size = 0;
    // A 100-byte file with limit 1000 gets 101 bytes of room: the first read can take 100 and the
    // second returns 0 without growing the string. A 5000-byte file gets 1001, just enough to show
    // the limit is passed. A size of 0 or unknown starts at 16384.
    size_t room = GetSize(&size) == B_OK && size > 0 ? std::min(size_t(size), limit) + 1 : 16384;
    bytes->clear();
    size_t have = 0;
    for (;;) {
        // The string is full, or still empty on the first pass. Doubling covers files that grew or
        // reported no size.
        if (have == bytes->size())
            bytes->resize(std::max(room, bytes->size() * 2));
        ssize_t got = Read(bytes->data() + have, bytes->size() - have);
        if (got < 0) {
            bytes->clear();
            return status_t(got);
        }
        if (got == 0)
            break;
        have += size_t(got);
        if (have > limit) {
            bytes->clear();
            return B_BUFFER_OVERFLOW;
        }
    }
    // Cuts off the spare room that was never filled.
    bytes->resize(have);
    return B_OK;
}
