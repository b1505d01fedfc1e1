#include "platform/volume/VolumeEngine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/storage/DirectoryRegistry.h"
#include "platform/support/Locker.h"
#include "platform/volume/AttrReader.h"

namespace platform {

namespace {

constexpr bigtime_t kFoldQuiet = 2000;     // µs without events before an entry is evaluated
constexpr bigtime_t kFoldMax = 30000;      // µs at most between an entry's first event and its evaluation
constexpr bigtime_t kPeriodic = 2000000;   // µs between reconciles while watches are missing
constexpr size_t kChunk = 256;             // entries handled per hold of the lock while crawling
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::mutex sBootLock;
std::shared_ptr<VolumeEngine> sBoot;
int sWatchLimit = 0;
std::atomic<bool> sDropEvents{false};
std::atomic<bool> sWatchLimitReported{false};
std::atomic<bool> sPrewalkAll{false};
bigtime_t sPeriodic = kPeriodic;

bigtime_t Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64 CtimeOf(const struct statx& st)
{
    return int64(st.stx_ctime.tv_sec) * 1000000000 + st.stx_ctime.tv_nsec;
}

bool StatEntry(const std::string& path, struct statx& st)
{
    return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
               STATX_TYPE | STATX_INO | STATX_CTIME, &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name)
{
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    path += '/';
    path += name;
    return path;
}

// The directory at `path`, never through a symbolic link; null if it cannot
// be read.
DIR* OpenDirectory(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d && fd >= 0)
        close(fd);
    return d;
}

// A watch on the directory at `path`, unless `watches` already reach the
// limit set for tests; -1 and the reason otherwise.
int TryWatch(int inotify, const std::string& path, size_t watches, int& error)
{
    error = 0;
    if (sWatchLimit > 0 && watches >= size_t(sWatchLimit)) {
        error = ENOSPC;
        return -1;
    }
    int wd = inotify_add_watch(inotify, path.c_str(), kWatchMask);
    if (wd < 0)
        error = errno;
    return wd;
}

bool Killed()
{
    return ThisThreadKilled();
}

}  // namespace

std::shared_ptr<VolumeEngine> VolumeEngine::Boot()
{
    std::lock_guard<std::mutex> guard(sBootLock);
    if (!sBoot) {
        std::shared_ptr<VolumeEngine> engine(new VolumeEngine());
        if (!engine->Init())
            return nullptr;
        sBoot = engine;
        // Stop the watcher before the kits it reports through go away.
        static bool registered = false;
        if (!registered) {
            registered = true;
            atexit([]() { ShutdownBoot(); });
        }
    }
    return sBoot;
}

void VolumeEngine::ShutdownBoot()
{
    std::shared_ptr<VolumeEngine> engine;
    {
        std::lock_guard<std::mutex> guard(sBootLock);
        engine.swap(sBoot);
    }
    if (engine) {
        {
            std::lock_guard<std::mutex> guard(engine->fLock);
            engine->fStop = true;
        }
        uint64_t one = 1;
        if (write(engine->fWake, &one, sizeof(one)) < 0) {
        }
        if (engine->fThread.joinable())
            engine->fThread.join();
    }
}

void VolumeEngine::DropEventsForTesting(bool drop)
{
    sDropEvents = drop;
}

void VolumeEngine::InjectOverflowForTesting()
{
    std::lock_guard<std::mutex> guard(fLock);
    fOverflow = true;
    uint64_t one = 1;
    if (write(fWake, &one, sizeof(one)) < 0) {
    }
}

void VolumeEngine::PrewalkEverythingForTesting(bool all)
{
    sPrewalkAll = all;
}

void VolumeEngine::SetWatchLimitForTesting(int limit, bigtime_t period)
{
    sWatchLimit = limit;
    sPeriodic = period > 0 ? period : kPeriodic;
}

