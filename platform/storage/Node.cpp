/*
 * Holds a file, directory or other node open by descriptor and reads, writes, lists and removes
 * its extended attributes. The SetTo forms lead to OpenNode or OpenNodeAt, which get a descriptor
 * from OpenNodeDescriptor and store it with Adopt; Close undoes that along with all cached state.
 * A node that cannot be opened for reading is held by an O_PATH handle, marked by fPathOnly, and
 * its attribute calls go through fPath instead of the descriptor. Callers use plain attribute
 * names, and the "user." prefix is added and stripped here. Reads ask the attribute cache first
 * when it is active, and changes invalidate the node's entry once its key is known.
 */
#include "platform/storage/Node.h"

#include <sys/file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/storage/AttrCache.h"
#include "platform/storage/Directory.h"
#include "platform/storage/DirectoryHandles.h"
#include "platform/storage/SizedRead.h"
#include "platform/support/String.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/Entry.h"
#include "platform/storage/PathUtil.h"

namespace platform {

namespace {

// Guards gFault. gFaultSet is a hint read without the lock, so attribute writes cost one atomic
// load while no fault is set.
std::mutex gFaultLock;
std::shared_ptr<AttributeWriteFault> gFault;
std::atomic<bool> gFaultSet{false};

// Returns the errno value the write should fail with, or 0 to let it go ahead.
int InjectedWriteFault(const std::string& path, const char* attr)
{
    if (!gFaultSet.load(std::memory_order_acquire))
        return 0;
    std::shared_ptr<AttributeWriteFault> fault;
    {
        // Only the pointer is copied under the lock. The callback runs outside it, so it may call
        // SetAttributeWriteFault without deadlock, and the copy keeps it alive if it is replaced
        // meanwhile.
        std::lock_guard<std::mutex> lock(gFaultLock);
        fault = gFault;
    }
    return fault && *fault ? (*fault)(path.c_str(), attr) : 0;
}

}  // namespace

// An empty function switches the fault off.
void SetAttributeWriteFault(AttributeWriteFault fault)
{
    std::lock_guard<std::mutex> lock(gFaultLock);
    if (fault) {
        gFault = std::make_shared<AttributeWriteFault>(std::move(fault));
        gFaultSet.store(true, std::memory_order_release);
    } else {
        gFault.reset();
        gFaultSet.store(false, std::memory_order_release);
    }
}

// Fails when the name is null, empty or holds a slash, or when the directory cannot be found. On
// failure path is unchanged.
bool PathForRef(const entry_ref& ref, std::string& path)
{
    if (!ref.name || !ref.name[0] || strchr(ref.name, '/'))
        return false;
    std::string dir;
    if (!LookupDirectory(ref.device, ref.directory, dir))
        return false;
    // The name "." stands for the directory itself, so no "/." is appended.
    path = strcmp(ref.name, ".") == 0 ? dir : JoinPath(dir, ref.name);
    return true;
}

// True for a name that can be looked up directly below a directory descriptor. Length is not
// tested; an overlong name fails in the system call.
bool IsPlainLeaf(const char* name)
{
    return name && name[0] && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

status_t CheckLeafName(const char* leaf)
{
    if (!leaf || !leaf[0] || strchr(leaf, '/') || strcmp(leaf, ".") == 0 || strcmp(leaf, "..") == 0)
        return B_BAD_VALUE;
    // strlen leaves out the terminator, so a name of exactly B_FILE_NAME_LENGTH bytes would not
    // fit a buffer of that size.
    if (strlen(leaf) >= B_FILE_NAME_LENGTH)
        return B_NAME_TOO_LONG;
    return B_OK;
}

}  // namespace platform

namespace {

constexpr char kUserPrefix[] = "user.";
// sizeof counts the terminating zero, so this is 5.
constexpr size_t kUserPrefixLength = sizeof(kUserPrefix) - 1;
// Reads start with a buffer this small: a large one costs the kernel more than
// a second call for the rare long value.
constexpr size_t kSmallRead = 4096;

status_t FullAttrName(const char* name, std::string& full)
{
    if (!name || !name[0])
        return B_BAD_VALUE;
    full = kUserPrefix;
    full += name;
    // The limit applies to the prefixed name: with Linux's 255 bytes, a caller's name may have at
    // most 250.
    if (full.size() > XATTR_NAME_MAX)
        return B_NAME_TOO_LONG;
    return B_OK;
}

}  // namespace

BNode::BNode() = default;

BNode::BNode(const entry_ref* ref)
{
    SetTo(ref);
}

BNode::BNode(const BEntry* entry)
{
    SetTo(entry);
}

BNode::BNode(const char* path)
{
    SetTo(path);
}

BNode::BNode(const BDirectory* dir, const char* path)
{
    SetTo(dir, path);
}

BNode::~BNode()
{
    // Qualified, because the derived part of the object is already gone when this runs.
    BNode::Close();
}

status_t BNode::SetTo(const entry_ref* ref)
{
    Unset();
    if (!ref)
        return fStatus = B_BAD_VALUE;
    // Looking the name up below the held directory spares resolving the whole path. "." and ".."
    // go by path instead.
    if (platform::IsPlainLeaf(ref->name)) {
        auto dir = platform::GetDirectoryHandle(ref->device, ref->directory);
        if (!dir)
            return fStatus = B_ENTRY_NOT_FOUND;
        return OpenNodeAt(*dir, ref->name);
    }
    std::string path;
    // A null name is a bad argument; an empty one, or one with a slash, is reported as not found.
    if (!platform::PathForRef(*ref, path))
        return fStatus = ref->name ? B_ENTRY_NOT_FOUND : B_BAD_VALUE;
    return OpenNode(path, false);
}

status_t BNode::SetTo(const BEntry* entry)
{
    Unset();
    if (!entry)
        return fStatus = B_BAD_VALUE;
    if (entry->InitCheck() != B_OK)
        return fStatus = entry->InitCheck();
    return OpenNode(entry->EntryPath(), false);
}

status_t BNode::SetTo(const char* path)
{
    Unset();
    if (!path || !path[0])
        return fStatus = B_BAD_VALUE;
    return OpenNode(path, true);
}

status_t BNode::SetTo(const BDirectory* dir, const char* path)
{
    Unset();
    if (!dir || !path || !path[0])
        return fStatus = B_BAD_VALUE;
    if (path[0] == '/')
        return OpenNode(path, true);
    if (dir->InitCheck() != B_OK)
        return fStatus = dir->InitCheck();
    return OpenNode(platform::JoinPath(dir->NodePath(), path), true);
}

// Close leaves fStatus as it is; setting it is up to the caller, here and in the open functions.
void BNode::Unset()
{
    Close();
    fStatus = B_NO_INIT;
}

void BNode::Close()
{
    if (fFd >= 0)
        ::close(fFd);
    fFd = -1;
    fPathOnly = false;
    fPath.clear();
    fPathUnchecked = false;
    // The cache key and the attribute listing belong to the old descriptor and must not outlive
    // it.
    fKeyKnown = false;
    fAttrNames.clear();
    fAttrIndex = 0;
    fAttrsListed = false;
}

// Takes ownership of fd. The path passed in must not be this node's own fPath, which Close empties
// before the copy is made.
void BNode::Adopt(int fd, const std::string& path, bool pathOnly)
{
    Close();
    fFd = fd;
    fPath = path;
    fPathOnly = pathOnly;
    fStatus = B_OK;
}

namespace {

// Opens name (relative to at, or absolute) as a node: regular files and
// directories for reading, other kinds only as a handle, so a FIFO or device
// is never opened for I/O.
status_t OpenNodeDescriptor(int at, const char* name, bool follow, int& fd, bool& pathOnly)
{
    const int noFollow = follow ? 0 : O_NOFOLLOW;
    // The kind is looked up before opening, since even a read-only open of a FIFO or device can
    // have effects.
    struct stat st;
    if (::fstatat(at, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return status_from_errno(errno);

    fd = -1;
    pathOnly = true;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        fd = ::openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow);
        if (fd >= 0) {
            // The name may have been replaced between the stat and the open;
            // anything but a file or directory must not stay open for I/O.
            struct stat now;
            if (::fstat(fd, &now) != 0 || !(S_ISREG(now.st_mode) || S_ISDIR(now.st_mode))) {
                ::close(fd);
                fd = -1;
            } else {
                pathOnly = false;
            }
        } else if (errno != EACCES && errno != EPERM) {
            return status_from_errno(errno);
        }
    }
    // Also reached when the name was swapped for another kind after the stat. With O_NOFOLLOW,
    // O_PATH opens a symbolic link itself instead of failing.
    if (fd < 0) {
        fd = ::openat(at, name, O_PATH | O_CLOEXEC | noFollow);
        if (fd < 0)
            return status_from_errno(errno);
    }
    return B_OK;
}

}  // namespace

status_t BNode::OpenNode(const std::string& path, bool follow)
{
    Close();
    int fd = -1;
    bool pathOnly;
    status_t status = OpenNodeDescriptor(AT_FDCWD, path.c_str(), follow, fd, pathOnly);
    if (status != B_OK)
        return fStatus = status;

    std::string stored = path;
    if (follow || path[0] != '/') {
        // Path-based attribute calls must reach the same node without
        // following anything again.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            stored = real;
            free(real);
        } else {
            // With no real path to be had, the path is only made absolute and cleaned as text.
            stored = platform::CleanAbsolutePath(path);
        }
    }
    Adopt(fd, stored, pathOnly);
    return B_OK;
}

