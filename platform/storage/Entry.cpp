/*
 * Holds a name within a directory as the directory's device and inode, its last known path, and
 * the leaf, which need not exist. The SetTo forms lead to SetToParts, which resolves the
 * directory, follows a link if asked and fills the fields only on success. Operations on disk
 * build their path with EntryPath, which first finds the directory again if it has moved; an entry
 * thus follows its directory, but not a leaf renamed by someone else. The root, having no parent,
 * is kept as "/" with the leaf ".", which is why several methods test for that name.
 */
#include "platform/storage/Entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/storage/Directory.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/Node.h"
#include "platform/storage/Path.h"
#include "platform/storage/PathUtil.h"

namespace {

// realpath into a std::string; false with errno set when it fails.
bool RealPath(const std::string& path, std::string& out)
{
    // With a null buffer realpath allocates the result, which must be freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    out = real;
    free(real);
    return true;
}

}  // namespace

BEntry::BEntry() = default;

BEntry::BEntry(const char* path, bool traverse)
{
    SetTo(path, traverse);
}

BEntry::BEntry(const entry_ref* ref, bool traverse)
{
    SetTo(ref, traverse);
}

BEntry::BEntry(const BDirectory* dir, const char* path, bool traverse)
{
    SetTo(dir, path, traverse);
}

BEntry::~BEntry() = default;

void BEntry::Unset()
{
    fDirPath.clear();
    fName.clear();
    fDevice = dev_t(-1);
    fDirNode = ino_t(-1);
    fStatus = B_NO_INIT;
}

status_t BEntry::SetTo(const char* path, bool traverse)
{
    Unset();
    if (!path || !path[0])
        return fStatus = B_BAD_VALUE;
    std::string p = path;
    // The working directory is joined in now, so a later chdir does not change what the entry
    // names.
    if (p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd)))
            return fStatus = status_from_errno(errno);
        p = platform::JoinPath(cwd, p);
    }
    return SetToAbsolute(p, traverse);
}

status_t BEntry::SetToAbsolute(const std::string& path, bool traverse)
{
    // The copy matters: path may refer to this entry's own fDirPath, as when GetParent is given
    // the entry itself, and SetToParts clears that field before using its arguments.
    std::string p = path;
    // Dropping trailing slashes makes "/a/b/" name b in "/a"; a lone "/" is kept.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    std::string dir, leaf;
    platform::SplitPath(p, dir, leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") {
        // Names a directory by its path only; find its real parent.
        std::string real;
        // Unlike an ordinary leaf, such a path must exist to be resolved. Without links "/a/b/.."
        // becomes "/a", which is then split into a real parent and name.
        if (!RealPath(p, real))
            return fStatus = status_from_errno(errno);
        if (real == "/")
            return SetToParts("/", ".", false);
        platform::SplitPath(real, dir, leaf);
    }
    return SetToParts(dir, leaf, traverse);
}

