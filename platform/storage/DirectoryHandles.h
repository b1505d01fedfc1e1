// Open handles of the directories that entry_refs name, by (device, node), so
// that opening a file by entry_ref looks up one name below a held directory
// instead of walking (and re-checking) the directory's whole path each time.
//
// A handle is an O_PATH descriptor of the directory itself: it keeps naming
// the same directory when it is moved, and once the directory is removed a
// name looked up below it is simply not found, as for the entry_ref. Its path
// is the registry's path at the time the handle was made and may be out of
// date; whoever needs the path checks it (see BNode::NodePath).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace platform {

struct DirectoryHandle {
    DirectoryHandle(int fd, dev_t device, ino_t node, std::string path);
    ~DirectoryHandle();
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    const int fd;
    const dev_t device;
    const ino_t node;
    const std::string path;
};

// The handle of directory (device, node), made through the directory
// registry when none is held; null when the directory is unknown. A bounded
// number of handles is kept, the least recently used dropped first. Thread
// safe; the returned handle stays valid as long as it is held.
std::shared_ptr<const DirectoryHandle> GetDirectoryHandle(dev_t device, ino_t node);
// Drops the handle of (device, node) if one is kept.
void DropDirectoryHandle(dev_t device, ino_t node);
// Drops every kept handle (a directory moved: the kept paths may be stale).
void DropAllDirectoryHandles();
// After a name was not found below handle: drops the handle when its
// directory is gone, so it is not kept open for nothing.
void NoteMissBelow(const DirectoryHandle& handle);

}  // namespace platform
