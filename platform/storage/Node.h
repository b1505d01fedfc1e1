// BNode: an open file system node and its attributes.
//
// An attribute NAME is the Linux extended attribute "user.NAME"; its value is
// exactly the bytes written. Every attribute reports the type B_STRING_TYPE
// (no type is stored beside the value). A node opened from an entry_ref or a
// BEntry is the entry itself: a final symbolic link is not followed. A node
// opened from a path follows a final link, as open(2) does.
//
// Attribute errors: B_ENTRY_NOT_FOUND (no such attribute), B_ATTR_NOT_SUPPORTED
// (the file system keeps no user attributes), B_DEVICE_FULL (no room left,
// e.g. the 4 KiB attribute block of ext4 is full), B_BUFFER_OVERFLOW (the
// value is too large for the file system), B_NAME_TOO_LONG, and
// B_PERMISSION_DENIED (also for symbolic links and FIFOs, which take no user
// attributes).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/storage/EntryRef.h"
#include "platform/storage/Statable.h"
#include "platform/storage/StorageDefs.h"

class BDirectory;
class BEntry;
class BString;

namespace platform {
struct DirectoryHandle;
}

class BNode : public BStatable {
public:
    BNode();
    explicit BNode(const entry_ref* ref);
    explicit BNode(const BEntry* entry);
    explicit BNode(const char* path);
    BNode(const BDirectory* dir, const char* path);
    BNode(const BNode&) = delete;
    BNode& operator=(const BNode&) = delete;
    ~BNode() override;

    status_t SetTo(const entry_ref* ref);
    status_t SetTo(const BEntry* entry);
    status_t SetTo(const char* path);
    status_t SetTo(const BDirectory* dir, const char* path);
    // The regular file at path itself, for its attributes, in one open and
    // one check: a final symbolic link is never followed (B_LINK_LIMIT), and
    // what is not a regular file is closed again at once (B_IS_A_DIRECTORY,
    // B_NOT_ALLOWED); the open never blocks and takes no terminal. For many
    // files at once, where SetTo would stat each before opening it.
    status_t SetToFile(const char* path);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    status_t GetStat(struct stat* st) const override;

    status_t GetAttrInfo(const char* name, attr_info* info) const;
    // Reads up to len bytes of the value from offset; returns the number of
    // bytes read or a negative status. The type is not checked.
    ssize_t ReadAttr(const char* name, type_code type, off_t offset, void* buffer, size_t len) const;
    // Creates or replaces the attribute; at an offset > 0 the bytes before it
    // are kept (the value grows as needed). Returns len or a negative status.
    ssize_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer, size_t len);
    status_t RemoveAttr(const char* name);
    // The whole value as text: its bytes up to the first zero byte, or all
    // of them when it has none. B_ENTRY_NOT_FOUND without such attribute.
    status_t ReadAttrString(const char* name, BString* result) const;
    // The same text into a std::string, and in storedSize (may be null) the
    // bytes the value holds, its zero byte and anything after it included.
    // Reads a value of any length: a small read first, the exact size only
    // when that does not hold it.
    status_t ReadAttrText(const char* name, std::string* text, size_t* storedSize = nullptr) const;
    // The same of the node at path, read through the path alone: a final
    // symbolic link is the node itself (and has no attributes). No file is
    // opened, so a few values of many files cost one call each.
    static status_t ReadAttrText(const char* path, const char* name, std::string* text,
                                 size_t* storedSize = nullptr);
    // The next attribute name (without "user.") into buffer, which holds
    // B_ATTR_NAME_LENGTH bytes; B_ENTRY_NOT_FOUND after the last one.
    status_t GetNextAttrName(char* buffer);
    status_t RewindAttrs();

    status_t Sync();

    // Takes the node for this object alone: an advisory lock that other
    // holders of the same file respect and that the kernel drops when the
    // process ends, however it ends. B_BUSY when someone else holds it.
    status_t Lock();
    // The same, waiting while another holder has it rather than giving B_BUSY.
    status_t Lock(bool wait);
    status_t Unlock();
    // Sets the node's permission bits (e.g. 0600 for a private file).
    status_t SetPermissions(mode_t perms);

    // Platform-internal: the absolute path of the node (where it was opened,
    // or where it is now when its directory moved since).
    const std::string& NodePath() const;

protected:
    // Opens path (absolute) as a node; follow says whether a final link is
    // followed. Regular files and directories are opened for reading, other
    // kinds only as a handle, so a FIFO or device is never opened for I/O.
    status_t OpenNode(const std::string& path, bool follow);
    // Opens leaf below the held directory, a final link not followed, as
    // OpenNode does.
    status_t OpenNodeAt(const platform::DirectoryHandle& dir, const char* leaf);
    // Takes over an already open descriptor.
    void Adopt(int fd, const std::string& path, bool pathOnly);
    // The node was opened below a directory handle whose path is not known to
    // be current: NodePath checks it before it is used.
    void MarkPathUnchecked(const platform::DirectoryHandle& dir);
    virtual void Close();

    int fFd = -1;
    bool fPathOnly = false;  // an O_PATH handle: attributes go through the path
    mutable std::string fPath;
    status_t fStatus = B_NO_INIT;

private:
    // A value read ahead by other threads, when one is current (see
    // AttrCache): 1 served, 0 the file must be read, -1 no such attribute.
    int CachedAttr(const std::string& fullName, std::string& value) const;

    mutable bool fKeyKnown = false;  // fKeyDevice and fKeyNode are the open node's
    mutable dev_t fKeyDevice = 0;
    mutable ino_t fKeyNode = 0;
    mutable bool fPathUnchecked = false;
    dev_t fDirDevice = 0;
    ino_t fDirNode = 0;
    std::vector<std::string> fAttrNames;
    size_t fAttrIndex = 0;
    bool fAttrsListed = false;
};

namespace platform {

// Fault injection for tests: when set, every BNode::WriteAttr (and so every
// BNodeInfo::SetType) first calls fault(path, name) with the node's absolute
// path and the attribute name without "user."; a non-zero errno return makes
// that write fail as if the system call had failed with it (ENOSPC gives
// B_DEVICE_FULL, ENOTSUP gives B_ATTR_NOT_SUPPORTED, ...) and nothing is
// written. An empty function removes the hook. Thread safe.
using AttributeWriteFault = std::function<int(const char* path, const char* attr)>;
void SetAttributeWriteFault(AttributeWriteFault fault);

// Resolves ref to the absolute path of its entry through the directory
// registry; false when its directory is unknown or ref is malformed.
bool PathForRef(const entry_ref& ref, std::string& path);

// A name of an entry below a directory: not empty, no "/", not "." or "..".
bool IsPlainLeaf(const char* name);

// A leaf name that may name an entry of a directory: not empty, no "/", not
// "." or "..". Returns B_OK, B_BAD_VALUE or B_NAME_TOO_LONG.
status_t CheckLeafName(const char* leaf);

}  // namespace platform
