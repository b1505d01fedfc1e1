#include "platform/volume/VolumeCrawl.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <unordered_set>

#include "platform/support/WorkerPool.h"
#include "platform/volume/VolumeWatcher.h"

namespace platform {

namespace {

constexpr size_t kChunk = 256;  // entries handled per hold of the lock while crawling
// Changes are applied this many at a time (the rest once the walk is
// done): a folder holds a hundred files or fewer, and applied one folder at
// a time the files' values were read by three or four threads, and written
// in a transaction each, for two thousand folders at 100,000 persons.
constexpr size_t kApplyAtOnce = 2048;
// Threads of the walk ahead, each reading its own folders. (Several threads
// on one large folder were slower: they contend for the folder's locks.)
constexpr size_t kCrawlThreads = 8;
// A large folder's stats are shared by up to this many threads, each taking
// at least this many.
constexpr size_t kStatThreads = 8;
constexpr size_t kStatsPerThread = 512;

// The walk ahead reads the whole volume (its threads make that cheaper than
// going on under the lock); tests may have it stop once the load is done.
std::atomic<bool> sPrewalkAll{true};

}  // namespace

void VolumeCrawl::PrewalkEverythingForTesting(bool all)
{
    sPrewalkAll = all;
}

bool VolumeCrawl::StatEntry(int fd, const char* name, Seen& seen) const
{
    struct statx st;
    if (statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_CTIME, &st) != 0)
        return false;  // vanished since readdir
    if (S_ISLNK(st.stx_mode) || !VolumeFiles::OnDevice(st, fRoot.device))
        return false;
    seen.node = st.stx_ino;
    seen.ctime = VolumeFiles::Ctime(st);
    seen.isDir = S_ISDIR(st.stx_mode);
    return true;
}

bool VolumeCrawl::ReadEntries(DIR* d, std::vector<Seen>& seen, size_t most) const
{
    const int fd = dirfd(d);
    while (seen.size() < most) {
        struct dirent* e = readdir(d);
        if (!e)
            return false;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        Seen entry{e->d_name, 0, 0, false};
        if (StatEntry(fd, e->d_name, entry))
            seen.push_back(std::move(entry));
    }
    return true;
}

void VolumeCrawl::ReadWholeFolder(DIR* d, std::vector<Seen>& seen) const
{
    const int fd = dirfd(d);
    size_t first = seen.size();
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        seen.push_back(Seen{e->d_name, 0, 0, false});
    }
    // A stat costs a few microseconds, and the folder of persons holds
    // thousands: past a few hundred names, several threads share them (the
    // names are read first, so the folder's lock is not fought over).
    std::vector<char> kept(seen.size() - first, 0);
    size_t count = kept.size();
    size_t threads = std::min<size_t>(kStatThreads, count / kStatsPerThread + 1);
    auto stat = [&](size_t t) {
        for (size_t i = t; i < count; i += threads)
            kept[i] = StatEntry(fd, seen[first + i].name.c_str(), seen[first + i]) ? 1 : 0;
    };
    RunParallel(threads, stat);
    size_t out = first;
    for (size_t i = 0; i < count; i++)
        if (kept[i]) {
            if (out != first + i)
                seen[out] = std::move(seen[first + i]);
            out++;
        }
    seen.resize(out);
}

VolumeCrawl::Ahead VolumeCrawl::FromRoot() const
{
    Ahead ahead;
    ahead.stack.emplace_back(fRoot.node, fRoot.path);
    return ahead;
}

VolumeCrawl::Ahead VolumeCrawl::WalkAhead(const std::atomic<bool>& loaded)
{
    Ahead ahead = FromRoot();
    DirStack& stack = ahead.stack;
    // Several threads walk; only they add watches before the walk is handed
    // over.
    std::mutex lock;
    std::condition_variable wake;
    size_t busy = 0;
    std::atomic<size_t> watches{0};
    std::unordered_set<ino_t> met{fRoot.node};
    auto walker = [&]() {
        std::unique_lock<std::mutex> l(lock);
        for (;;) {
            if (fStop || (!sPrewalkAll && loaded))
                break;
            if (stack.empty()) {
                if (busy == 0)
                    break;
                wake.wait_for(l, std::chrono::milliseconds(1));
                continue;
            }
            auto [dirNode, path] = std::move(stack.back());
            stack.pop_back();
            busy++;
            l.unlock();
            Walked w{dirNode, std::move(path), -1, 0, {}};
            // The watch comes first, so a change after the read is reported.
            size_t slot = watches.fetch_add(1);
            w.watch = fWatcher.TryWatch(w.path, slot, w.watchError);
            if (w.watch < 0)
                watches.fetch_sub(1);
            if (DIR* d = VolumeFiles::OpenDirectory(w.path)) {
                ReadWholeFolder(d, w.entries);
                closedir(d);
            }
            l.lock();
            for (const Seen& e : w.entries) {
                if (e.isDir && e.node != fRoot.excluded && met.insert(e.node).second)
                    stack.emplace_back(e.node, VolumeFiles::Join(w.path, e.name));
            }
            ahead.walked.push_back(std::move(w));
            busy--;
            wake.notify_all();
        }
        wake.notify_all();
    };
    RunParallel(kCrawlThreads, [&](size_t) { walker(); });
    return ahead;
}