bool VolumeEngine::BootDevice(dev_t& device)
{
    const char* home = getenv("HOME");
    struct stat st;
    if (!home || !*home || stat(home, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    device = st.st_dev;
    return true;
}

VolumeEngine::VolumeEngine() = default;

VolumeEngine::~VolumeEngine()
{
    {
        std::lock_guard<std::mutex> guard(fLock);
        fStop = true;
    }
    if (fWake >= 0) {
        uint64_t one = 1;
        if (write(fWake, &one, sizeof(one)) < 0) {
        }
    }
    if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id())
        fThread.join();
    else if (fThread.joinable())
        fThread.detach();
    if (fInotify >= 0)
        close(fInotify);
    if (fWake >= 0)
        close(fWake);
}

bool VolumeEngine::Init()
{
    const char* home = getenv("HOME");
    if (!home || !*home)
        return false;
    char resolved[PATH_MAX];
    if (!realpath(home, resolved))
        return false;
    fRootPath = resolved;
    struct statx st;
    if (!StatEntry(fRootPath, st) || !S_ISDIR(st.stx_mode))
        return false;
    struct stat plain;
    if (lstat(fRootPath.c_str(), &plain) != 0)
        return false;
    fDevice = plain.st_dev;
    fRootNode = st.stx_ino;

    const char* cache = getenv("XDG_CACHE_HOME");
    std::string cacheDir = (cache && *cache == '/') ? std::string(cache) : fRootPath + "/.cache";
    std::string indexDir = cacheDir + "/rosterweaver-volume";
    fIndexPath = indexDir + "/index.sqlite";

    bool reused = fStore.Open(fIndexPath, fDevice, fRootPath);
    struct stat excluded;
    if (lstat(indexDir.c_str(), &excluded) == 0 && excluded.st_dev == fDevice)
        fExcludedNode = excluded.st_ino;

    fInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    fWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fInotify < 0 || fWake < 0)
        return false;

    // Held until the engine's state is complete: the thread's first use of
    // it waits here.
    std::lock_guard<std::mutex> guard(fLock);
    if (reused) {
        // Loading what the index remembers takes a good part of a walk of
        // the volume: the thread walks meanwhile.
        fPrewalk = true;
        fThread = std::thread([this]() { ThreadMain(); });
        for (const IndexStore::Attribute& a : fStore.LoadAttributes())
            fIndexed[a.name] = Indexed{a.id, a.complete};
        fNodes.reserve(fStore.CountEntries());
        // Rows come by node; files made together share a folder, so the
        // last folder is usually the next one's too.
        ino_t lastDir = 0;
        DirInfo* last = nullptr;
        fStore.LoadEntries([&](ino_t node, ino_t dir, const std::string& name, int64_t ctime, bool isDir) {
            fNodes.emplace(node, NodeInfo{dir, name, ctime, isDir, 0});
            if (!last || lastDir != dir) {
                last = &fDirs[dir];
                lastDir = dir;
            }
            last->children.emplace(name, node);
            if (isDir)
                fDirs[node];  // elements of an unordered_map never move: `last` stays good
        });
        if (fStore.Failed()) {
            fIndexed.clear();
            fNodes.clear();
            fDirs.clear();
            fStore.Reset();
        }
    }
    fDirs[fRootNode].path = fRootPath;
    // Also makes the directory registry exist before the exit handler that
    // stops our thread is registered, so that it outlives the thread.
    RegisterDirectory(fDevice, fRootNode, fRootPath);
    UpdateWanted();
    if (!fThread.joinable())
        fThread = std::thread([this]() { ThreadMain(); });
    return true;
}

// ---------------------------------------------------------------- thread

void VolumeEngine::ThreadMain()
{
    Reconcile(false);
    std::unique_lock<std::mutex> lock(fLock);
    while (!fStop) {
        bigtime_t now = Now();
        bigtime_t wait = -1;
        for (const auto& [key, d] : fDirty) {
            bigtime_t due = std::min(d.last + kFoldQuiet, d.first + kFoldMax);
            wait = wait < 0 ? std::max<bigtime_t>(0, due - now) : std::min(wait, std::max<bigtime_t>(0, due - now));
        }
        if (fWatchLimitHit) {
            bigtime_t until = std::max<bigtime_t>(0, fNextPeriodic - now);
            wait = wait < 0 ? until : std::min(wait, until);
        }
        bool syncing = fSyncRequested != fSyncDone || fOverflow || fFillRequested;
        lock.unlock();
        if (!syncing) {
            struct pollfd fds[2] = {{fInotify, POLLIN, 0}, {fWake, POLLIN, 0}};
            int timeout = wait < 0 ? -1 : int((wait + 999) / 1000);
            poll(fds, 2, timeout);
            uint64_t value;
            if (read(fWake, &value, sizeof(value)) < 0) {
            }
        }
        lock.lock();
        if (fStop)
            break;
        uint64 syncTarget = fSyncRequested;
        ReadEvents();
        bool overflow = fOverflow;
        bool fill = fFillRequested;
        bool periodic = fWatchLimitHit && Now() >= fNextPeriodic;
        if (overflow || fill || periodic) {
            fOverflow = false;
            fFillRequested = false;
            fDirty.clear();
            lock.unlock();
            Reconcile(fill);
            lock.lock();
            fNextPeriodic = Now() + sPeriodic;
            ReadEvents();
        }
        ProcessDirty(syncTarget != fSyncDone);
        Recheck();
        if (fSyncDone < syncTarget && !fOverflow && !fFillRequested)
            fSyncDone = syncTarget;
        lock.unlock();
        Deliver();
        fChanged.notify_all();
        lock.lock();
    }
}

void VolumeEngine::Deliver()
{
    std::vector<Outgoing> out;
    {
        std::lock_guard<std::mutex> guard(fLock);
        out.swap(fOutbox);
    }
    for (const Outgoing& o : out)
        (*o.sink)(o.update);
}

