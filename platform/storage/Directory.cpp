/*
 * Opens directories by path, entry or node, and looks up, creates and lists what lies below them.
 * Each SetTo form checks its argument, reduces it to a path and hands that to OpenDirectory, which
 * opens the descriptor, registers the directory and records its device and inode. Lookups and
 * creation then work relative to fFd, with fPath joined to the leaf where a full path is needed.
 * Listing uses a second descriptor behind fDir, opened by NextName at the first call; its one
 * position is shared by GetNextEntry, GetNextRef, GetNextName, Rewind and CountEntries.
 */
#include "platform/storage/Directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/File.h"
#include "platform/storage/PathUtil.h"

BDirectory::BDirectory() = default;

BDirectory::BDirectory(const char* path)
{
    SetTo(path);
}

BDirectory::BDirectory(const entry_ref* ref)
{
    SetTo(ref);
}

BDirectory::BDirectory(const BEntry* entry)
{
    SetTo(entry);
}

BDirectory::BDirectory(const node_ref* ref)
{
    SetTo(ref);
}

BDirectory::BDirectory(const BDirectory* dir, const char* path)
{
    SetTo(dir, path);
}

BDirectory::~BDirectory()
{
    // By the time the base class destructor runs, this class's override can no longer be reached,
    // so the listing has to be closed here.
    BDirectory::Close();
}

void BDirectory::Close()
{
    // Closes the listing's own descriptor; the node's descriptor is left to BNode::Close.
    if (fDir)
        closedir(fDir);
    fDir = nullptr;
    fDevice = dev_t(-1);
    fNode = ino_t(-1);
    BNode::Close();
}

status_t BDirectory::OpenDirectory(const std::string& path)
{
    Unset();
    // O_DIRECTORY makes the open fail on anything but a directory. Without O_NOFOLLOW a link to a
    // directory opens its target.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fStatus = status_from_errno(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        // close may overwrite errno, so the fstat error is kept first.
        int err = errno;
        ::close(fd);
        return fStatus = status_from_errno(err);
    }
    // The cleaned path is the fallback. If "/tmp/l" links to "/data/a", realpath normally gives
    // "/data/a" and that is stored; if the link was re-pointed after the open, the inodes differ
    // and "/tmp/l" stays.
    std::string stored = platform::CleanAbsolutePath(path);
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        struct stat rst;
        // Only a path that leads to this very directory is worth keeping.
        if (::stat(real, &rst) == 0 && rst.st_dev == st.st_dev && rst.st_ino == st.st_ino)
            stored = real;
        free(real);
    }
    platform::RegisterDirectory(st.st_dev, st.st_ino, stored);
    Adopt(fd, stored, false);
    // Taken from the open descriptor and not from the path, so they name the directory actually
    // held.
    fDevice = st.st_dev;
    fNode = st.st_ino;
    return B_OK;
}

status_t BDirectory::SetTo(const char* path)
{
    Unset();
    if (!path || !path[0])
        return fStatus = B_BAD_VALUE;
    return OpenDirectory(path);
}

status_t BDirectory::SetTo(const entry_ref* ref)
{
    Unset();
    if (!ref)
        return fStatus = B_BAD_VALUE;
    std::string path;
    // A null name is a bad argument; with a name present, the failure is reported as a missing
    // entry.
    if (!platform::PathForRef(*ref, path))
        return fStatus = ref->name ? B_ENTRY_NOT_FOUND : B_BAD_VALUE;
    return OpenDirectory(path);
}

status_t BDirectory::SetTo(const BEntry* entry)
{
    Unset();
    if (!entry)
        return fStatus = B_BAD_VALUE;
    if (entry->InitCheck() != B_OK)
        return fStatus = entry->InitCheck();
    return OpenDirectory(entry->EntryPath());
}

status_t BDirectory::SetTo(const node_ref* ref)
{
    Unset();
    if (!ref)
        return fStatus = B_BAD_VALUE;
    // The registry supplies a path for the node, but that path may name another directory by the
    // time it is opened. So the identity is compared again after opening, and a mismatch closes
    // the wrong directory.
    std::string path;
    if (!platform::LookupDirectory(ref->device, ref->node, path))
        return fStatus = B_ENTRY_NOT_FOUND;
    status_t status = OpenDirectory(path);
    if (status == B_OK && (fDevice != ref->device || fNode != ref->node)) {
        Unset();
        return fStatus = B_ENTRY_NOT_FOUND;
    }
    return status;
}