// Opens a regular file in one step, without the stat before it or the O_PATH fallback, so an
// unreadable file fails here. O_NOFOLLOW makes a final link fail, and O_NONBLOCK keeps a FIFO from
// hanging the open before fstat turns it away.
status_t BNode::SetToFile(const char* path)
{
    Unset();
    if (!path || !path[0])
        return fStatus = B_BAD_VALUE;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0)
        return fStatus = status_from_errno(errno);
    // Zeroed so that a failed fstat does not test stray bits below and gives B_NOT_ALLOWED.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fStatus = S_ISDIR(st.st_mode) ? B_IS_A_DIRECTORY : B_NOT_ALLOWED;
    }
    Adopt(fd, path[0] == '/' ? std::string(path) : platform::CleanAbsolutePath(path), false);
    return B_OK;
}

status_t BNode::OpenNodeAt(const platform::DirectoryHandle& dir, const char* leaf)
{
    Close();
    int fd = -1;
    bool pathOnly;
    status_t status = OpenNodeDescriptor(dir.fd, leaf, false, fd, pathOnly);
    if (status != B_OK) {
        if (status == B_ENTRY_NOT_FOUND)
            platform::NoteMissBelow(dir);
        return fStatus = status;
    }
    Adopt(fd, platform::JoinPath(dir.path, leaf), pathOnly);
    // After Adopt, whose Close resets the mark.
    MarkPathUnchecked(dir);
    if (pathOnly)
        NodePath();  // its attributes go through the path: make it current now
    return B_OK;
}