void VolumeEngine::ReadEvents()
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    bigtime_t now = Now();
    for (;;) {
        ssize_t n = read(fInotify, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        if (sDropEvents)
            continue;
        for (ssize_t i = 0; i < n;) {
            const struct inotify_event* ev = reinterpret_cast<const struct inotify_event*>(buffer + i);
            i += ssize_t(sizeof(struct inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                fOverflow = true;
                continue;
            }
            auto w = fWatches.find(ev->wd);
            if (w == fWatches.end())
                continue;
            ino_t dir = w->second;
            if (ev->mask & IN_IGNORED) {
                auto d = fDirs.find(dir);
                if (d != fDirs.end() && d->second.watch == ev->wd)
                    d->second.watch = -1;
                fWatches.erase(w);
                continue;
            }
            std::pair<ino_t, std::string> key;
            if (ev->len > 0) {
                key = {dir, std::string(ev->name, strnlen(ev->name, ev->len))};
            } else if (ev->mask & IN_ATTRIB) {
                // The directory's own attributes: evaluate it in its parent.
                auto self = fNodes.find(dir);
                if (self == fNodes.end())
                    continue;
                key = {self->second.directory, self->second.name};
            } else {
                continue;
            }
            auto [it, inserted] = fDirty.try_emplace(std::move(key), Dirty{now, now});
            if (!inserted)
                it->second.last = now;
        }
    }
}

// ---------------------------------------------------------------- changes

std::string VolumeEngine::PathOf(ino_t node)
{
    auto n = fNodes.find(node);
    if (n == fNodes.end())
        return std::string();
    auto d = fDirs.find(n->second.directory);
    if (d == fDirs.end() || d->second.path.empty())
        return std::string();
    return Join(d->second.path, n->second.name);
}

bool VolumeEngine::AddWatch(ino_t dirNode, DirInfo& dir)
{
    if (dir.watch >= 0) {
        RegisterDirectory(fDevice, dirNode, dir.path);
        return true;
    }
    // After the limit was hit, try again anyway: watches may have been freed.
    int error;
    int wd = TryWatch(fInotify, dir.path, fWatches.size(), error);
    return RecordWatch(dirNode, dir, wd, error);
}

bool VolumeEngine::RecordWatch(ino_t dirNode, DirInfo& dir, int wd, int error)
{
    RegisterDirectory(fDevice, dirNode, dir.path);
    if (wd < 0) {
        if (error == ENOSPC) {
            if (!fWatchLimitHit) {
                if (!sWatchLimitReported.exchange(true)) {
                    fprintf(stderr,
                        "volume: the limit of inotify watches is reached; changes in some folders are noticed "
                        "only every few seconds (raise fs.inotify.max_user_watches)\n");
                }
                fNextPeriodic = Now() + sPeriodic;
            }
            fWatchLimitHit = true;
        }
        return false;
    }
    // One inode may come back under the same watch (a directory moved).
    auto old = fWatches.find(wd);
    if (old != fWatches.end() && old->second != dirNode) {
        auto d = fDirs.find(old->second);
        if (d != fDirs.end())
            d->second.watch = -1;
    }
    fWatches[wd] = dirNode;
    dir.watch = wd;
    return true;
}

void VolumeEngine::PlaceNode(ino_t node, ino_t dir, const std::string& name, int64 ctime, bool isDir, Batch& batch)
{
    auto it = fNodes.find(node);
    if (it != fNodes.end()) {
        NodeInfo& info = it->second;
        if (info.directory != dir || info.name != name) {
            auto old = fDirs.find(info.directory);
            if (old != fDirs.end()) {
                auto c = old->second.children.find(info.name);
                if (c != old->second.children.end() && c->second == node)
                    old->second.children.erase(c);
            }
            if (info.isDir) {
                auto self = fDirs.find(node);
                auto parent = fDirs.find(dir);
                if (self != fDirs.end() && parent != fDirs.end() && !self->second.path.empty()) {
                    std::string from = self->second.path, to = Join(parent->second.path, name);
                    std::string prefix = from + "/";
                    for (auto& [n, d] : fDirs) {
                        if (d.path == from)
                            d.path = to;
                        else if (d.path.compare(0, prefix.size(), prefix) == 0)
                            d.path = to + d.path.substr(from.size());
                    }
                    MoveDirectoryTree(from, to);
                    RegisterDirectory(fDevice, node, to);
                }
            }
            info.directory = dir;
            info.name = name;
        }
        info.ctime = ctime;
        info.isDir = isDir;
        info.generation = fGeneration;
    } else {
        fNodes[node] = NodeInfo{dir, name, ctime, isDir, fGeneration};
    }
    fDirs[dir].children[name] = node;
    batch.changed.push_back(node);
}

void VolumeEngine::RemoveNode(ino_t node, Batch& batch)
{
    auto it = fNodes.find(node);
    if (it == fNodes.end())
        return;
    NodeInfo info = it->second;
    fNodes.erase(it);
    auto parent = fDirs.find(info.directory);
    if (parent != fDirs.end()) {
        auto c = parent->second.children.find(info.name);
        if (c != parent->second.children.end() && c->second == node)
            parent->second.children.erase(c);
    }
    if (info.isDir) {
        auto self = fDirs.find(node);
        if (self != fDirs.end()) {
            std::vector<ino_t> children;
            for (const auto& [name, child] : self->second.children)
                children.push_back(child);
            if (self->second.watch >= 0) {
                inotify_rm_watch(fInotify, self->second.watch);
                fWatches.erase(self->second.watch);
            }
            fDirs.erase(self);
            ForgetDirectory(fDevice, node);
            for (ino_t child : children) {
                auto c = fNodes.find(child);
                if (c != fNodes.end() && c->second.directory == node)
                    RemoveNode(child, batch);
            }
        }
    }
    batch.removed.emplace_back(node, std::move(info));
}

// A directory that appeared: watch it first, then read it, so that entries
// created right after it are not missed.
void VolumeEngine::ScanNewDirectory(ino_t node, Batch& batch)
{
    std::vector<ino_t> stack{node};
    while (!stack.empty()) {
        ino_t current = stack.back();
        stack.pop_back();
        std::string path = PathOf(current);
        if (path.empty())
            continue;
        DirInfo& dir = fDirs[current];
        dir.path = path;
        AddWatch(current, dir);
        DIR* d = OpenDirectory(path);
        if (!d)
            continue;
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            struct statx st;
            std::string child = Join(path, e->d_name);
            if (!StatEntry(child, st) || S_ISLNK(st.stx_mode) || st.stx_ino == fExcludedNode)
                continue;
            if (makedev(st.stx_dev_major, st.stx_dev_minor) != fDevice)
                continue;
            bool isDir = S_ISDIR(st.stx_mode);
            bool known = fNodes.count(st.stx_ino) && fNodes[st.stx_ino].isDir;
            PlaceNode(st.stx_ino, current, e->d_name, CtimeOf(st), isDir, batch);
            if (isDir && !known)
                stack.push_back(st.stx_ino);
        }
        closedir(d);
    }
}