status_t BDirectory::SetTo(const BDirectory* dir, const char* path)
{
    Unset();
    if (!dir || !path || !path[0])
        return fStatus = B_BAD_VALUE;
    // An absolute path does not depend on dir, so dir's status is not even looked at.
    if (path[0] == '/')
        return OpenDirectory(path);
    if (dir->InitCheck() != B_OK)
        return fStatus = dir->InitCheck();
    return OpenDirectory(platform::JoinPath(dir->NodePath(), path));
}

status_t BDirectory::GetEntry(BEntry* entry) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!entry)
        return B_BAD_VALUE;
    return entry->SetTo(fPath.c_str());
}

bool BDirectory::IsRootDirectory() const
{
    return fStatus == B_OK && fPath == "/";
}

status_t BDirectory::FindEntry(const char* leaf, BEntry* entry, bool traverse) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!entry)
        return B_BAD_VALUE;
    // Clears the entry before the leaf is checked, so a failed lookup does not leave the caller
    // with the previous entry.
    entry->Unset();
    status_t status = platform::CheckLeafName(leaf);
    if (status != B_OK)
        return status;
    struct stat st;
    // BEntry::SetTo accepts a name that does not exist, so existence has to be established here
    // first.
    if (::fstatat(fFd, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return status_from_errno(errno);
    return entry->SetTo(this, leaf, traverse);
}

bool BDirectory::Contains(const char* path) const
{
    if (fStatus != B_OK || !path || !path[0])
        return false;
    if (path[0] == '/') {
        BEntry entry(path);
        return entry.Exists() && Contains(&entry);
    }
    // The relative path may have several parts, such as "a/b"; AT_SYMLINK_NOFOLLOW affects only
    // the last one.
    struct stat st;
    return ::fstatat(fFd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Compares paths as text and does not check that the entry exists. With fPath "/a/b" the prefix is
// "/a/b/": "/a/b/c" matches, while "/a/bc" does not, and "/a/b" itself is too short. The root is
// its own prefix, since adding a slash would give "//" and match nothing.
bool BDirectory::Contains(const BEntry* entry) const
{
    if (fStatus != B_OK || !entry || entry->InitCheck() != B_OK)
        return false;
    std::string path = entry->EntryPath();
    std::string prefix = fPath == "/" ? fPath : fPath + "/";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

status_t BDirectory::GetStatFor(const char* leaf, struct stat* st) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!st)
        return B_BAD_VALUE;
    status_t status = platform::CheckLeafName(leaf);
    if (status != B_OK)
        return status;
    return ::fstatat(fFd, leaf, st, AT_SYMLINK_NOFOLLOW) == 0 ? B_OK : status_from_errno(errno);
}

status_t BDirectory::OpenFile(const char* leaf, BFile* file, uint32 openMode) const
{
    if (!file)
        return B_BAD_VALUE;
    // Done before the other checks, so on failure the caller is not left holding the previously
    // open file.
    file->Unset();
    if (fStatus != B_OK)
        return fStatus;
    status_t status = platform::CheckLeafName(leaf);
    if (status != B_OK)
        return status;
    return file->OpenFile(fFd, leaf, platform::JoinPath(fPath, leaf), openMode, false);
}

status_t BDirectory::CreateFile(const char* leaf, BFile* file, bool failIfExists)
{
    if (fStatus != B_OK)
        return fStatus;
    status_t status = platform::CheckLeafName(leaf);
    if (status != B_OK) {
        if (file)
            file->Unset();
        return status;
    }
    // Without a caller's file the new one is opened into scratch, whose lifetime ends with this
    // call.
    BFile scratch;
    BFile* target = file ? file : &scratch;
    uint32 mode = B_READ_WRITE | B_CREATE_FILE | (failIfExists ? uint32(B_FAIL_IF_EXISTS) : 0u);
    return target->OpenFile(fFd, leaf, platform::JoinPath(fPath, leaf), mode, false);
}

status_t BDirectory::CreateDirectory(const char* leaf, BDirectory* dir)
{
    if (fStatus != B_OK)
        return fStatus;
    status_t status = platform::CheckLeafName(leaf);
    if (status != B_OK) {
        if (dir)
            dir->Unset();
        return status;
    }
    if (::mkdirat(fFd, leaf, 0777) != 0) {
        if (dir)
            dir->Unset();
        return status_from_errno(errno);
    }
    std::string path = platform::JoinPath(fPath, leaf);
    if (dir)
        return dir->OpenDirectory(path);
    // OpenDirectory would have registered the new directory; with no dir it is done here. A failed
    // stat is ignored because the directory has been made all the same.
    struct stat st;
    if (::fstatat(fFd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0)
        platform::RegisterDirectory(st.st_dev, st.st_ino, path);
    return B_OK;
}

// Opening "." anew, where a dup would share the file offset, gives each listing its own position.
// The failure paths keep errno intact, because GetNextName tells an error from the end by it.
bool BDirectory::NextName(std::string& name)
{
    if (!fDir) {
        // A descriptor of its own: the listing's position must not move the
        // node's descriptor, and closedir closes only this one.
        int fd = ::openat(fFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        fDir = fdopendir(fd);
        if (!fDir) {
            int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
    }
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it first is what makes the two distinguishable.
    errno = 0;
    while (struct dirent* d = readdir(fDir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
            continue;
        name = d->d_name;
        return true;
    }
    return false;
}

status_t BDirectory::GetNextEntry(BEntry* entry, bool traverse)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!entry)
        return B_BAD_VALUE;
    std::string name;
    if (!NextName(name)) {
        entry->Unset();
        return B_ENTRY_NOT_FOUND;
    }
    // A dangling link cannot be traversed; it is handed out as itself so
    // that a listing does not stop at it.
    if (entry->SetTo(this, name.c_str(), traverse) != B_OK && traverse)
        return entry->SetTo(this, name.c_str(), false);
    return entry->InitCheck();
}

status_t BDirectory::GetNextRef(entry_ref* ref)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!ref)
        return B_BAD_VALUE;
    std::string name;
    if (!NextName(name))
        return B_ENTRY_NOT_FOUND;
    // The parent is this directory for each name listed, so the ref needs no path and no stat.
    ref->device = fDevice;
    ref->directory = fNode;
    return ref->set_name(name.c_str());
}

status_t BDirectory::GetNextName(std::string* name)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!name)
        return B_BAD_VALUE;
    if (NextName(*name))
        return B_OK;
    // Relies on the errno NextName left behind, so no other call may come between the two.
    return errno == 0 ? B_ENTRY_NOT_FOUND : status_from_errno(errno);
}