// With knownDir the caller vouches that dirPath is the path of that node, which saves a realpath,
// a stat and a registration for each entry of a listing. Without it the directory is resolved,
// checked and registered, so that a ref made from this entry can be turned back into a path.
status_t BEntry::SetToParts(const std::string& dirPath, const std::string& leaf, bool traverse,
                            const node_ref* knownDir)
{
    Unset();
    // B_FILE_NAME_LENGTH counts the terminating null, so a name of exactly that size is already
    // too long.
    if (leaf.size() >= B_FILE_NAME_LENGTH)
        return fStatus = B_NAME_TOO_LONG;
    std::string realDir;
    struct stat st;
    if (knownDir) {
        realDir = dirPath;
        // Only these two fields of st are set on this branch, and only they may be used below.
        st.st_dev = knownDir->device;
        st.st_ino = knownDir->node;
    } else {
        if (!RealPath(dirPath, realDir))
            return fStatus = status_from_errno(errno);
        if (::stat(realDir.c_str(), &st) != 0)
            return fStatus = status_from_errno(errno);
        if (!S_ISDIR(st.st_mode))
            return fStatus = B_NOT_A_DIRECTORY;
        platform::RegisterDirectory(st.st_dev, st.st_ino, realDir);
    }

    if (traverse && leaf != ".") {
        std::string full = platform::JoinPath(realDir, leaf);
        struct stat lst;
        // A failing lstat is no error here, since the leaf may not exist yet. Only an existing
        // link is followed.
        if (::lstat(full.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            std::string target;
            // Fails for a dangling link or a loop of links, which leaves the entry unset with that
            // error.
            if (!RealPath(full, target))
                return fStatus = status_from_errno(errno);
            if (target == "/")
                return SetToParts("/", ".", false);
            std::string targetDir, targetLeaf;
            platform::SplitPath(target, targetDir, targetLeaf);
            // realpath has followed the whole chain of links, so the second call must not traverse
            // again. It goes without knownDir because the target may lie in another directory.
            return SetToParts(targetDir, targetLeaf, false);
        }
    }
    fDirPath = realDir;
    fName = leaf;
    fDevice = st.st_dev;
    fDirNode = st.st_ino;
    return fStatus = B_OK;
}

status_t BEntry::SetTo(const entry_ref* ref, bool traverse)
{
    Unset();
    // A slash in the name would reach outside the directory the ref gives.
    if (!ref || !ref->name || !ref->name[0] || strchr(ref->name, '/'))
        return fStatus = B_BAD_VALUE;
    std::string dir;
    if (!platform::LookupDirectory(ref->device, ref->directory, dir))
        return fStatus = B_ENTRY_NOT_FOUND;
    // The root's ref carries the name ".". Going through SetToAbsolute restores that form for "/",
    // and gives any other directory its real parent and name.
    if (strcmp(ref->name, ".") == 0)
        return SetToAbsolute(dir, false);
    return SetToParts(dir, ref->name, traverse);
}

status_t BEntry::SetTo(const BDirectory* dir, const char* path, bool traverse)
{
    Unset();
    if (!dir || !path || !path[0])
        return fStatus = B_BAD_VALUE;
    if (path[0] == '/')
        return SetTo(path, traverse);
    if (dir->InitCheck() != B_OK)
        return fStatus = dir->InitCheck();
    node_ref dirNode;
    // A plain leaf of an open directory takes the short way, with the node already known. A path
    // of several parts has another parent and must be resolved in full.
    if (platform::CheckLeafName(path) == B_OK && dir->GetNodeRef(&dirNode) == B_OK)
        return SetToParts(dir->NodePath(), path, traverse, &dirNode);
    return SetToAbsolute(platform::JoinPath(dir->NodePath(), path), traverse);
}

std::string BEntry::EntryPath() const
{
    if (fStatus != B_OK)
        return std::string();
    // The result is not checked: if the directory cannot be found, the last known path is used and
    // the caller's system call reports the failure.
    RefreshDirectory();
    return fName == "." ? fDirPath : platform::JoinPath(fDirPath, fName);
}

// Checks that fDirPath still leads to the recorded node and otherwise asks the registry, which may
// walk the home directory. On false the old path stays; Rename and MoveTo stop there.
bool BEntry::RefreshDirectory() const
{
    struct stat st;
    if (::stat(fDirPath.c_str(), &st) == 0 && st.st_dev == fDevice && st.st_ino == fDirNode)
        return true;
    std::string moved;
    if (!platform::LookupDirectory(fDevice, fDirNode, moved))
        return false;
    fDirPath = moved;
    return true;
}

bool BEntry::Exists() const
{
    if (fStatus != B_OK)
        return false;
    struct stat st;
    // lstat, so a dangling link counts as existing.
    return ::lstat(EntryPath().c_str(), &st) == 0;
}

status_t BEntry::GetStat(struct stat* st) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!st)
        return B_BAD_VALUE;
    if (::lstat(EntryPath().c_str(), st) != 0)
        return status_from_errno(errno);
    return B_OK;
}

status_t BEntry::GetRef(entry_ref* ref) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!ref)
        return B_BAD_VALUE;
    // The ref holds the directory's node and not its path, so no refresh is needed even if the
    // directory has moved.
    ref->device = fDevice;
    ref->directory = fDirNode;
    return ref->set_name(fName.c_str());
}

status_t BEntry::GetPath(BPath* path) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!path)
        return B_BAD_VALUE;
    return path->SetTo(EntryPath().c_str());
}

status_t BEntry::GetName(char* buffer) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!buffer)
        return B_BAD_VALUE;
    // The caller's buffer must have room for up to B_FILE_NAME_LENGTH bytes, the null included.
    size_t n = std::min(fName.size(), size_t(B_FILE_NAME_LENGTH - 1));
    memcpy(buffer, fName.data(), n);
    buffer[n] = 0;
    return B_OK;
}

status_t BEntry::GetParent(BEntry* parent) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!parent)
        return B_BAD_VALUE;
    RefreshDirectory();
    if (fName == ".")  // the root has no parent
        return B_ENTRY_NOT_FOUND;
    return parent->SetToAbsolute(fDirPath, false);
}

status_t BEntry::GetParent(BDirectory* parent) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!parent)
        return B_BAD_VALUE;
    RefreshDirectory();
    if (fName == ".")
        return B_ENTRY_NOT_FOUND;
    return parent->SetTo(fDirPath.c_str());
}

status_t BEntry::Rename(const char* newName, bool clobber)
{
    if (fStatus != B_OK)
        return fStatus;
    status_t status = platform::CheckLeafName(newName);
    if (status != B_OK)
        return status;
    if (fName == ".")
        return B_NOT_ALLOWED;
    if (!RefreshDirectory())
        return B_ENTRY_NOT_FOUND;
    // Renaming to the same name would fail without clobber because the name is taken, namely by
    // the entry itself. So this only confirms that it exists.
    if (fName == newName)
        return Exists() ? B_OK : B_ENTRY_NOT_FOUND;
    return MoveInto(fDirPath, fDevice, fDirNode, newName, clobber);
}

