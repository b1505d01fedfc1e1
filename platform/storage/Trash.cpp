// The home trash of the freedesktop trash rules: reserve a name with the info
// file, then move the file; undo the reservation when the move fails.
#include "platform/storage/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"

namespace {

// Unreserved characters and "/" stand as they are; every other byte,
// UTF-8 included, is %XX as the trash rules ask for a URL path.
std::string EncodePath(const std::string& path)
{
    std::string out;
    // The byte must be unsigned: with a signed char, bytes from 0x80 up would be negative and c >>
    // 4 would index outside the digit table.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out += char(c);
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            // High half first, then the low one: a space (0x20) becomes "%20", and the two bytes
            // C3 A9 of an accented e become "%C3%A9".
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        }
    }
    return out;
}

std::string LocalTimeNow()
{
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The text is always 19 characters for a four-digit year, so it fits with its terminating
    // zero.
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The absolute path of path without following its last component, so a
// link is trashed as the link.
bool AbsolutePath(const std::string& path, std::string* absolute)
{
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in "/" has an empty leaf and is refused like "." and "..", as none of them
    // gives a name to store the file under.
    if (leaf.empty() || leaf == "." || leaf == "..")
        return false;
    // Only the directory part is resolved, so links on the way are followed but the leaf is not.
    // realpath allocates the result, which is why it is freed below.
    char* real = realpath(dir.c_str(), nullptr);
    if (!real)
        return false;
    *absolute = std::string(real) + (std::string(real) == "/" ? "" : "/") + leaf;
    free(real);
    return true;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    // write may take fewer bytes than asked, so the rest is offered again until nothing is left.
    // On failure errno still holds the reason for the caller.
    while (size > 0) {
        ssize_t wrote = write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += wrote;
        size -= size_t(wrote);
    }
    return true;
}

// For a file on another file system: contents and attributes to target
// (created exclusively), synced before the caller removes the original.
status_t CopyWithAttributes(const std::string& from, const std::string& to)
{
    // With O_NOFOLLOW a symbolic link fails with ELOOP, which is reported as not supported instead
    // of copying the file it points to.
    int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return errno == ELOOP ? B_NOT_SUPPORTED : status_from_errno(errno);
    struct stat st {};
    // Only regular files are copied between file systems; a folder ends here with B_NOT_SUPPORTED
    // and stays where it is.
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return B_NOT_SUPPORTED;
    }
    // O_EXCL turns an existing target into B_FILE_EXISTS, which move_to_trash takes as a sign to
    // try the next number. This return comes before the cleanup at the end, so a file made by
    // someone else is not unlinked.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        status_t status = status_from_errno(errno);
        close(in);
        return status;
    }
    status_t status = B_OK;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        // got is tested before WriteAll, so errno belongs to whichever of the two calls failed.
        if (got < 0 || (got > 0 && !WriteAll(out, buffer.data(), size_t(got)))) {
            status = status_from_errno(errno);
            break;
        }
        if (got == 0)
            break;
    }
    if (status == B_OK) {
        // The first call only asks for the size of the name list, the second fills it.
        ssize_t size = flistxattr(in, nullptr, 0);
        std::vector<char> names(size > 0 ? size_t(size) : 0);
        if (size > 0)
            size = flistxattr(in, names.data(), names.size());
        // The names lie back to back, each with its own zero byte: for "user.a" and "user.bc" the
        // offset goes 0, 7, 15, and 15 is the end.
        for (ssize_t at = 0; status == B_OK && size > 0 && at < size;) {
            const char* name = names.data() + at;
            at += ssize_t(strlen(name)) + 1;
            // Size first, then the value. An attribute with an empty value has length 0, skips the
            // second read and is still set on the target.
            ssize_t length = fgetxattr(in, name, nullptr, 0);
            std::vector<char> value(length > 0 ? size_t(length) : 0);
            if (length > 0)
                length = fgetxattr(in, name, value.data(), value.size());
            if (length < 0 || fsetxattr(out, name, value.data(), size_t(length), 0) != 0) {
                // Only our own namespace is ours to carry; a security label the
                // target refuses is not a reason to keep the file out of the trash.
                if (strncmp(name, "user.", 5) == 0)
                    status = status_from_errno(errno);
            }
        }
    }
    // The data must be on disk before success is reported, because the caller then deletes the
    // only other copy.
    if (status == B_OK && fsync(out) != 0)
        status = status_from_errno(errno);
    close(in);
    // close can report a late write error. It counts only when nothing failed earlier, so the
    // first error is the one returned.
    if (close(out) != 0 && status == B_OK)
        status = status_from_errno(errno);
    // From here on the target is one this function created, so a half-made copy can be removed.
    if (status != B_OK)
        unlink(to.c_str());
    return status;
}