// Remembers which directory the leaf was opened in, by device and node number, so that NodePath
// can find it again after a move.
void BNode::MarkPathUnchecked(const platform::DirectoryHandle& dir)
{
    fPathUnchecked = true;
    fDirDevice = dir.device;
    fDirNode = dir.node;
}

// Returns the stored path, verified once if it came from a directory handle. The check is put off
// until someone needs the path, since work on the descriptor does without it. The reference is to
// fPath and changes with it.
const std::string& BNode::NodePath() const
{
    if (!fPathUnchecked)
        return fPath;
    fPathUnchecked = false;
    struct stat mine, there;
    // The path is good when it leads to the very node held open; lstat is used because that node
    // may itself be a link.
    if (fFd >= 0 && ::fstat(fFd, &mine) == 0 && ::lstat(fPath.c_str(), &there) == 0 &&
        mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        return fPath;
    // The directory moved since its handle was made: where is it now?
    std::string dir;
    size_t slash = fPath.rfind('/');
    // Keeps the leaf and swaps the directory: if /a/x was opened and /a is now /b, the path
    // becomes /b/x. When the directory cannot be found, the old path stays.
    if (slash != std::string::npos && platform::LookupDirectory(fDirDevice, fDirNode, dir))
        fPath = platform::JoinPath(dir, fPath.substr(slash + 1));
    return fPath;
}

status_t BNode::GetStat(struct stat* st) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!st)
        return B_BAD_VALUE;
    if (::fstat(fFd, st) != 0)
        return status_from_errno(errno);
    return B_OK;
}