void VolumeEngine::ProcessDirty(bool all)
{
    bigtime_t now = Now();
    std::vector<std::pair<ino_t, std::string>> due;
    for (auto it = fDirty.begin(); it != fDirty.end();) {
        if (all || now >= it->second.last + kFoldQuiet || now >= it->second.first + kFoldMax) {
            due.push_back(it->first);
            it = fDirty.erase(it);
        } else {
            ++it;
        }
    }
    if (due.empty())
        return;
    Batch batch;
    std::vector<std::pair<ino_t, std::pair<ino_t, std::string>>> gone;
    std::vector<ino_t> newDirs;
    for (const auto& [dirNode, name] : due) {
        auto d = fDirs.find(dirNode);
        if (d == fDirs.end() || d->second.path.empty())
            continue;
        ino_t previous = 0;
        auto c = d->second.children.find(name);
        if (c != d->second.children.end())
            previous = c->second;
        struct statx st;
        std::string path = Join(d->second.path, name);
        bool exists = StatEntry(path, st) && !S_ISLNK(st.stx_mode) && st.stx_ino != fExcludedNode &&
                      makedev(st.stx_dev_major, st.stx_dev_minor) == fDevice;
        if (exists) {
            if (previous && previous != st.stx_ino)
                gone.push_back({previous, {dirNode, name}});
            bool isDir = S_ISDIR(st.stx_mode);
            bool known = fNodes.count(st.stx_ino) > 0;
            PlaceNode(st.stx_ino, dirNode, name, CtimeOf(st), isDir, batch);
            if (isDir && !known)
                newDirs.push_back(st.stx_ino);
        } else if (previous) {
            gone.push_back({previous, {dirNode, name}});
        }
    }
    for (const auto& [node, place] : gone) {
        auto n = fNodes.find(node);
        if (n != fNodes.end() && n->second.directory == place.first && n->second.name == place.second)
            RemoveNode(node, batch);
    }
    for (ino_t dir : newDirs)
        ScanNewDirectory(dir, batch);
    ApplyBatch(batch);
}

void VolumeEngine::UpdateWanted()
{
    fWanted.clear();
    for (const auto& [name, indexed] : fIndexed)
        fWanted.insert(name);
    for (QueryRun* run : fLive) {
        for (const std::string& name : run->predicate.Attributes())
            fWanted.insert(name);
    }
}

void VolumeEngine::ApplyBatch(Batch& batch)
{
    if (batch.changed.empty() && batch.removed.empty())
        return;
    fStore.Begin();
    std::unordered_set<ino_t> done;
    std::unordered_map<std::string, std::string> values;
    std::vector<std::pair<int64_t, const std::string*>> indexed;
    for (ino_t node : batch.changed) {
        if (!done.insert(node).second)
            continue;
        auto it = fNodes.find(node);
        if (it == fNodes.end())
            continue;
        const NodeInfo& info = it->second;
        ReadValues(node, values);
        fStore.PutEntry(node, info.directory, info.name, info.ctime, info.isDir);
        indexed.clear();
        for (const auto& [name, text] : values) {
            auto a = fIndexed.find(name);
            if (a != fIndexed.end())
                indexed.emplace_back(a->second.id, &text);
        }
        fStore.ReplaceValues(node, info.directory, info.name, indexed);
        for (QueryRun* run : fLive)
            Evaluate(run, node, info, values);
    }
    for (const auto& [node, info] : batch.removed) {
        if (fNodes.count(node))
            continue;  // it came back in the same batch
        fStore.DeleteEntry(node);
        for (QueryRun* run : fLive) {
            if (run->mode == QueryRun::kSnapshot && !run->started)
                continue;
            auto h = run->held.find(node);
            if (h != run->held.end()) {
                Emit(run, 2, node, h->second.directory, std::string());
                run->held.erase(h);
            }
        }
    }
    fStore.Commit();
    batch.changed.clear();
    batch.removed.clear();
    if (fStore.Failed())
        HandleStoreFailure();
}

