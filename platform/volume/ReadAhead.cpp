/*
 * Reads the files of a query's coming answers ahead of its consumer, so that their status and
 * attributes are already in the attribute cache when they are asked for. AfterAnswer, called as a
 * snapshot run yields, copies stretches of later answers into a shared queue. Worker threads
 * started on first use take one job at a time and run ReadFile, which stores a snapshot in
 * AttrCache. Everything here is best effort: a job that is dropped or fails stores nothing. The
 * queue, the busy count and the stop flag are guarded by the pool's lock, which is not held during
 * file reads.
 */
#include "platform/volume/ReadAhead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/storage/AttrCache.h"
#include "platform/storage/DirectoryHandles.h"
#include "platform/volume/QueryRun.h"

namespace platform {

namespace {

// Answers handed over at a time; the workers stay one batch ahead.
constexpr size_t kBatch = 64;
// Checked before a stretch is added, so the queue can pass 512 by most of one stretch.
constexpr size_t kMaxQueued = 8 * kBatch;
constexpr size_t kMaxWorkers = 8;
// Values and listings larger than a small buffer are left to the consumer.
constexpr size_t kBuffer = 4096;
constexpr char kPrefix[] = "user.META:";

struct Job {
    dev_t device;
    ino_t directory;
    std::string name;
};

struct Pool {
    std::mutex lock;
    std::condition_variable wake, idle;
    std::deque<Job> queue;
    // Jobs taken off the queue and still being read; idle means this is 0 and the queue is empty.
    size_t busy = 0;
    bool stop = false;
    std::vector<std::thread> workers;
};

std::once_flag gStart;
Pool* gPool = nullptr;
std::atomic<bool> gEnabled{false};

void Work(Pool* pool)
{
    std::unique_lock<std::mutex> lock(pool->lock);
    for (;;) {
        pool->wake.wait(lock, [&] { return pool->stop || !pool->queue.empty(); });
        if (pool->stop)
            return;
        Job job = std::move(pool->queue.front());
        pool->queue.pop_front();
        // Counted under the same lock as the pop, so WaitIdle can't find the queue empty while
        // this file is still unread.
        pool->busy++;
        lock.unlock();
        ReadAhead::ReadFile(job.device, job.directory, job.name);
        lock.lock();
        pool->busy--;
        if (pool->busy == 0 && pool->queue.empty())
            pool->idle.notify_all();
    }
}

// At exit the workers stop before the kits they use are torn down.
void StopPool()
{
    Pool* pool = gPool;
    {
        std::lock_guard<std::mutex> lock(pool->lock);
        pool->stop = true;
        pool->queue.clear();
    }
    // The joins come after the lock is released: a worker needs it to see the stop flag and
    // return.
    pool->wake.notify_all();
    for (std::thread& t : pool->workers)
        t.join();
    pool->workers.clear();
}

Pool* ThePool()
{
    std::call_once(gStart, [] {
        gPool = new Pool();  // outlives the exit handler that stops it
        size_t cores = std::max(1u, std::thread::hardware_concurrency());
        // One core is left to the consumer. With one core, or an unknown count (reported as 0),
        // there are no workers and AfterAnswer queues nothing.
        size_t count = std::min(kMaxWorkers, cores - 1);
        for (size_t i = 0; i < count; i++)
            gPool->workers.emplace_back(Work, gPool);
        atexit(StopPool);
    });
    return gPool;
}

bigtime_t RealMicros()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool Wanted(const std::vector<std::string>& wanted, const char* name)
{
    if (strncmp(name, kPrefix, sizeof(kPrefix) - 1) != 0)
        return false;
    // An empty list means every attribute with the prefix is wanted.
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

}  // namespace

void ReadAhead::SetEnabled(bool enabled)
{
    // An unknown core count is 0 and so leaves reading ahead off.
    gEnabled.store(enabled && std::thread::hardware_concurrency() >= 3);
}

bool ReadAhead::Enabled()
{
    return gEnabled.load(std::memory_order_relaxed);
}

void ReadAhead::AfterAnswer(const QueryRun& run, dev_t device)
{
    // The test for 0 also keeps the subtraction below from wrapping.
    if (run.mode != QueryRun::kSnapshot || run.nextAnswer == 0 || !Enabled())
        return;
    // Each stretch of the answers is handed over once: [1, 2B) after the
    // first answer, then [(k+1)B, (k+2)B) after answer kB.
    size_t yielded = run.nextAnswer - 1;
    size_t from, to;
    if (yielded == 0) {
        from = 1;
        to = 2 * kBatch;
    } else if (yielded % kBatch == 0) {
        from = yielded + kBatch;
        to = yielded + 2 * kBatch;
    } else {
        return;
    }
    // With 100 answers, answer 0 hands over [1, 100); at answer 64 the stretch starts at 128, past
    // the end, and nothing is queued.
    to = std::min(to, run.answers.size());
    if (from >= to)
        return;
    Pool* pool = ThePool();
    if (pool->workers.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(pool->lock);
        if (pool->stop || pool->queue.size() >= kMaxQueued)
            return;  // nobody keeps up with it: not worth more
        for (size_t i = from; i < to; i++)
            pool->queue.push_back({device, run.answers[i].directory, run.answers[i].name});
    }
    pool->wake.notify_all();
}

void ReadAhead::ReadFile(dev_t device, ino_t directory, const std::string& name)
{
    auto dir = GetDirectoryHandle(device, directory);
    // The name must be a single entry of the directory; a slash would let the path lead elsewhere.
    if (!dir || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return;
    AttrSnapshot snapshot;
    snapshot.readStart = RealMicros();
    // Only a regular file is opened: never a FIFO or a device, and the open
    // is checked again on the descriptor in case the name was replaced.
    struct stat st;
    if (::fstatat(dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    int fd = ::openat(dir->fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fstat(fd, &snapshot.status) != 0 || !S_ISREG(snapshot.status.st_mode)) {
        ::close(fd);
        return;
    }
    snapshot.device = snapshot.status.st_dev;
    snapshot.node = snapshot.status.st_ino;

    char list[kBuffer];
    // A listing that doesn't fit fails instead of being cut short, and then nothing is stored for
    // the file.
    ssize_t listed = ::flistxattr(fd, list, sizeof(list));
    if (listed < 0) {
        ::close(fd);
        return;
    }
    std::vector<std::string> wanted = AttrCache::WantedNames();
    char value[kBuffer];
    for (ssize_t pos = 0; pos < listed;) {
        const char* item = list + pos;
        // Names lie end to end, each closed by a NUL: after a 12-byte name at 0 the next starts at
        // 13.
        size_t length = strnlen(item, size_t(listed - pos));
        pos += ssize_t(length) + 1;
        if (length == 0)
            continue;
        // Listed even when its value isn't read, so a name without a value here means unread, not
        // absent.
        snapshot.listed.emplace_back(item, length);
        if (!Wanted(wanted, snapshot.listed.back().c_str()))
            continue;
        ssize_t got = ::fgetxattr(fd, snapshot.listed.back().c_str(), value, sizeof(value));
        if (got >= 0)
            snapshot.values.emplace_back(snapshot.listed.back(), std::string(value, size_t(got)));
        // Otherwise (too long, gone meanwhile) the consumer reads it itself.
    }
    // A second status, taken after the values, goes along with the first so that a change during
    // the reading can show.
    bool ok = ::fstat(fd, &snapshot.after) == 0;
    ::close(fd);
    if (ok)
        AttrCache::Store(std::move(snapshot));
}

// Returns false if work is left at the timeout. With no workers the queue stays empty and it
// returns true at once.
bool ReadAhead::WaitIdle(int64_t timeoutMicros)
{
    Pool* pool = ThePool();
    std::unique_lock<std::mutex> lock(pool->lock);
    return pool->idle.wait_for(lock, std::chrono::microseconds(timeoutMicros),
                               [&] { return pool->queue.empty() && pool->busy == 0; });
}

}  // namespace platform