namespace {

// The xattr calls on a descriptor, or on the path for an O_PATH handle (which
// the f* calls refuse). The l* forms never follow a link.
ssize_t GetX(int fd, bool pathOnly, const std::string& path, const char* name, void* buf, size_t len)
{
    return pathOnly ? ::lgetxattr(path.c_str(), name, buf, len) : ::fgetxattr(fd, name, buf, len);
}

int SetX(int fd, bool pathOnly, const std::string& path, const char* name, const void* buf, size_t len)
{
    return pathOnly ? ::lsetxattr(path.c_str(), name, buf, len, 0) : ::fsetxattr(fd, name, buf, len, 0);
}

// Reads the whole value into out; returns B_OK or an error.
status_t ReadWhole(int fd, bool pathOnly, const std::string& path, const char* name, std::string& out)
{
    auto call = [&](void* buffer, size_t size) { return GetX(fd, pathOnly, path, name, buffer, size); };
    // A negative result leaves the cause in errno, which is read at once.
    return platform::ReadSized<kSmallRead>(call, out) < 0 ? status_from_errno(errno) : B_OK;
}

}  // namespace

// Returns 1 with value filled, -1 when the attribute is known to be absent, and 0 when the caller
// must read it from the file.
int BNode::CachedAttr(const std::string& fullName, std::string& value) const
{
    if (fPathOnly || fFd < 0 || !platform::AttrCache::Active())
        return 0;
    // Device and node number are fixed while the descriptor is open, so one fstat serves until
    // Close.
    if (!fKeyKnown) {
        struct stat st;
        if (::fstat(fFd, &st) != 0)
            return 0;
        fKeyDevice = st.st_dev;
        fKeyNode = st.st_ino;
        fKeyKnown = true;
    }
    // Anything other than a hit or a known absence, such as an entry not cached, falls back to
    // reading.
    switch (platform::AttrCache::Find(fFd, fKeyDevice, fKeyNode, fullName.c_str(), value)) {
        case platform::AttrCache::kHit: return 1;
        case platform::AttrCache::kAbsent: return -1;
        default: return 0;
    }
}

status_t BNode::GetAttrInfo(const char* name, attr_info* info) const
{
    if (fStatus != B_OK)
        return fStatus;
    std::string full;
    status_t status = FullAttrName(name, full);
    if (status != B_OK)
        return status;
    if (!info)
        return B_BAD_VALUE;
    std::string cached;
    if (int found = CachedAttr(full, cached)) {
        if (found < 0)
            return B_ENTRY_NOT_FOUND;
        // No type is stored with a value, so each attribute is reported as a string.
        info->type = B_STRING_TYPE;
        info->size = off_t(cached.size());
        return B_OK;
    }
    // A zero length asks only for the size of the value and copies nothing.
    ssize_t size = GetX(fFd, fPathOnly, fPath, full.c_str(), nullptr, 0);
    if (size < 0)
        return status_from_errno(errno);
    info->type = B_STRING_TYPE;
    info->size = off_t(size);
    return B_OK;
}

// Returns the bytes copied, which may be fewer than the value holds, and 0 when offset is at or
// past its end.
ssize_t BNode::ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t len) const
{
    if (fStatus != B_OK)
        return fStatus;
    std::string full;
    status_t status = FullAttrName(name, full);
    if (status != B_OK)
        return status;
    if ((!buffer && len > 0) || offset < 0)
        return B_BAD_VALUE;

    std::string cached;
    if (int found = CachedAttr(full, cached)) {
        if (found < 0)
            return B_ENTRY_NOT_FOUND;
        if (size_t(offset) >= cached.size())
            return 0;
        // For a 10-byte value, offset 8 and len 5 this gives 2.
        size_t count = std::min(len, cached.size() - size_t(offset));
        if (count > 0)
            memcpy(buffer, cached.data() + offset, count);
        return ssize_t(count);
    }

    // One system call straight into the caller's buffer. len 0 must not come here, as the kernel
    // would take it for a size query and return the size as if bytes had been copied.
    if (offset == 0 && len > 0 && len <= kSmallRead) {
        ssize_t got = GetX(fFd, fPathOnly, fPath, full.c_str(), buffer, len);
        if (got >= 0)
            return got;
        // ERANGE means the value exceeds len: with a 300-byte value and len 100, the whole is read
        // below and the first 100 bytes are returned.
        if (errno != ERANGE)
            return status_from_errno(errno);
        // Longer than the caller's buffer: read it all, hand back the start.
    }
    std::string value;
    status = ReadWhole(fFd, fPathOnly, fPath, full.c_str(), value);
    if (status != B_OK)
        return status;
    if (size_t(offset) >= value.size())
        return 0;
    size_t count = std::min(len, value.size() - size_t(offset));
    if (count > 0)
        memcpy(buffer, value.data() + offset, count);
    return ssize_t(count);
}