status_t BEntry::MoveTo(const BDirectory* dir, const char* newName, bool clobber)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!dir)
        return B_BAD_VALUE;
    if (dir->InitCheck() != B_OK)
        return dir->InitCheck();
    // A null newName keeps the current leaf.
    std::string name = newName ? newName : fName;
    status_t status = platform::CheckLeafName(name.c_str());
    if (status != B_OK)
        return status;
    if (fName == ".")
        return B_NOT_ALLOWED;
    node_ref target;
    status = dir->GetNodeRef(&target);
    if (status != B_OK)
        return status;
    if (!RefreshDirectory())
        return B_ENTRY_NOT_FOUND;
    // Compares nodes and not paths, so the same directory reached by another path is recognised.
    if (target.device == fDevice && target.node == fDirNode && name == fName)
        return Exists() ? B_OK : B_ENTRY_NOT_FOUND;
    return MoveInto(dir->NodePath(), target.device, target.node, name.c_str(), clobber);
}

status_t BEntry::MoveInto(const std::string& dirPath, dev_t device, ino_t dirNode, const char* newName,
                          bool clobber)
{
    // Must come before the new path is built: Rename passes fDirPath itself as dirPath, and
    // EntryPath may update it. Both paths then use the refreshed directory.
    std::string from = EntryPath();
    std::string to = platform::JoinPath(dirPath, newName);
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return status_from_errno(errno);
    const bool isDir = S_ISDIR(st.st_mode);

    // RENAME_NOREPLACE tests for the name and renames in one step, so no other process can slip a
    // file in between. A move to another file system is not turned into a copy; it fails with
    // EXDEV.
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), clobber ? 0 : RENAME_NOREPLACE);
    if (rc != 0 && !clobber && errno == EINVAL && !isDir) {
        // A file system without RENAME_NOREPLACE: a hard link fails just as
        // surely when the name is taken.
        rc = ::link(from.c_str(), to.c_str());
        // For a moment the file has both names. If the old one cannot be removed the new one is
        // taken back, and the first error is restored since the second unlink may change errno.
        if (rc == 0 && ::unlink(from.c_str()) != 0) {
            int err = errno;
            ::unlink(to.c_str());
            errno = err;
            rc = -1;
        }
    } else if (rc != 0 && !clobber && errno == EINVAL) {
        // A directory cannot be hard linked, so there is no such fallback for it.
        return B_NOT_SUPPORTED;
    }
    if (rc != 0)
        return status_from_errno(errno);

    // Comes after the rename has succeeded, so a failed move leaves the registered paths as they
    // were. Only directories are registered, so a file needs nothing.
    if (isDir)
        platform::MoveDirectoryTree(from, to);
    fDirPath = dirPath;
    fName = newName;
    fDevice = device;
    fDirNode = dirNode;
    return B_OK;
}

status_t BEntry::Remove()
{
    if (fStatus != B_OK)
        return fStatus;
    if (fName == ".")
        return B_NOT_ALLOWED;
    std::string path = EntryPath();
    struct stat st;
    // The type picks the call, and the node must be read now because it cannot be had after
    // removal.
    if (::lstat(path.c_str(), &st) != 0)
        return status_from_errno(errno);
    if (S_ISDIR(st.st_mode)) {
        // rmdir takes only an empty directory; contents are not removed along with it.
        if (::rmdir(path.c_str()) != 0)
            return status_from_errno(errno);
        platform::ForgetDirectory(st.st_dev, st.st_ino);
    } else if (::unlink(path.c_str()) != 0) {
        return status_from_errno(errno);
    }
    return B_OK;
}

// Two unset entries are equal, while a set and an unset one differ. Set entries are compared by
// directory node and leaf, so two hard links to one file are different entries.
bool BEntry::operator==(const BEntry& other) const
{
    if (fStatus != B_OK || other.fStatus != B_OK)
        return fStatus != B_OK && other.fStatus != B_OK;
    return fDevice == other.fDevice && fDirNode == other.fDirNode && fName == other.fName;
}

status_t get_ref_for_path(const char* path, entry_ref* ref)
{
    if (!path || !ref)
        return B_BAD_VALUE;
    // Only the parent directory has to exist, so a ref can be had for a file not yet created.
    BEntry entry(path);
    status_t status = entry.InitCheck();
    if (status != B_OK)
        return status;
    return entry.GetRef(ref);
}

status_t check_read_access(const char* path)
{
    if (!path || !path[0])
        return B_BAD_VALUE;
    // access checks against the real user id, not the effective one, and follows links.
    return ::access(path, R_OK) == 0 ? B_OK : status_from_errno(errno);
}

status_t get_entry_stat(const char* path, struct stat* st)
{
    if (!path || !path[0] || !st)
        return B_BAD_VALUE;
    return ::lstat(path, st) == 0 ? B_OK : status_from_errno(errno);
}
