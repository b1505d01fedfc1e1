// The directories the platform has seen, by node: an entry_ref names its
// directory by (device, inode), and this registry turns that back into a path.
// The storage classes register every directory they touch; the volume's
// crawler and watcher keep it current as directories appear, move and vanish.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// Remembers that directory (device, node) lives at the absolute path.
void RegisterDirectory(dev_t device, ino_t node, const std::string& path);
// Forgets a directory that was removed.
void ForgetDirectory(dev_t device, ino_t node);
// A directory at oldPath moved to newPath: every registered path below it
// follows.
void MoveDirectoryTree(const std::string& oldPath, const std::string& newPath);
// The path of directory (device, node). When the registry does not know it,
// the known roots (the home directory first) are searched; the result is
// checked with stat before it is returned, so a stale entry is never used.
bool LookupDirectory(dev_t device, ino_t node, std::string& path);

}  // namespace platform