status_t BNode::ReadAttrString(const char* name, BString* result) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!result)
        return B_BAD_VALUE;
    std::string text;
    status_t status = ReadAttrText(name, &text);
    // result is assigned only on success.
    if (status == B_OK)
        *result = BString(text.c_str());
    return status;
}

namespace {

// The text of attribute name, through fd or (pathOnly) path; cached(full,
// value) answers first when it can: 1 served, 0 read it, -1 no such value.
template <typename Cached>
status_t ReadTextOf(int fd, bool pathOnly, const std::string& path, const char* name, std::string* text,
                    size_t* storedSize, Cached cached)
{
    if (!text)
        return B_BAD_VALUE;
    std::string full;
    status_t status = FullAttrName(name, full);
    if (status != B_OK)
        return status;
    std::string value;
    if (int found = cached(full, value)) {
        if (found < 0)
            return B_ENTRY_NOT_FOUND;
    } else if ((status = ReadWhole(fd, pathOnly, path, full.c_str(), value)) != B_OK) {
        return status;
    }
    // Taken before the cut at the first zero byte: a stored "ab", zero, "c" gives the text "ab"
    // and storedSize 4, which lets a caller notice the rest.
    if (storedSize)
        *storedSize = value.size();
    size_t zero = value.find('\0');
    if (zero != std::string::npos)
        value.resize(zero);
    *text = std::move(value);
    return B_OK;
}

}  // namespace

status_t BNode::ReadAttrText(const char* name, std::string* text, size_t* storedSize) const
{
    if (fStatus != B_OK)
        return fStatus;
    return ReadTextOf(fFd, fPathOnly, fPath, name, text, storedSize,
                      [this](const std::string& full, std::string& value) { return CachedAttr(full, value); });
}

// Reads without opening the node. The descriptor is -1 and the path form is forced, so a final
// link is not followed, and the callback returning 0 bypasses the cache.
status_t BNode::ReadAttrText(const char* path, const char* name, std::string* text, size_t* storedSize)
{
    if (!path || !path[0])
        return B_BAD_VALUE;
    return ReadTextOf(-1, true, path, name, text, storedSize, [](const std::string&, std::string&) { return 0; });
}

// At offset 0 the new bytes replace the whole value, so a shorter write shortens it. A greater
// offset changes part of it by reading, patching and writing it all back. The result is len, not
// the size of the stored value.
ssize_t BNode::WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t len)
{
    if (fStatus != B_OK)
        return fStatus;
    std::string full;
    status_t status = FullAttrName(name, full);
    if (status != B_OK)
        return status;
    if ((!buffer && len > 0) || offset < 0)
        return B_BAD_VALUE;
    if (int err = platform::InjectedWriteFault(NodePath(), name))
        return status_from_errno(err);

    // Gives an empty write a valid pointer, since buffer may be null when len is 0.
    static const char kEmpty = 0;
    const void* data = len > 0 ? buffer : &kEmpty;
    size_t size = len;
    std::string value;
    if (offset > 0) {
        status = ReadWhole(fFd, fPathOnly, fPath, full.c_str(), value);
        // A missing attribute counts as empty, so writing at an offset can create it.
        if (status != B_OK && status != B_ENTRY_NOT_FOUND)
            return status;
        if (status != B_OK)
            value.clear();
        // Fills any gap with zeros: writing 3 bytes at offset 4 over a 2-byte value gives 7 bytes,
        // with bytes 2 and 3 zero. A value already longer keeps its tail.
        if (value.size() < size_t(offset) + len)
            value.resize(size_t(offset) + len, 0);
        if (len > 0)
            memcpy(value.data() + offset, buffer, len);
        data = value.data();
        size = value.size();
    }
    int rc = SetX(fFd, fPathOnly, fPath, full.c_str(), data, size);
    // Saved before Invalidate, which could overwrite errno.
    int err = errno;
    // Done even when the call failed, so that the next read goes back to the file.
    if (fKeyKnown)
        platform::AttrCache::Invalidate(fKeyDevice, fKeyNode);
    if (rc != 0)
        return status_from_errno(err);
    return ssize_t(len);
}

