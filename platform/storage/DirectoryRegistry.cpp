/*
 * Turns a device and inode back into a path, from a process-wide map or, failing that, by walking
 * the home directory. A path from the map is checked on disk before it is returned and is dropped
 * when it no longer leads to the right directory; what a walk sees is merged into the map. gLock
 * covers only the map: disk access and calls into the handle cache happen after it is released, so
 * the two locks are not held together. Registering a changed path, forgetting a directory and
 * moving a tree also drop the handles concerned.
 */
#include "platform/storage/DirectoryRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/storage/DirectoryHandles.h"
#include "platform/storage/PathUtil.h"

namespace platform {

namespace {

// A walk of the home directory looks at no more directories than this; the
// volume's crawler registers everything else it finds.
constexpr size_t kSearchLimit = 50000;

using Key = std::pair<dev_t, ino_t>;

std::mutex gLock;
// Hands out the live map, so the caller must hold gLock for as long as it uses the reference or an
// iterator.
std::map<Key, std::string>& Registry()
{
    static std::map<Key, std::string> registry;
    return registry;
}

// A relative HOME is ignored in favour of the effective user's password entry. An empty result
// means there is nowhere to search.
std::string HomeRoot()
{
    const char* home = getenv("HOME");
    if (home && home[0] == '/')
        return CleanAbsolutePath(home);
    struct passwd* pw = getpwuid(geteuid());
    if (pw && pw->pw_dir && pw->pw_dir[0] == '/')
        return CleanAbsolutePath(pw->pw_dir);
    return std::string();
}

bool IsDirectoryAt(const std::string& path, dev_t device, ino_t node)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device && st.st_ino == node;
}

// Breadth-first over the tree below root on root's own device, links not
// followed; every directory seen goes into learned.
bool SearchTree(const std::string& root, dev_t device, ino_t node, std::string& found,
                std::vector<std::pair<Key, std::string>>& learned)
{
    // The walk stays on root's device, so a node on another device cannot be found and the search
    // ends at once. lstat also rules out a root that is itself a link.
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device)
        return false;
    learned.push_back({{st.st_dev, st.st_ino}, root});
    if (st.st_ino == node) {
        found = root;
        return true;
    }
    std::deque<std::string> queue{root};
    size_t visited = 0;
    while (!queue.empty() && visited < kSearchLimit) {
        std::string dir = std::move(queue.front());
        queue.pop_front();
        visited++;
        // O_NOFOLLOW skips a directory that was replaced by a link after it was queued.
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        DIR* listing = fdopendir(fd);
        if (!listing) {
            ::close(fd);
            continue;
        }
        while (struct dirent* d = readdir(listing)) {
            // Some file systems do not report a type; DT_UNKNOWN is let through and the fstatat
            // below decides.
            if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN)
                continue;
            if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0)
                continue;
            struct stat sub;
            if (::fstatat(dirfd(listing), d->d_name, &sub, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(sub.st_mode))
                continue;
            if (sub.st_dev != device)  // a mount point: not part of this volume
                continue;
            std::string path = JoinPath(dir, d->d_name);
            // Recorded before the comparison, so the directory looked for is learned too. The
            // device already matched above, which leaves only the inode to compare.
            learned.push_back({{sub.st_dev, sub.st_ino}, path});
            if (sub.st_ino == node) {
                closedir(listing);
                found = path;
                return true;
            }
            queue.push_back(std::move(path));
        }
        closedir(listing);
    }
    return false;
}

}  // namespace

void RegisterDirectory(dev_t device, ino_t node, const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return;
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(gLock);
        // A new key starts with an empty string, which is how a first registration is told from a
        // changed path. The comparison must come before the assignment.
        std::string& known = Registry()[{device, node}];
        moved = !known.empty() && known != path;
        known = path;
    }
    // The held handle still names the right directory, but its path is fixed at creation and is
    // now out of date.
    if (moved)
        DropDirectoryHandle(device, node);
}

void ForgetDirectory(dev_t device, ino_t node)
{
    {
        std::lock_guard<std::mutex> lock(gLock);
        Registry().erase({device, node});
    }
    DropDirectoryHandle(device, node);
}

// A move within a volume keeps the inodes, so keys stay and only paths are rewritten. Moving
// "/a/b" to "/c" joins the "x" of "/a/b/x" to "/c"; "/a/bc" is untouched because the prefix ends
// in a slash.
void MoveDirectoryTree(const std::string& oldPath, const std::string& newPath)
{
    if (oldPath.empty() || oldPath == newPath)
        return;
    const std::string prefix = oldPath == "/" ? oldPath : oldPath + "/";
    {
        std::lock_guard<std::mutex> lock(gLock);
        for (auto& [key, path] : Registry()) {
            if (path == oldPath)
                path = newPath;
            else if (path.compare(0, prefix.size(), prefix) == 0)
                path = JoinPath(newPath, path.substr(prefix.size()));
        }
    }
    // The held handles still name the right directories, but their paths
    // are stale now.
    DropAllDirectoryHandles();
}

bool LookupDirectory(dev_t device, ino_t node, std::string& path)
{
    std::string known;
    {
        std::lock_guard<std::mutex> lock(gLock);
        auto it = Registry().find({device, node});
        if (it != Registry().end())
            known = it->second;
    }
    if (!known.empty()) {
        if (IsDirectoryAt(known, device, node)) {
            path = known;
            return true;
        }
        std::lock_guard<std::mutex> lock(gLock);
        auto it = Registry().find({device, node});
        // The check ran without the lock, so another thread may have registered a newer path
        // meanwhile. Only the path that failed is erased.
        if (it != Registry().end() && it->second == known)
            Registry().erase(it);
    }

    // Not known (or moved away unnoticed): look for it below the home
    // directory, without the lock, and keep everything the walk saw.
    std::string home = HomeRoot();
    if (home.empty())
        return false;
    std::string found;
    std::vector<std::pair<Key, std::string>> learned;
    bool ok = SearchTree(home, device, node, found, learned);
    {
        std::lock_guard<std::mutex> lock(gLock);
        // Merged even when the search failed, so later lookups gain from it. The failure itself is
        // not remembered: asking again for the same unknown node walks again.
        for (auto& [key, where] : learned)
            Registry()[key] = std::move(where);
    }
    if (ok)
        path = found;
    return ok;
}

}  // namespace platform
