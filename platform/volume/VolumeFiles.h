// What the parts of the volume engine share: where the volume is, and the few
// file-system calls each of them makes in the same way (statx without
// following a final symbolic link, folders opened never through one).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/support/SupportDefs.h"

namespace platform {

// The boot volume: its device, its root folder, and the index's own folder,
// which is left out of everything.
struct VolumeRoot {
    dev_t device = 0;
    ino_t node = 0;
    std::string path;
    ino_t excluded = 0;
};

class VolumeFiles {
public:
    // Monotonic time in µs.
    static bigtime_t Now()
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    static int64 Ctime(const struct statx& st)
    {
        return int64(st.stx_ctime.tv_sec) * 1000000000 + st.stx_ctime.tv_nsec;
    }

    static bool OnDevice(const struct statx& st, dev_t device)
    {
        return makedev(st.stx_dev_major, st.stx_dev_minor) == device;
    }

    // Type, node and ctime of the entry at `path`, the link itself for a
    // symbolic link.
    static bool Stat(const std::string& path, struct statx& st)
    {
        return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                   STATX_TYPE | STATX_INO | STATX_CTIME, &st) == 0;
    }

    static std::string Join(const std::string& dir, const std::string& name)
    {
        std::string path;
        path.reserve(dir.size() + 1 + name.size());
        path += dir;
        path += '/';
        path += name;
        return path;
    }

    // The directory at `path`, never through a symbolic link; null if it
    // cannot be read.
    static DIR* OpenDirectory(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!d && fd >= 0)
            close(fd);
        return d;
    }
};

}  // namespace platform