void VolumeEngine::ReadValues(ino_t node, std::unordered_map<std::string, std::string>& values)
{
    values.clear();
    std::string path = PathOf(node);
    std::vector<std::string> names;
    if (path.empty() || AttrReader::List(path.c_str(), names) != 0)
        return;
    for (const std::string& name : names) {
        if (!fWanted.count(name))
            continue;
        std::string value;
        if (AttrReader::Read(path.c_str(), name, value) == 0) {
            AttrReader::TrimToText(value);
            values.emplace(name, std::move(value));
        }
    }
}

// Crawls that ended: the files they deferred are evaluated now.
void VolumeEngine::Recheck()
{
    std::vector<std::pair<QueryRun*, ino_t>> work;
    work.swap(fRecheck);
    std::unordered_map<std::string, std::string> values;
    for (const auto& [run, node] : work) {
        if (std::find(fLive.begin(), fLive.end(), run) == fLive.end())
            continue;
        auto it = fNodes.find(node);
        if (it == fNodes.end())
            continue;
        ReadValues(node, values);
        Evaluate(run, node, it->second, values);
    }
}

uint64 VolumeEngine::Digest(const std::vector<const std::string*>& values)
{
    uint64 h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t size) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; i++) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    };
    for (const std::string* v : values) {
        uint64 size = v ? v->size() + 1 : 0;
        mix(&size, sizeof(size));
        if (v)
            mix(v->data(), v->size());
    }
    return h;
}

void VolumeEngine::Evaluate(QueryRun* run, ino_t node, const NodeInfo& info,
    const std::unordered_map<std::string, std::string>& values)
{
    // A snapshot not taken yet will see the change itself.
    if (run->mode == QueryRun::kSnapshot && !run->started)
        return;
    if (run->mode == QueryRun::kCrawl && !run->finished && !run->held.count(node)) {
        run->deferred.insert(node);
        return;
    }
    std::vector<const std::string*> v;
    for (const std::string& name : run->predicate.Attributes()) {
        auto it = values.find(name);
        v.push_back(it == values.end() ? nullptr : &it->second);
    }
    bool match = run->predicate.Matches(v);
    auto h = run->held.find(node);
    if (match) {
        uint64 digest = Digest(v);
        if (h == run->held.end()) {
            run->held.emplace(node, QueryRun::Held{info.directory, info.name, digest});
            Emit(run, 1, node, info.directory, info.name);
        } else if (h->second.directory != info.directory || h->second.name != info.name ||
                   h->second.digest != digest) {
            Emit(run, 2, node, h->second.directory, std::string());
            h->second = QueryRun::Held{info.directory, info.name, digest};
            Emit(run, 1, node, info.directory, info.name);
        }
    } else if (h != run->held.end()) {
        Emit(run, 2, node, h->second.directory, std::string());
        run->held.erase(h);
    }
}

void VolumeEngine::Emit(QueryRun* run, int32 opcode, ino_t node, ino_t dir, const std::string& name)
{
    if (!run->sink)
        return;
    QueryUpdate u;
    u.opcode = opcode;
    u.device = fDevice;
    u.directory = dir;
    u.node = node;
    u.name = name;
    if (opcode == 1) {
        auto d = fDirs.find(dir);
        if (d != fDirs.end() && !d->second.path.empty())
            RegisterDirectory(fDevice, dir, d->second.path);
    }
    fOutbox.push_back(Outgoing{run->sink, std::move(u)});
}

void VolumeEngine::HandleStoreFailure()
{
    // The file went bad under us (truncated, garbled, unwritable): start a
    // new one and write everything again; until then queries crawl.
    fStore.Reset();
    for (auto& [name, indexed] : fIndexed) {
        indexed.id = fStore.AddAttribute(name, B_STRING_TYPE);
        indexed.complete = false;
    }
    fFillRequested = true;
    uint64_t one = 1;
    if (write(fWake, &one, sizeof(one)) < 0) {
    }
}

// ---------------------------------------------------------------- crawl

bool VolumeEngine::ReadEntries(DIR* d, std::vector<Seen>& seen, size_t most)
{
    const int fd = dirfd(d);
    while (seen.size() < most) {
        struct dirent* e = readdir(d);
        if (!e)
            return false;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct statx st;
        if (statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_INO | STATX_CTIME,
                &st) != 0)
            continue;  // vanished since readdir
        if (S_ISLNK(st.stx_mode) || makedev(st.stx_dev_major, st.stx_dev_minor) != fDevice)
            continue;
        seen.push_back(Seen{e->d_name, st.stx_ino, CtimeOf(st), S_ISDIR(st.stx_mode)});
    }
    return true;
}

