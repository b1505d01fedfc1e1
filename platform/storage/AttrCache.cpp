#include "platform/storage/AttrCache.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

namespace platform {

namespace {

// A query's look-ahead keeps a few hundred files in flight; more than this
// means nobody is using them.
constexpr size_t kMaxSnapshots = 4096;
// A snapshot not used within this long is dropped: it was not wanted, and a
// short life keeps a jump of the system clock from mattering.
constexpr int64_t kLifetimeMicros = 2000000;
constexpr size_t kMaxWanted = 32;

using Key = std::pair<dev_t, ino_t>;

struct Entry {
    AttrSnapshot snapshot;
    int64_t storedAt = 0;  // monotonic microseconds
};

struct Cache {
    std::mutex lock;
    std::map<Key, Entry> entries;
    std::deque<std::pair<Key, int64_t>> order;  // oldest first, with storedAt
    std::vector<std::string> wanted;
};

Cache& TheCache()
{
    static Cache* cache = new Cache();  // never destroyed: workers may outlive statics
    return *cache;
}

std::atomic<size_t> gCount{0};
std::atomic<bigtime_t> gMargin{2500000};
std::atomic<uint64> gHits{0};

int64_t MonotonicMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bigtime_t Micros(const struct timespec& t)
{
    return bigtime_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameStatus(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size &&
           SameTime(a.st_ctim, b.st_ctim) && SameTime(a.st_mtim, b.st_mtim);
}

void NoteWanted(Cache& cache, const char* fullName)
{
    for (const std::string& name : cache.wanted)
        if (name == fullName)
            return;
    if (cache.wanted.size() < kMaxWanted)
        cache.wanted.emplace_back(fullName);
}

// Drops what is too old or too many; cache.lock held.
void Trim(Cache& cache, int64_t now)
{
    while (!cache.order.empty() &&
           (cache.order.size() > kMaxSnapshots || now - cache.order.front().second > kLifetimeMicros)) {
        auto [key, storedAt] = cache.order.front();
        cache.order.pop_front();
        auto it = cache.entries.find(key);
        if (it != cache.entries.end() && it->second.storedAt == storedAt)
            cache.entries.erase(it);
    }
    gCount.store(cache.entries.size(), std::memory_order_relaxed);
}

}  // namespace

bool AttrCache::Active()
{
    return gCount.load(std::memory_order_relaxed) > 0;
}

void AttrCache::Store(AttrSnapshot snapshot)
{
    // A change after the reading began carries a ctime no earlier than its
    // start less the clock's tick; one within the margin of it could share
    // the ctime of what was read, so such a file is not kept.
    if (snapshot.readStart - Micros(snapshot.status.st_ctim) <= gMargin.load(std::memory_order_relaxed))
        return;
    // Changed while it was read: the values may be a mixture.
    if (!SameStatus(snapshot.status, snapshot.after) || snapshot.status.st_dev != snapshot.device ||
        snapshot.status.st_ino != snapshot.node)
        return;
    Cache& cache = TheCache();
    int64_t now = MonotonicMicros();
    Key key{snapshot.device, snapshot.node};
    std::lock_guard<std::mutex> lock(cache.lock);
    Entry& entry = cache.entries[key];
    entry.snapshot = std::move(snapshot);
    // Strictly increasing per key so that an older queue slot never drops a
    // newer entry.
    entry.storedAt = std::max(now, cache.order.empty() ? now : cache.order.back().second + 1);
    cache.order.emplace_back(key, entry.storedAt);
    Trim(cache, now);
}

AttrCache::Lookup AttrCache::Find(int fd, dev_t device, ino_t node, const char* fullName, std::string& value)
{
    Cache& cache = TheCache();
    struct stat expected;
    Lookup result = kMiss;
    {
        std::lock_guard<std::mutex> lock(cache.lock);
        NoteWanted(cache, fullName);
        auto it = cache.entries.find({device, node});
        if (it == cache.entries.end())
            return kMiss;
        if (MonotonicMicros() - it->second.storedAt > kLifetimeMicros)
            return kMiss;
        const AttrSnapshot& s = it->second.snapshot;
        for (const auto& [name, bytes] : s.values)
            if (name == fullName) {
                value = bytes;
                result = kHit;
                break;
            }
        if (result == kMiss && std::find(s.listed.begin(), s.listed.end(), fullName) == s.listed.end())
            result = kAbsent;
        if (result == kMiss)
            return kMiss;  // listed but not read ahead
        expected = s.status;
    }
    // The file as it is now must be the file as it was read.
    struct stat now;
    if (::fstat(fd, &now) != 0 || !SameStatus(now, expected))
        return kMiss;
    gHits.fetch_add(1, std::memory_order_relaxed);
    return result;
}

void AttrCache::Invalidate(dev_t device, ino_t node)
{
    if (!Active())
        return;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    cache.entries.erase({device, node});
    gCount.store(cache.entries.size(), std::memory_order_relaxed);
}

void AttrCache::Clear()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    cache.entries.clear();
    cache.order.clear();
    cache.wanted.clear();
    gCount.store(0, std::memory_order_relaxed);
}

std::vector<std::string> AttrCache::WantedNames()
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.lock);
    return cache.wanted;
}

void AttrCache::SetTrustMargin(bigtime_t margin)
{
    gMargin.store(margin, std::memory_order_relaxed);
}

uint64 AttrCache::Hits()
{
    return gHits.load(std::memory_order_relaxed);
}

}  // namespace platform
