/*
 * Answers questions about a file system object by taking one fresh stat through the virtual
 * GetStat and picking a field out of it. Nothing is cached, so two calls can see two different
 * states of the object. The getters pass on the status of GetStat, while the yes/no questions turn
 * a failure into false.
 */
#include "platform/storage/Statable.h"

BStatable::~BStatable() = default;

namespace {

// Runs GetStat and hands the result to pick when it succeeded.
template <typename Pick>
status_t WithStat(const BStatable& s, Pick pick)
{
    struct stat st;
    status_t status = s.GetStat(&st);
    // pick runs only on success, so a caller's output variable keeps its old value when GetStat
    // fails.
    if (status == B_OK)
        pick(st);
    return status;
}

}  // namespace

bool BStatable::IsFile() const
{
    // Stays false when the stat fails, so false can also mean that the object is missing or
    // unreadable.
    bool result = false;
    WithStat(*this, [&](const struct stat& st) { result = S_ISREG(st.st_mode); });
    return result;
}

bool BStatable::IsDirectory() const
{
    bool result = false;
    WithStat(*this, [&](const struct stat& st) { result = S_ISDIR(st.st_mode); });
    return result;
}

bool BStatable::IsSymLink() const
{
    // Can only be true when GetStat describes the link itself; a stat that followed the link would
    // report the target's type.
    bool result = false;
    WithStat(*this, [&](const struct stat& st) { result = S_ISLNK(st.st_mode); });
    return result;
}

status_t BStatable::GetNodeRef(node_ref* ref) const
{
    if (!ref)
        return B_BAD_VALUE;
    return WithStat(*this, [&](const struct stat& st) { *ref = node_ref(st.st_dev, st.st_ino); });
}

status_t BStatable::GetOwner(uid_t* owner) const
{
    if (!owner)
        return B_BAD_VALUE;
    return WithStat(*this, [&](const struct stat& st) { *owner = st.st_uid; });
}

status_t BStatable::GetGroup(gid_t* group) const
{
    if (!group)
        return B_BAD_VALUE;
    return WithStat(*this, [&](const struct stat& st) { *group = st.st_gid; });
}

status_t BStatable::GetPermissions(mode_t* perms) const
{
    if (!perms)
        return B_BAD_VALUE;
    // Keeps the nine rwx bits with set-uid, set-gid and sticky, and cuts off the file type:
    // 0100644 becomes 0644.
    return WithStat(*this, [&](const struct stat& st) { *perms = st.st_mode & 07777; });
}

status_t BStatable::GetSize(off_t* size) const
{
    if (!size)
        return B_BAD_VALUE;
    return WithStat(*this, [&](const struct stat& st) { *size = st.st_size; });
}

status_t BStatable::GetModificationTime(time_t* mtime) const
{
    if (!mtime)
        return B_BAD_VALUE;
    return WithStat(*this, [&](const struct stat& st) { *mtime = st.st_mtime; });
}

status_t BStatable::GetAccessTime(time_t* atime) const
{
    if (!atime)
        return B_BAD_VALUE;
    return WithStat(*this, [&](const struct stat& st) { *atime = st.st_atime; });
}

status_t BStatable::GetCreationTime(time_t* ctime) const
{
    if (!ctime)
        return B_BAD_VALUE;
    return WithStat(*this, [&](const struct stat& st) { *ctime = st.st_ctime; });
}