status_t BDirectory::Rewind()
{
    if (fStatus != B_OK)
        return fStatus;
    // When no listing is open yet, the next NextName starts at the first entry anyway.
    if (fDir)
        rewinddir(fDir);
    return B_OK;
}

// Counts by walking the shared listing, so a caller in the middle of one starts over afterwards.
// On a directory that is not open the status is returned in place of a count.
int32 BDirectory::CountEntries()
{
    if (fStatus != B_OK)
        return fStatus;
    Rewind();
    int32 count = 0;
    std::string name;
    while (NextName(name))
        count++;
    Rewind();
    return count;
}

status_t create_directory(const char* path, mode_t mode)
{
    if (!path || !path[0])
        return B_BAD_VALUE;
    std::string whole = path;
    struct stat st;
    if (::stat(whole.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? B_OK : B_NOT_A_DIRECTORY;
    // Cuts the path at each separator and at its end, making one folder per cut. For "/a//b/" the
    // cuts at 2 and 5 give "/a" and "/a//b"; position 3 follows a slash, as does the end at 6, so
    // both are skipped.
    for (size_t pos = 1; pos <= whole.size(); pos++) {
        if (pos < whole.size() && whole[pos] != '/')
            continue;
        if (whole[pos - 1] == '/')
            continue;  // "//" or a trailing "/"
        std::string prefix = whole.substr(0, pos);
        // EEXIST is accepted because the folder may be there already or be made by another process
        // meanwhile. It also comes back for a file of that name, which the stat below sorts out.
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return status_from_errno(errno);
        if (::stat(prefix.c_str(), &st) != 0)
            return status_from_errno(errno);
        if (!S_ISDIR(st.st_mode))
            return B_NOT_A_DIRECTORY;
    }
    return B_OK;
}