void VolumeEngine::Prewalk(DirStack& stack, std::vector<Walked>& walked)
{
    // Only this thread adds watches before the walk is handed over.
    size_t watches = 0;
    std::unordered_set<ino_t> met{fRootNode};
    while (!stack.empty() && !fStop) {
        // Init lets go of the lock when the load is done.
        if (!sPrewalkAll && fLock.try_lock()) {
            fLock.unlock();
            return;
        }
        auto [dirNode, path] = std::move(stack.back());
        stack.pop_back();
        Walked w{dirNode, std::move(path), -1, 0, {}};
        // The watch comes first, so a change after the read is reported.
        w.watch = TryWatch(fInotify, w.path, watches, w.watchError);
        if (w.watch >= 0)
            watches++;
        if (DIR* d = OpenDirectory(w.path)) {
            ReadEntries(d, w.entries, SIZE_MAX);
            closedir(d);
        }
        for (const Seen& e : w.entries) {
            if (e.isDir && e.node != fExcludedNode && met.insert(e.node).second)
                stack.emplace_back(e.node, Join(w.path, e.name));
        }
        walked.push_back(std::move(w));
    }
}

void VolumeEngine::ReconcileEntries(ino_t dirNode, const std::string& path, std::vector<Seen>& seen,
    uint32 generation, bool force, Batch& batch, DirStack* descend)
{
    for (Seen& f : seen) {
        ino_t node = f.node;
        if (node == fExcludedNode || node == fRootNode)
            continue;
        auto it = fNodes.find(node);
        // A second name of a file met already in this walk (a hard link):
        // the first name stays its place.
        if (it != fNodes.end() && it->second.generation == generation)
            continue;
        bool changed = force || it == fNodes.end() || it->second.ctime != f.ctime ||
                       it->second.directory != dirNode || it->second.name != f.name;
        if (changed) {
            PlaceNode(node, dirNode, f.name, f.ctime, f.isDir, batch);
        } else {
            it->second.generation = generation;
        }
        if (f.isDir) {
            DirInfo& child = fDirs[node];
            if (child.generation != generation) {
                child.generation = generation;
                if (descend)
                    descend->emplace_back(node, Join(path, f.name));
            }
        }
    }
}

void VolumeEngine::Reconcile(bool force)
{
    DirStack stack{{fRootNode, fRootPath}};
    std::vector<Walked> walked;
    if (fPrewalk) {
        fPrewalk = false;
        Prewalk(stack, walked);
    }
    std::unique_lock<std::mutex> lock(fLock);
    uint32 generation = ++fGeneration;
    std::vector<std::string> filling;
    if (force) {
        for (const auto& [name, indexed] : fIndexed) {
            if (!indexed.complete)
                filling.push_back(name);
        }
    }
    fDirs[fRootNode].generation = generation;
    Batch batch;
    // What was walked while the entries loaded, in the order it was read;
    // the folders it found and did not read yet are on the stack.
    for (Walked& w : walked) {
        if (fStop)
            break;
        DirInfo& dir = fDirs[w.node];
        dir.path = w.path;
        if (dir.watch < 0)
            RecordWatch(w.node, dir, w.watch, w.watchError);
        else
            RegisterDirectory(fDevice, w.node, dir.path);
        ReconcileEntries(w.node, w.path, w.entries, generation, force, batch, nullptr);
        ApplyBatch(batch);
    }
    walked.clear();
    walked.shrink_to_fit();
    std::vector<Seen> seen;
    while (!stack.empty() && !fStop) {
        auto [dirNode, path] = std::move(stack.back());
        stack.pop_back();
        {
            DirInfo& dir = fDirs[dirNode];
            dir.path = path;
            AddWatch(dirNode, dir);
        }
        lock.unlock();
        DIR* d = OpenDirectory(path);
        bool more = d != nullptr;
        while (more) {
            seen.clear();
            more = ReadEntries(d, seen, kChunk);
            lock.lock();
            ReconcileEntries(dirNode, path, seen, generation, force, batch, &stack);
            ApplyBatch(batch);
            lock.unlock();
            Deliver();
        }
        if (d)
            closedir(d);
        lock.lock();
    }
    if (fStop)
        return;
    // Whatever the walk did not meet is gone.
    std::vector<ino_t> vanished;
    for (const auto& [node, info] : fNodes) {
        if (info.generation != generation)
            vanished.push_back(node);
    }
    for (ino_t node : vanished)
        RemoveNode(node, batch);
    ApplyBatch(batch);
    if (!fStore.Failed()) {
        for (const std::string& name : filling) {
            auto it = fIndexed.find(name);
            if (it != fIndexed.end()) {
                it->second.complete = true;
                fStore.SetAttributeComplete(it->second.id, true);
            }
        }
    }
    fStore.Checkpoint();
    fReconciled = true;
    lock.unlock();
    Deliver();
    fChanged.notify_all();
}

// ---------------------------------------------------------------- queries

status_t VolumeEngine::CreateIndex(const std::string& name, uint32 type)
{
    if (name.empty() || name.size() > 250 || name.find('\0') != std::string::npos)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(fLock);
    if (fIndexed.count(name))
        return B_FILE_EXISTS;
    int64 id = fStore.AddAttribute(name, type);
    if (id < 0) {
        HandleStoreFailure();
        id = fStore.AddAttribute(name, type);
    }
    fIndexed[name] = Indexed{id, false};
    fFillRequested = true;
    UpdateWanted();
    uint64_t one = 1;
    if (write(fWake, &one, sizeof(one)) < 0) {
    }
    return B_OK;
}