status_t MakeFolder(const std::string& path)
{
    // A folder that is already there is as good as a new one. 0700 keeps a new one private to the
    // user.
    if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return B_OK;
    return status_from_errno(errno);
}

}  // namespace

std::string trash_directory()
{
    BPath data;
    // false asks for the location without creating it; move_to_trash passes true because it needs
    // the folder to exist.
    if (find_directory(B_USER_DATA_DIRECTORY, &data, false) != B_OK)
        return std::string();
    return std::string(data.Path()) + "/Trash";
}

status_t move_to_trash(const char* path, std::string* trashedPath)
{
    if (!path || !*path)
        return B_BAD_VALUE;
    std::string absolute;
    struct stat st {};
    // lstat looks at the link itself, so a link whose target is gone can still be trashed. A
    // missing path ends here, before any folder is created.
    if (lstat(path, &st) != 0)
        return status_from_errno(errno);
    if (!AbsolutePath(path, &absolute))
        return B_BAD_VALUE;

    BPath data;
    status_t status = find_directory(B_USER_DATA_DIRECTORY, &data, true);
    if (status != B_OK)
        return status;
    std::string trash = std::string(data.Path()) + "/Trash";
    // The parent comes first in the list because mkdir makes one level at a time.
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"}) {
        if ((status = MakeFolder(folder)) != B_OK)
            return status;
    }

    std::string leaf = absolute.substr(absolute.rfind('/') + 1);
    // Built once, since the recorded origin is the same whichever number the file gets in the
    // trash.
    std::string info = "[Trash Info]\nPath=" + EncodePath(absolute) + "\nDeletionDate=" + LocalTimeNow() + "\n";
    // The first try uses the plain leaf, the next ones add a number: "a.txt", "a.txt.2",
    // "a.txt.3", up to 9999. Each way out of a turn other than success removes the info file made
    // in that turn.
    for (int number = 1; number < 10000; number++) {
        std::string name = number == 1 ? leaf : leaf + "." + std::to_string(number);
        std::string infoPath = trash + "/info/" + name + ".trashinfo";
        std::string target = trash + "/files/" + name;
        int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return status_from_errno(errno);
        }
        bool written = WriteAll(fd, info.data(), info.size());
        // Saved at once, because close and unlink can overwrite errno.
        int saved = errno;
        // A failed close counts as a failed write: the info text may not have been stored, and
        // without it the file could not be restored.
        if (close(fd) != 0 && written) {
            written = false;
            saved = errno;
        }
        if (!written) {
            unlink(infoPath.c_str());
            return status_from_errno(saved);
        }
        // A file of that name left without its info (a crash between the
        // steps elsewhere) is not ours to replace: take the next number.
        if (renameat2(AT_FDCWD, absolute.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            if (trashedPath)
                *trashedPath = target;
            return B_OK;
        }
        // Kept for the decisions below, as the unlink calls may change errno.
        int error = errno;
        if (error == EXDEV) {
            status = CopyWithAttributes(absolute, target);
            if (status == B_OK) {
                // The original goes last, after the synced copy. If it cannot be removed, the copy
                // is deleted again so that the file does not end up in both places.
                if (unlink(absolute.c_str()) == 0) {
                    if (trashedPath)
                        *trashedPath = target;
                    return B_OK;
                }
                status = status_from_errno(errno);
                unlink(target.c_str());
            }
            // The name is taken in files/ though it was free in info/: give up this reservation
            // and try the next number.
            if (status == B_FILE_EXISTS) {
                unlink(infoPath.c_str());
                continue;
            }
            unlink(infoPath.c_str());
            return status;
        }
        unlink(infoPath.c_str());
        if (error == EEXIST)
            continue;
        return status_from_errno(error);
    }
    return B_NAME_IN_USE;
}
