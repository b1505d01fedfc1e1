#include "platform/storage/AtomicFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/storage/PathUtil.h"

namespace {

// Numbered names tried for the temporary file when others are taken (a
// writer at work, or what a crash left).
constexpr int kMaxTemporaryTries = 1000;

}  // namespace

BAtomicFile::BAtomicFile() = default;

BAtomicFile::BAtomicFile(const char* target, mode_t perms)
{
    SetTo(target, perms);
}

BAtomicFile::~BAtomicFile()
{
    RemoveTemporary();
}

status_t BAtomicFile::SetTo(const char* target, mode_t perms)
{
    RemoveTemporary();
    Unset();
    if (!target || !target[0])
        return fStatus = B_BAD_VALUE;
    fTarget = target;
    size_t slash = fTarget.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : fTarget.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? fTarget : fTarget.substr(slash + 1);
    status_t status = platform::CheckLeafName(leaf.c_str());
    if (status != B_OK)
        return fStatus = status;
    for (int n = 1; n <= kMaxTemporaryTries; n++) {
        std::string temporary = dir + "." + leaf + ".part" + (n > 1 ? std::to_string(n) : std::string());
        // Fails on any name that is taken, a link included.
        status = OpenFile(-1, temporary, platform::CleanAbsolutePath(temporary),
                          B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, false, perms);
        if (status == B_OK) {
            fTemporary = temporary;
            return B_OK;
        }
        if (status != B_FILE_EXISTS && status != B_LINK_LIMIT && status != B_IS_A_DIRECTORY &&
            status != B_NOT_ALLOWED)
            break;
    }
    return fStatus = status;
}

status_t BAtomicFile::Commit()
{
    if (fStatus != B_OK)
        return fStatus;
    if (fTemporary.empty())
        return B_NO_INIT;
    status_t status = Sync();
    if (status == B_OK && ::rename(fTemporary.c_str(), fTarget.c_str()) != 0)
        status = status_from_errno(errno);
    if (status != B_OK) {
        RemoveTemporary();
        return status;
    }
    fTemporary.clear();
    fPath = platform::CleanAbsolutePath(fTarget);
    return B_OK;
}

status_t BAtomicFile::WriteWhole(const char* target, const void* data, size_t size, mode_t perms)
{
    BAtomicFile file(target, perms);
    if (file.InitCheck() != B_OK)
        return file.InitCheck();
    ssize_t wrote = file.Write(data, size);
    if (wrote != ssize_t(size))
        return wrote < 0 ? status_t(wrote) : B_DEVICE_FULL;
    return file.Commit();
}

void BAtomicFile::RemoveTemporary()
{
    if (fTemporary.empty())
        return;
    ::unlink(fTemporary.c_str());
    fTemporary.clear();
}
