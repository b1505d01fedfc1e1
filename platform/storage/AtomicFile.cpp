/*
 * Builds new content in a file with a hidden temporary name, or no name at all, and gives it the
 * target's name in one step at the end. SetTo opens that file, the caller writes through the
 * inherited file calls, and Commit or CommitNew syncs and publishes it. A file is pending while
 * fTemporary is not empty or fUnnamed is set; a successful commit clears both. Names are resolved
 * against fAt, which is either a borrowed folder descriptor or the current directory.
 */
#include "platform/storage/AtomicFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/storage/Directory.h"
#include "platform/storage/PathUtil.h"

namespace {

// Numbered names tried for the temporary file when others are taken (a
// writer at work, or what a crash left).
constexpr int kMaxTemporaryTries = 1000;

std::string TemporaryName(const std::string& leaf, int n)
{
    // The first try has no number: "a.txt" gives ".a.txt.part", then ".a.txt.part2".
    return "." + leaf + ".part" + (n > 1 ? std::to_string(n) : std::string());
}

// An unnamed file gets its name through /proc; without it (a sandbox, say)
// the file is made with a temporary name from the start.
bool CanLinkUnnamed()
{
    // Looked up once per process. For a directory, X_OK asks for permission to search it.
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// The entry is a link to the open file itself, so linkat has to follow it (AT_SYMLINK_FOLLOW) to
// give that file a name.
std::string ProcPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

BAtomicFile::BAtomicFile() = default;

BAtomicFile::BAtomicFile(const char* target, mode_t perms)
{
    SetTo(target, perms);
}

BAtomicFile::~BAtomicFile()
{
    // An unnamed file needs no removal: it vanishes with its last descriptor.
    RemoveTemporary();
}

status_t BAtomicFile::SetTo(const char* target, mode_t perms)
{
    // Must come before fAt is overwritten, since the old temporary name is relative to the old
    // folder.
    RemoveTemporary();
    Unset();
    fUnnamed = false;
    if (!target || !target[0])
        return fStatus = B_BAD_VALUE;
    fTarget = target;
    fAt = AT_FDCWD;
    size_t slash = fTarget.rfind('/');
    // The slash stays with the folder so that names can simply be appended: "/a/b.txt" splits into
    // "/a/" and "b.txt", and "b.txt" leaves the folder empty.
    std::string dir = slash == std::string::npos ? std::string() : fTarget.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? fTarget : fTarget.substr(slash + 1);
    status_t status = platform::CheckLeafName(leaf.c_str());
    if (status != B_OK)
        return fStatus = status;
    // An empty folder tells the commit calls to derive the final path from fTarget alone.
    fFolder.clear();
    return fStatus = OpenTemporary(dir, leaf, perms);
}

status_t BAtomicFile::SetTo(const BDirectory* dir, const char* leaf, mode_t perms, bool unnamed)
{
    RemoveTemporary();
    Unset();
    fUnnamed = false;
    if (!dir)
        return fStatus = B_BAD_VALUE;
    if (dir->InitCheck() != B_OK)
        return fStatus = dir->InitCheck();
    status_t status = platform::CheckLeafName(leaf);
    if (status != B_OK)
        return fStatus = status;
    fTarget = leaf;
    fAt = dir->fFd;
    fFolder = dir->NodePath();
    if (unnamed && CanLinkUnnamed()) {
        // O_EXCL is left out on purpose: with O_TMPFILE it would forbid linking the file to a name
        // later.
        int fd = ::openat(fAt, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, perms);
        if (fd >= 0) {
            Adopt(fd, platform::JoinPath(fFolder, fTarget), false);
            fMode = B_WRITE_ONLY;
            fUnnamed = true;
            return B_OK;
        }
        // Not on this file system: a temporary name.
    }
    return fStatus = OpenTemporary(std::string(), fTarget, perms);
}

status_t BAtomicFile::OpenTemporary(const std::string& dir, const std::string& leaf, mode_t perms)
{
    status_t status = B_ERROR;
    for (int n = 1; n <= kMaxTemporaryTries; n++) {
        std::string temporary = dir + TemporaryName(leaf, n);
        if (fAt != AT_FDCWD) {
            // Made here, never through a link or into a file that was
            // there, so it needs no look before the open.
            int fd = ::openat(fAt, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms);
            status = fd >= 0 ? B_OK : status_from_errno(errno);
            if (fd >= 0) {
                Adopt(fd, platform::JoinPath(fFolder, temporary), false);
                fMode = B_WRITE_ONLY;
            }
        } else {
            // Fails on any name that is taken, a link included.
            status = OpenFile(-1, temporary, platform::CleanAbsolutePath(temporary),
                              B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, false, perms);
        }
        if (status == B_OK) {
            fTemporary = temporary;
            return B_OK;
        }
        // These errors can mean that the name is taken, so the next number is tried. Another error
        // would only repeat, so it ends the loop.
        if (status != B_FILE_EXISTS && status != B_LINK_LIMIT && status != B_IS_A_DIRECTORY &&
            status != B_NOT_ALLOWED)
            break;
    }
    return status;
}

// linkat cannot replace an existing entry, so to go over a target the unnamed file first needs a
// temporary name that Commit can rename.
status_t BAtomicFile::NameTemporary()
{
    size_t slash = fTarget.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : fTarget.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? fTarget : fTarget.substr(slash + 1);
    std::string self = ProcPath(fFd);
    for (int n = 1; n <= kMaxTemporaryTries; n++) {
        std::string temporary = dir + TemporaryName(leaf, n);
        if (::linkat(AT_FDCWD, self.c_str(), fAt, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            fTemporary = temporary;
            fUnnamed = false;
            return B_OK;
        }
        if (errno != EEXIST)
            return status_from_errno(errno);
    }
    return B_FILE_EXISTS;
}

status_t BAtomicFile::Commit()
{
    if (fStatus != B_OK)
        return fStatus;
    if (fTemporary.empty() && !fUnnamed)
        return B_NO_INIT;
    // Syncing has to precede the rename; otherwise a crash could leave the target's name on a file
    // whose content never reached the disk.
    status_t status = fSync ? Sync() : B_OK;
    if (status == B_OK && fUnnamed)
        status = NameTemporary();
    // Both names lie in the same folder, so the rename swaps the entry in one step and readers see
    // either the old file or the new one.
    if (status == B_OK && ::renameat(fAt, fTemporary.c_str(), fAt, fTarget.c_str()) != 0)
        status = status_from_errno(errno);
    if (status != B_OK) {
        RemoveTemporary();
        return status;
    }
    // The temporary name no longer exists. Clearing it keeps the destructor from unlinking it and
    // makes a second Commit return B_NO_INIT.
    fTemporary.clear();
    fPath = fFolder.empty() ? platform::CleanAbsolutePath(fTarget) : platform::JoinPath(fFolder, fTarget);
    return B_OK;
}

status_t BAtomicFile::CommitNew(const char* leaf)
{
    if (fStatus != B_OK)
        return fStatus;
    if (fTemporary.empty() && !fUnnamed)
        return B_NO_INIT;
    status_t status = platform::CheckLeafName(leaf);
    if (status != B_OK)
        return status;
    size_t slash = fTarget.rfind('/');
    std::string target = (slash == std::string::npos ? std::string() : fTarget.substr(0, slash + 1)) + leaf;
    if (fSync && (status = Sync()) != B_OK) {
        RemoveTemporary();
        return status;
    }
    // Both calls fail when the name exists, so the test and the change are one step and no other
    // writer can slip in between.
    int rc = fUnnamed ? ::linkat(AT_FDCWD, ProcPath(fFd).c_str(), fAt, target.c_str(), AT_SYMLINK_FOLLOW)
                      : ::renameat2(fAt, fTemporary.c_str(), fAt, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0) {
        status = status_from_errno(errno);
        // A taken name keeps the temporary file, so the caller can try another leaf without
        // writing the content again.
        if (status != B_FILE_EXISTS)
            RemoveTemporary();
        return status;
    }
    fTarget = target;
    fTemporary.clear();
    fUnnamed = false;
    fPath = fFolder.empty() ? platform::CleanAbsolutePath(fTarget) : platform::JoinPath(fFolder, fTarget);
    return B_OK;
}

status_t BAtomicFile::WriteWhole(const char* target, const void* data, size_t size, mode_t perms)
{
    BAtomicFile file(target, perms);
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    ssize_t wrote = file.Write(data, size);
    // A short write counts as a full disk. Returning before Commit leaves the target untouched,
    // and the destructor removes the temporary file.
    if (wrote != ssize_t(size))
        return wrote < 0 ? status_t(wrote) : B_DEVICE_FULL;
    return file.Commit();
}

void BAtomicFile::RemoveTemporary()
{
    if (fTemporary.empty())
        return;
    ::unlinkat(fAt, fTemporary.c_str(), 0);
    fTemporary.clear();
}