void VolumeCrawl::ReconcileEntries(ino_t dirNode, const std::string& path, std::vector<Seen>& seen,
    uint32 generation, bool force, VolumeTree::Changes& changes, DirStack* descend)
{
    for (Seen& f : seen) {
        ino_t node = f.node;
        if (node == fRoot.excluded || node == fRoot.node)
            continue;
        VolumeTree::Node* known = fTree.FindNode(node);
        // A second name of a file met already in this walk (a hard link):
        // the first name stays its place.
        if (known && known->generation == generation)
            continue;
        bool changed = force || !known || known->stale || known->ctime != f.ctime || known->directory != dirNode ||
                       known->name != f.name;
        if (changed)
            fTree.Place(node, dirNode, f.name, f.ctime, f.isDir, changes);
        else
            known->generation = generation;
        if (f.isDir) {
            VolumeTree::Dir& child = fTree.DirAt(node);
            if (child.generation != generation) {
                child.generation = generation;
                if (descend)
                    descend->emplace_back(node, VolumeFiles::Join(path, f.name));
            }
        }
    }
}

bool VolumeCrawl::Reconcile(std::unique_lock<std::mutex>& lock, Ahead ahead, bool force, const Apply& apply,
    const Deliver& deliver)
{
    uint32 generation = fTree.NextGeneration();
    fTree.DirAt(fRoot.node).generation = generation;
    VolumeTree::Changes changes;
    // What was walked ahead, in the order it was read; the folders it found
    // and did not read yet are on the stack.
    for (Walked& w : ahead.walked) {
        if (fStop)
            break;
        fTree.SetPath(w.node, w.path);
        if (!fWatcher.IsWatched(w.node))
            fWatcher.Record(w.node, w.watch, w.watchError);
        ReconcileEntries(w.node, w.path, w.entries, generation, force, changes, nullptr);
        if (changes.changed.size() >= kApplyAtOnce)
            apply(lock, changes);
    }
    apply(lock, changes);
    ahead.walked.clear();
    ahead.walked.shrink_to_fit();
    DirStack& stack = ahead.stack;
    std::vector<Seen> seen;
    while (!stack.empty() && !fStop) {
        auto [dirNode, path] = std::move(stack.back());
        stack.pop_back();
        fTree.SetPath(dirNode, path);
        fWatcher.Watch(dirNode, path);
        lock.unlock();
        DIR* d = VolumeFiles::OpenDirectory(path);
        bool more = d != nullptr;
        while (more) {
            seen.clear();
            more = ReadEntries(d, seen, kChunk);
            lock.lock();
            ReconcileEntries(dirNode, path, seen, generation, force, changes, &stack);
            if (changes.changed.size() >= kApplyAtOnce)
                apply(lock, changes);
            lock.unlock();
            deliver();
        }
        if (d)
            closedir(d);
        lock.lock();
    }
    if (fStop)
        return false;
    // Whatever the walk did not meet is gone.
    for (ino_t node : fTree.NotMetIn(generation))
        fTree.Remove(node, changes);
    fWatcher.UnwatchRemoved(changes, 0);
    apply(lock, changes);
    return true;
}

void VolumeCrawl::ScanNewDirectory(ino_t node, VolumeTree::Changes& changes)
{
    std::vector<ino_t> stack{node};
    while (!stack.empty()) {
        ino_t current = stack.back();
        stack.pop_back();
        std::string path = fTree.PathOf(current);
        if (path.empty())
            continue;
        fTree.SetPath(current, path);
        fWatcher.Watch(current, path);
        DIR* d = VolumeFiles::OpenDirectory(path);
        if (!d)
            continue;
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            struct statx st;
            std::string child = VolumeFiles::Join(path, e->d_name);
            if (!VolumeFiles::Stat(child, st) || S_ISLNK(st.stx_mode) || st.stx_ino == fRoot.excluded)
                continue;
            if (!VolumeFiles::OnDevice(st, fRoot.device))
                continue;
            bool isDir = S_ISDIR(st.stx_mode);
            // New to the kernel's watches, it is new even under a known node
            // (an inode given again to a folder made at once).
            bool fresh = isDir && (!fTree.IsKnownDir(st.stx_ino) || fWatcher.WatchAfresh(st.stx_ino, child));
            fTree.Place(st.stx_ino, current, e->d_name, VolumeFiles::Ctime(st), isDir, changes);
            if (fresh)
                stack.push_back(st.stx_ino);
        }
        closedir(d);
    }
}

}  // namespace platform
