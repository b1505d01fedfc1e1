#include "platform/storage/DirectoryHandles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "platform/storage/DirectoryRegistry.h"

namespace platform {

namespace {

// A query's answers come in the order of the index, which cycles through
// every directory of the volume: a cache smaller than the number of folders
// drops every handle before it is used again. So it holds up to a quarter of
// the process's descriptor limit (raised to its hard limit for this, up to
// kWantedDescriptors), and at least kMinHandles.
constexpr size_t kMinHandles = 128;
constexpr size_t kMaxHandlesCap = 16384;
constexpr rlim_t kWantedDescriptors = 65536;

size_t ComputeMaxHandles()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return kMinHandles;
    rlim_t wanted = std::min(limit.rlim_max, kWantedDescriptors);
    if (limit.rlim_cur < wanted) {
        struct rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return std::clamp<size_t>(size_t(limit.rlim_cur / 4), kMinHandles, kMaxHandlesCap);
}

size_t MaxHandles()
{
    static const size_t max = ComputeMaxHandles();
    return max;
}

using Key = std::pair<dev_t, ino_t>;

struct Cache {
    std::mutex lock;
    // Most recently used first.
    std::list<std::shared_ptr<const DirectoryHandle>> order;
    std::map<Key, std::list<std::shared_ptr<const DirectoryHandle>>::iterator> byKey;
};

Cache& TheCache()
{
    // Never destroyed: handles may be asked for from exit handlers.
    static Cache* cache = new Cache();
    return *cache;
}

}  // namespace

DirectoryHandle::DirectoryHandle(int fd, dev_t device, ino_t node, std::string path)
    : fd(fd), device(device), node(node), path(std::move(path))
{
}

DirectoryHandle::~DirectoryHandle()
{
    ::close(fd);
}

std::shared_ptr<const DirectoryHandle> GetDirectoryHandle(dev_t device, ino_t node)
{
    Cache& cache = TheCache();
    {
        std::lock_guard<std::mutex> lock(cache.lock);
        auto it = cache.byKey.find({device, node});
        if (it != cache.byKey.end()) {
            cache.order.splice(cache.order.begin(), cache.order, it->second);
            return *it->second;
        }
    }

    std::string path;
    if (!LookupDirectory(device, node, path))
        return nullptr;
    int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The path may have changed hands since the registry checked it.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device || st.st_ino != node) {
        ::close(fd);
        return nullptr;
    }
    auto handle = std::make_shared<const DirectoryHandle>(fd, device, node, path);

    std::lock_guard<std::mutex> lock(cache.lock);
    auto it = cache.byKey.find({device, node});
    if (it != cache.byKey.end()) {
        // Another thread made one meanwhile: keep the first.
        cache.order.splice(cache.order.begin(), cache.order, it->second);
        return *it->second;
    }
    cache.order.push_front(handle);
    cache.byKey[{device, node}] = cache.order.begin();
    while (cache.order.size() > MaxHandles()) {
        const auto& last = cache.order.back();
        cache.byKey.erase({last->device, last->node});
        cache.order.pop_back();
    }
    return handle;
}

void DropDirectoryHandle(dev_t device, ino_t node)
{
    Cache& cache = TheCache();
    std::shared_ptr<const DirectoryHandle> dropped;  // closed outside the lock
    std::lock_guard<std::mutex> lock(cache.lock);
    auto it = cache.byKey.find({device, node});
    if (it == cache.byKey.end())
        return;
    dropped = *it->second;
    cache.order.erase(it->second);
    cache.byKey.erase(it);
}

void DropAllDirectoryHandles()
{
    Cache& cache = TheCache();
    std::list<std::shared_ptr<const DirectoryHandle>> dropped;
    std::lock_guard<std::mutex> lock(cache.lock);
    dropped.swap(cache.order);
    cache.byKey.clear();
}

void NoteMissBelow(const DirectoryHandle& handle)
{
    struct stat st;
    if (::fstat(handle.fd, &st) != 0 || st.st_nlink == 0)
        DropDirectoryHandle(handle.device, handle.node);
}

}  // namespace platform
