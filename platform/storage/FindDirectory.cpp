/*
 * Turns a directory constant into an absolute path taken from the environment, with the password
 * database as last resort for the home directory. find_directory picks the variable and its
 * default, XdgDirectory chooses between them, and HomeDirectory supplies the base for the default.
 * An empty string means "not found" between these functions and becomes B_ENTRY_NOT_FOUND at the
 * end.
 */
#include "platform/storage/FindDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/storage/Directory.h"
#include "platform/storage/Path.h"
#include "platform/storage/PathUtil.h"

namespace {

std::string HomeDirectory()
{
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return platform::CleanAbsolutePath(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to suggest, hence the fixed size. The strings pw
    // points to live in this buffer.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry; only a null found tells that.
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return platform::CleanAbsolutePath(found->pw_dir);
    return std::string();
}

// An XDG base directory: the variable when it holds an absolute path (a
// relative or empty value is invalid and ignored), else home + fallback.
std::string XdgDirectory(const char* variable, const char* fallback)
{
    const char* value = getenv(variable);
    if (value && value[0] == '/')
        return platform::CleanAbsolutePath(value);
    std::string home = HomeDirectory();
    // With HOME=/home/me and XDG_CACHE_HOME=cache, the relative value is skipped and the result is
    // /home/me/.cache.
    return home.empty() ? home : platform::JoinPath(home, fallback);
}

}  // namespace

status_t find_directory(directory_which which, BPath* path, bool create)
{
    if (!path)
        return B_BAD_VALUE;
    std::string dir;
    switch (which) {
        case B_USER_DIRECTORY: dir = HomeDirectory(); break;
        case B_USER_CONFIG_DIRECTORY:
        case B_USER_SETTINGS_DIRECTORY: dir = XdgDirectory("XDG_CONFIG_HOME", ".config"); break;
        case B_USER_DATA_DIRECTORY: dir = XdgDirectory("XDG_DATA_HOME", ".local/share"); break;
        case B_USER_CACHE_DIRECTORY: dir = XdgDirectory("XDG_CACHE_HOME", ".cache"); break;
        case B_USER_STATE_DIRECTORY: dir = XdgDirectory("XDG_STATE_HOME", ".local/state"); break;
        default: return B_BAD_VALUE;
    }
    if (dir.empty())
        return B_ENTRY_NOT_FOUND;
    // Done before path is set, so a failed creation leaves the caller's BPath untouched.
    if (create) {
        status_t status = create_directory(dir.c_str(), 0700);
        if (status != B_OK)
            return status;
    }
    return path->SetTo(dir.c_str());
}