bool VolumeEngine::IsIndexed(const std::string& name)
{
    std::lock_guard<std::mutex> guard(fLock);
    return fIndexed.count(name) > 0;
}

bool VolumeEngine::Current() const
{
    if (!fReconciled || fFillRequested || fOverflow)
        return false;
    for (const auto& [name, indexed] : fIndexed) {
        if (!indexed.complete)
            return false;
    }
    return true;
}

bool VolumeEngine::Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done, bigtime_t timeout)
{
    bigtime_t end = timeout == B_INFINITE_TIMEOUT ? B_INFINITE_TIMEOUT : Now() + timeout;
    while (!done()) {
        if (fStop || Killed() || (end != B_INFINITE_TIMEOUT && Now() >= end))
            return false;
        fChanged.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool VolumeEngine::WaitCurrent(bigtime_t timeout)
{
    std::unique_lock<std::mutex> lock(fLock);
    if (!Wait(lock, [this]() { return Current(); }, timeout))
        return false;
    uint64 target = ++fSyncRequested;
    uint64_t one = 1;
    if (write(fWake, &one, sizeof(one)) < 0) {
    }
    return Wait(lock, [this, target]() { return fSyncDone >= target && Current(); }, timeout);
}

status_t VolumeEngine::Start(QueryRun* run)
{
    if (!run->predicate.IsValid())
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(fLock);
    bool indexed = !fStore.Failed();
    for (const std::string& name : run->predicate.Attributes()) {
        auto it = fIndexed.find(name);
        indexed = indexed && it != fIndexed.end() && it->second.complete;
    }
    run->mode = indexed ? QueryRun::kSnapshot : QueryRun::kCrawl;
    run->started = false;
    run->finished = false;
    if (run->mode == QueryRun::kCrawl) {
        run->started = true;
        run->pending.push_back(QueryRun::PendingDir{fRootPath, fRootNode});
        run->seenDirs.insert(fRootNode);
    }
    if (run->sink) {
        fLive.push_back(run);
        UpdateWanted();
    }
    return B_OK;
}

void VolumeEngine::Stop(QueryRun* run)
{
    std::lock_guard<std::mutex> guard(fLock);
    auto it = std::find(fLive.begin(), fLive.end(), run);
    if (it != fLive.end()) {
        fLive.erase(it);
        UpdateWanted();
    }
    fRecheck.erase(std::remove_if(fRecheck.begin(), fRecheck.end(),
                       [run](const std::pair<QueryRun*, ino_t>& r) { return r.first == run; }),
        fRecheck.end());
}

status_t VolumeEngine::TakeSnapshot(QueryRun* run)
{
    std::unique_lock<std::mutex> lock(fLock);
    if (!Wait(lock, [this]() { return Current(); }, B_INFINITE_TIMEOUT))
        return B_INTERRUPTED;
    // Apply what the watcher has queued up to now. The watcher reads and
    // handles events only under the lock we hold, so with nothing folded
    // and nothing waiting in the kernel's queue the index is current.
    struct pollfd queued = {fInotify, POLLIN, 0};
    if (!fDirty.empty() || poll(&queued, 1, 0) != 0) {
        uint64 target = ++fSyncRequested;
        uint64_t one = 1;
        if (write(fWake, &one, sizeof(one)) < 0) {
        }
        if (!Wait(lock, [this, target]() { return fSyncDone >= target && Current(); }, B_INFINITE_TIMEOUT))
            return B_INTERRUPTED;
    }
    const std::vector<std::string>& attrs = run->predicate.Attributes();
    // node -> values of the predicate's attributes, from the index.
    std::unordered_map<ino_t, std::vector<std::string>> values;
    std::unordered_map<ino_t, std::vector<bool>> present;
    run->answers.reserve(fAnswerHint);
    if (attrs.size() == 1) {
        // The common case (one attribute): evaluate while reading.
        std::string value;
        const std::string* ptr = &value;
        // The rows carry the files' places, kept with the values in the
        // same transactions as the engine's own view of them.
        fStore.ForEachValue(fIndexed[attrs[0]].id, [&](const IndexStore::ValueRow& row) {
            value.assign(row.value, row.valueSize);
            if (!run->predicate.Matches(&ptr))
                return;
            run->answers.push_back(
                QueryRun::Answer{row.directory, std::string(row.name, row.nameSize), row.node});
            if (run->sink) {
                std::vector<const std::string*> v{ptr};
                run->held.emplace(row.node, QueryRun::Held{row.directory, run->answers.back().name, Digest(v)});
            }
        });
    } else {
        for (size_t i = 0; i < attrs.size(); i++) {
            fStore.ForEachValue(fIndexed[attrs[i]].id, [&](const IndexStore::ValueRow& row) {
                auto& v = values[row.node];
                auto& p = present[row.node];
                if (v.empty()) {
                    v.resize(attrs.size());
                    p.resize(attrs.size());
                }
                v[i].assign(row.value, row.valueSize);
                p[i] = true;
            });
        }
        std::vector<const std::string*> ptrs(attrs.size());
        for (const auto& [node, v] : values) {
            const auto& p = present[node];
            for (size_t i = 0; i < attrs.size(); i++)
                ptrs[i] = p[i] ? &v[i] : nullptr;
            if (!run->predicate.Matches(ptrs))
                continue;
            auto n = fNodes.find(node);
            if (n == fNodes.end())
                continue;
            run->answers.push_back(QueryRun::Answer{n->second.directory, n->second.name, node});
            if (run->sink)
                run->held.emplace(node, QueryRun::Held{n->second.directory, n->second.name, Digest(ptrs)});
        }
    }
    if (fStore.Failed()) {
        // The index broke while being read: answer by crawling instead.
        HandleStoreFailure();
        run->answers.clear();
        run->held.clear();
        run->mode = QueryRun::kCrawl;
        run->pending.push_back(QueryRun::PendingDir{fRootPath, fRootNode});
        run->seenDirs.insert(fRootNode);
    }
    fAnswerHint = std::max(fAnswerHint, run->answers.size());
    std::unordered_set<ino_t> registered;
    for (const auto& a : run->answers) {
        if (!registered.insert(a.directory).second)
            continue;
        auto d = fDirs.find(a.directory);
        if (d != fDirs.end() && !d->second.path.empty())
            RegisterDirectory(fDevice, a.directory, d->second.path);
    }
    run->started = true;
    return B_OK;
}

status_t VolumeEngine::Next(QueryRun* run, ino_t& directory, std::string& name, ino_t& node)
{
    if (run->finished)
        return B_ENTRY_NOT_FOUND;
    if (run->mode == QueryRun::kSnapshot && !run->started) {
        status_t status = TakeSnapshot(run);
        if (status != B_OK)
            return status;
    }
    if (run->mode == QueryRun::kCrawl)
        return CrawlNext(run, directory, name, node);
    if (run->nextAnswer >= run->answers.size()) {
        run->finished = true;
        run->answers.clear();
        run->answers.shrink_to_fit();
        return B_ENTRY_NOT_FOUND;
    }
    QueryRun::Answer& a = run->answers[run->nextAnswer++];
    directory = a.directory;
    name = std::move(a.name);
    node = a.node;
    return B_OK;
}

status_t VolumeEngine::CrawlNext(QueryRun* run, ino_t& directory, std::string& name, ino_t& node)
{
    const std::vector<std::string>& attrs = run->predicate.Attributes();
    std::vector<std::string> values(attrs.size());
    std::vector<const std::string*> ptrs(attrs.size());
    for (;;) {
        if (Killed() || fStop)
            return B_INTERRUPTED;
        if (!run->dir) {
            if (run->pending.empty()) {
                if (run->sink) {
                    std::lock_guard<std::mutex> guard(fLock);
                    run->finished = true;
                    for (ino_t deferred : run->deferred)
                        fRecheck.emplace_back(run, deferred);
                    run->deferred.clear();
                    uint64_t one = 1;
                    if (write(fWake, &one, sizeof(one)) < 0) {
                    }
                } else {
                    run->finished = true;
                }
                return B_ENTRY_NOT_FOUND;
            }
            run->current = std::move(run->pending.back());
            run->pending.pop_back();
            run->dir = OpenDirectory(run->current.path);
            if (!run->dir)
                continue;
            RegisterDirectory(fDevice, run->current.node, run->current.path);
        }
        struct dirent* e = readdir(run->dir);
        if (!e) {
            closedir(run->dir);
            run->dir = nullptr;
            continue;
        }
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct statx st;
        if (statx(dirfd(run->dir), e->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_INO, &st) != 0)
            continue;
        if (S_ISLNK(st.stx_mode) || makedev(st.stx_dev_major, st.stx_dev_minor) != fDevice ||
            st.stx_ino == fExcludedNode)
            continue;
        std::string path = Join(run->current.path, e->d_name);
        if (S_ISDIR(st.stx_mode) && run->seenDirs.insert(st.stx_ino).second)
            run->pending.push_back(QueryRun::PendingDir{path, st.stx_ino});
        auto evaluate = [&]() {
            bool any = false;
            for (size_t i = 0; i < attrs.size(); i++) {
                bool has = AttrReader::Read(path.c_str(), attrs[i], values[i]) == 0;
                if (has)
                    AttrReader::TrimToText(values[i]);
                ptrs[i] = has ? &values[i] : nullptr;
                any = any || has;
            }
            return any && run->predicate.Matches(ptrs);
        };
        if (!run->sink) {
            if (!evaluate())
                continue;
        } else {
            // Read and record under the lock, so that a change the watcher
            // handles is either seen here or reported, never both.
            std::lock_guard<std::mutex> guard(fLock);
            if (run->held.count(st.stx_ino) || !evaluate())
                continue;
            run->held.emplace(st.stx_ino, QueryRun::Held{run->current.node, e->d_name, Digest(ptrs)});
        }
        directory = run->current.node;
        name = e->d_name;
        node = st.stx_ino;
        return B_OK;
    }
}

}  // namespace platform
