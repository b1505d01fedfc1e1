/*
 * Builds an absolute path from a string, directory, entry or ref, and takes it apart again. The
 * other SetTo forms work out a path string and hand it to the one taking a path, which alone
 * stores a result. A failed SetTo drops the old path and leaves the object uninitialised; after a
 * constructor, InitCheck tells. The pointers from Path and Leaf point into fPath, so they last
 * only until the object changes.
 */
#include "platform/storage/Path.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Node.h"
#include "platform/storage/PathUtil.h"

BPath::BPath() = default;

BPath::BPath(const char* path, const char* leaf, bool normalize)
{
    SetTo(path, leaf, normalize);
}

BPath::BPath(const BDirectory* dir, const char* leaf, bool normalize)
{
    SetTo(dir, leaf, normalize);
}

BPath::BPath(const entry_ref* ref)
{
    SetTo(ref);
}

BPath::BPath(const BEntry* entry)
{
    SetTo(entry);
}

BPath::~BPath() = default;

void BPath::Unset()
{
    fPath.clear();
    fStatus = B_NO_INIT;
}

status_t BPath::SetTo(const char* path, const char* leaf, bool normalize)
{
    // A null or empty leaf is fine and means path alone; an absolute one is refused.
    if (!path || !path[0] || (leaf && leaf[0] == '/')) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    std::string full = path;
    if (leaf && leaf[0])
        full = platform::JoinPath(full, leaf);
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd))) {
            Unset();
            return fStatus = status_from_errno(errno);
        }
        full = platform::JoinPath(cwd, full);
    }

    std::string result;
    if (normalize) {
        // The directory part through the file system, so that links and ".."
        // mean what the kernel makes of them; the leaf need not exist.
        while (full.size() > 1 && full.back() == '/')
            full.pop_back();
        std::string dir, last;
        platform::SplitPath(full, dir, last);
        // Without a plain last name, as in "/a/..", the whole path goes to realpath, since joining
        // ".." back on would leave it unresolved. For "/a/../b" only "/a/.." is resolved and "b"
        // is added by name, so a final link stays a link.
        const bool wholeIsDir = last.empty() || last == "." || last == "..";
        char* real = ::realpath(wholeIsDir ? full.c_str() : dir.c_str(), nullptr);
        if (!real) {
            int err = errno;
            Unset();
            return fStatus = status_from_errno(err);
        }
        result = wholeIsDir ? std::string(real) : platform::JoinPath(real, last);
        // Given a null buffer, realpath allocates its result, which is released here once copied.
        free(real);
    } else {
        result = platform::CleanAbsolutePath(full);
    }
    fPath = std::move(result);
    return fStatus = B_OK;
}

status_t BPath::SetTo(const BDirectory* dir, const char* leaf, bool normalize)
{
    if (!dir || dir->InitCheck() != B_OK) {
        Unset();
        return fStatus = dir ? dir->InitCheck() : B_BAD_VALUE;
    }
    std::string base = dir->NodePath();
    return SetTo(base.c_str(), leaf, normalize);
}

status_t BPath::SetTo(const entry_ref* ref)
{
    std::string path;
    if (!ref || !ref->name) {
        Unset();
        return fStatus = B_BAD_VALUE;
    }
    if (!platform::PathForRef(*ref, path)) {
        Unset();
        return fStatus = B_ENTRY_NOT_FOUND;
    }
    return SetTo(path.c_str());
}

status_t BPath::SetTo(const BEntry* entry)
{
    if (!entry || entry->InitCheck() != B_OK) {
        Unset();
        return fStatus = entry ? entry->InitCheck() : B_BAD_VALUE;
    }
    std::string path = entry->EntryPath();
    return SetTo(path.c_str());
}

const char* BPath::Path() const
{
    return fStatus == B_OK ? fPath.c_str() : nullptr;
}

const char* BPath::Leaf() const
{
    if (fStatus != B_OK)
        return nullptr;
    // In "/a/b" the last slash is at 2, so this points at "b"; for "/" it points at the
    // terminator, an empty string.
    return fPath.c_str() + fPath.rfind('/') + 1;
}

status_t BPath::GetParent(BPath* parent) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!parent)
        return B_BAD_VALUE;
    if (fPath == "/")
        return B_ENTRY_NOT_FOUND;
    std::string dir, leaf;
    platform::SplitPath(fPath, dir, leaf);
    // dir is a local copy, so parent may be this same object.
    return parent->SetTo(dir.c_str());
}

status_t BPath::Append(const char* path, bool normalize)
{
    if (fStatus != B_OK)
        return fStatus;
    // This refusal keeps the current path, while a failure in SetTo below clears it.
    if (!path || path[0] == '/')
        return B_BAD_VALUE;
    std::string base = fPath;
    return SetTo(base.c_str(), path, normalize);
}

bool BPath::operator==(const BPath& other) const
{
    // Two uninitialised paths are equal; an uninitialised one never equals a set one.
    if (fStatus != B_OK || other.fStatus != B_OK)
        return fStatus != B_OK && other.fStatus != B_OK;
    return fPath == other.fPath;
}

bool BPath::operator==(const char* path) const
{
    if (fStatus != B_OK)
        return !path;
    // Compares the text as given, without cleaning it: "/a/" does not equal a stored "/a".
    return path && fPath == path;
}
