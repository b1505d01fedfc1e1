// What every file system object can tell about itself through stat.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

#include "platform/storage/NodeRef.h"
#include "platform/support/SupportDefs.h"

class BStatable {
public:
    virtual ~BStatable();

    // The stat of the object itself (for an entry that is a symbolic link,
    // the link's own stat).
    virtual status_t GetStat(struct stat* st) const = 0;

    bool IsFile() const;
    bool IsDirectory() const;
    bool IsSymLink() const;

    status_t GetNodeRef(node_ref* ref) const;
    status_t GetOwner(uid_t* owner) const;
    status_t GetGroup(gid_t* group) const;
    status_t GetPermissions(mode_t* perms) const;
    status_t GetSize(off_t* size) const;
    status_t GetModificationTime(time_t* mtime) const;
    status_t GetAccessTime(time_t* atime) const;
    // Linux keeps no creation time in stat; this is the status change time.
    status_t GetCreationTime(time_t* ctime) const;
};