status_t BNode::RemoveAttr(const char* name)
{
    if (fStatus != B_OK)
        return fStatus;
    std::string full;
    status_t status = FullAttrName(name, full);
    if (status != B_OK)
        return status;
    int rc = fPathOnly ? ::lremovexattr(fPath.c_str(), full.c_str()) : ::fremovexattr(fFd, full.c_str());
    int err = errno;
    if (fKeyKnown)
        platform::AttrCache::Invalidate(fKeyDevice, fKeyNode);
    if (rc != 0)
        return status_from_errno(err);
    return B_OK;
}

// Hands out one name per call, without the prefix, and B_ENTRY_NOT_FOUND after the last. The list
// is read on the first call and then kept in fAttrNames.
status_t BNode::GetNextAttrName(char* buffer)
{
    if (fStatus != B_OK)
        return fStatus;
    if (!buffer)
        return B_BAD_VALUE;
    if (!fAttrsListed) {
        // One snapshot per listing: names written while listing show up after
        // RewindAttrs.
        std::string list;
        ssize_t got = platform::ReadSized<kSmallRead>(
            [&](void* into, size_t size) {
                return fPathOnly ? ::llistxattr(fPath.c_str(), static_cast<char*>(into), size)
                                 : ::flistxattr(fFd, static_cast<char*>(into), size);
            },
            list);
        if (got < 0)
            return status_from_errno(errno);
        fAttrNames.clear();
        for (ssize_t pos = 0; pos < got;) {
            const char* item = list.data() + pos;
            // The kernel returns names one after another, each ended by a zero byte; strnlen stays
            // inside the bytes received.
            size_t length = strnlen(item, size_t(got - pos));
            // Names in other namespaces are skipped, as is a bare "user.". For "user.tag" the
            // length is 8, "tag" is kept and pos moves on by 9.
            if (length > kUserPrefixLength && strncmp(item, kUserPrefix, kUserPrefixLength) == 0)
                fAttrNames.emplace_back(item + kUserPrefixLength, length - kUserPrefixLength);
            pos += ssize_t(length) + 1;
        }
        fAttrIndex = 0;
        fAttrsListed = true;
    }
    if (fAttrIndex >= fAttrNames.size())
        return B_ENTRY_NOT_FOUND;
    const std::string& next = fAttrNames[fAttrIndex++];
    // A name too long for the buffer is cut, leaving room for the terminator.
    size_t n = std::min(next.size(), size_t(B_ATTR_NAME_LENGTH - 1));
    memcpy(buffer, next.data(), n);
    buffer[n] = 0;
    return B_OK;
}

status_t BNode::RewindAttrs()
{
    if (fStatus != B_OK)
        return fStatus;
    // The next GetNextAttrName takes a new snapshot.
    fAttrsListed = false;
    fAttrNames.clear();
    fAttrIndex = 0;
    return B_OK;
}

status_t BNode::Lock()
{
    return Lock(false);
}

// Takes an exclusive advisory lock, which binds only those who also use flock. It belongs to the
// open descriptor, so closing the node releases it. Without wait, a lock held elsewhere gives
// B_BUSY at once.
status_t BNode::Lock(bool wait)
{
    if (fStatus != B_OK)
        return fStatus;
    // flock refuses an O_PATH handle; this gives a clear status instead of a bad-descriptor error.
    if (fPathOnly)
        return B_NOT_ALLOWED;
    while (::flock(fFd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? B_BUSY : status_from_errno(errno);
    }
    return B_OK;
}

status_t BNode::Unlock()
{
    if (fStatus != B_OK)
        return fStatus;
    if (fPathOnly)
        return B_NOT_ALLOWED;
    return ::flock(fFd, LOCK_UN) == 0 ? B_OK : status_from_errno(errno);
}

status_t BNode::SetPermissions(mode_t perms)
{
    if (fStatus != B_OK)
        return fStatus;
    if (fPathOnly)
        return B_NOT_ALLOWED;
    // The mask drops the file type bits, so a whole st_mode may be passed: 0100644 becomes 0644.
    return ::fchmod(fFd, perms & 07777) == 0 ? B_OK : status_from_errno(errno);
}

// Returns once the kernel reports this node's data and metadata written out. The entry in its
// parent directory is separate and needs a sync of that directory.
status_t BNode::Sync()
{
    if (fStatus != B_OK)
        return fStatus;
    if (fPathOnly)
        return B_NOT_ALLOWED;
    if (::fsync(fFd) != 0)
        return status_from_errno(errno);
    return B_OK;
}
