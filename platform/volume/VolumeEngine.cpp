// The volume engine: its start, its thread, and the flow of a change.
//
// What happens when another program changes a person file reads top to
// bottom in this file:
//
//  1. The kernel queues an inotify event on the watch of the file's folder
//     (every folder has one: the crawl watches a folder before it reads it).
//     ThreadMain sleeps in poll() on the inotify descriptor and on fWake.
//  2. VolumeWatcher::ReadEvents folds the events per entry (folder, leaf
//     name): a save raises many, a rename two.
//  3. Once the entry has been quiet for kFoldQuiet (at most kFoldMax after its
//     first event), ProcessDirty looks at it on disk (statx) and places it in
//     the VolumeTree, or removes what was there; a folder that appeared is
//     watched, then read (VolumeCrawl::ScanNewDirectory).
//  4. ApplyChanges copies what changed out of the tree under fLock, reads the
//     files' attributes with no lock held, writes the index under fStoreLock,
//     and then, under fLock again, has QueryRuns compare each live query's
//     picture with the values read (Changed, Removed): a file that starts or
//     stops matching, moves, or whose values the predicate reads differ gets
//     its reports queued.
//  5. QueryRuns::Deliver hands the reports to the queries' targets with no
//     lock held (BQuery sends them as B_QUERY_UPDATE messages).
//
// Locks. fLock guards the state: the tree, the watcher, the query runs, the
// engine's flags. fStoreLock guards the index file; it is taken before fLock
// and never while fLock is held. SQLite and attribute reads run without
// fLock: what they need is copied out under it, and what they found is put
// back under it. The tree changes only on this engine's thread, so between
// ApplyChanges' copy and its reports the tree is as it was copied; and since
// the index is written and the reports are queued within one hold of
// fStoreLock, a snapshot (read under fStoreLock) comes either before both or
// after both.
#include "platform/volume/VolumeEngine.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <unordered_set>

#include "platform/support/Locker.h"
#include "platform/support/WorkerPool.h"
#include "platform/volume/AttrReader.h"

namespace platform {

namespace {

constexpr size_t kSlice = 512;  // nodes read and written per step of ApplyChanges
constexpr size_t kReaders = 14;         // threads reading a slice's values at most
constexpr size_t kReadersBehindACrawl = 2;
constexpr size_t kFilesPerReader = 32;  // and the files that make one worth it

std::mutex sBootLock;
std::shared_ptr<VolumeEngine> sBoot;
// A live query whose caller is booting the engine, or waiting while another
// thread boots it (a window boots it from its tree and from its start at
// once): the engine being started may read its snapshot early.
std::mutex sFirstLock;
QueryRun* sFirst = nullptr;

std::atomic<bool> sApplyPaused{false};
std::mutex sApplyPauseLock;
std::function<void()> sApplyPause;

void ApplyPause()
{
    if (!sApplyPaused)
        return;
    std::function<void()> pause;
    {
        std::lock_guard<std::mutex> guard(sApplyPauseLock);
        pause = sApplyPause;
    }
    if (pause)
        pause();
}

// The file's values of the wanted attributes; none when it cannot be read.
// `stored`, when given, gets the sizes in the file of the values whose size
// is not their text and one zero.
void ReadValues(const std::string& path, const WantedNames& wanted, AttrValues& values,
    std::unordered_map<std::string, size_t>* stored = nullptr)
{
    values.clear();
    if (stored)
        stored->clear();
    std::vector<std::string> names;
    if (path.empty() || AttrReader::List(path.c_str(), names) != 0)
        return;
    for (const std::string& name : names) {
        if (!wanted.count(name))
            continue;
        std::string value;
        if (AttrReader::Read(path.c_str(), name, value) == 0) {
            size_t size = value.size();
            AttrReader::TrimToText(value);
            if (stored && size != value.size() + 1)
                stored->emplace(name, size);
            values.emplace(name, std::move(value));
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- start

std::shared_ptr<VolumeEngine> VolumeEngine::Boot(QueryRun* first)
{
    if (first) {
        std::lock_guard<std::mutex> guard(sFirstLock);
        if (!sFirst)
            sFirst = first;
    }
    // Not taken by the engine's start: forgotten before the caller goes on.
    struct Forget {
        QueryRun* first;
        ~Forget()
        {
            std::lock_guard<std::mutex> guard(sFirstLock);
            if (first && sFirst == first)
                sFirst = nullptr;
        }
    } forget{first};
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

void VolumeEngine::ShutdownBoot(bool leaveMemory)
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
        engine->fWake.Signal();
        if (engine->fThread.joinable())
            engine->fThread.join();
        if (leaveMemory) {
            {
                std::lock_guard<std::mutex> store(engine->fStoreLock);
                engine->fStore.Close();
            }
            // Never freed: the system takes it back with the process.
            std::lock_guard<std::mutex> guard(sBootLock);
            static auto* left = new std::vector<std::shared_ptr<VolumeEngine>>;
            left->push_back(std::move(engine));
        }
    }
}

void VolumeEngine::DropEventsForTesting(bool drop)
{
    VolumeWatcher::DropEventsForTesting(drop);
}

void VolumeEngine::InjectOverflowForTesting()
{
    std::lock_guard<std::mutex> guard(fLock);
    fWatcher.SetOverflow();
    fWake.Signal();
}

void VolumeEngine::PrewalkEverythingForTesting(bool all)
{
    VolumeCrawl::PrewalkEverythingForTesting(all);
}

void VolumeEngine::SetWatchLimitForTesting(int limit, bigtime_t period)
{
    VolumeWatcher::SetLimitForTesting(limit, period);
}

void VolumeEngine::SetWatching(bool watch)
{
    VolumeWatcher::SetWatching(watch);
}

void VolumeEngine::SetPausesForTesting(std::function<void(const std::string& path)> crawl,
    std::function<void()> applied)
{
    QueryRuns::SetCrawlPauseForTesting(std::move(crawl));
    std::lock_guard<std::mutex> guard(sApplyPauseLock);
    sApplyPaused = bool(applied);
    sApplyPause = std::move(applied);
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
    fWake.Signal();
    if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id())
        fThread.join();
    else if (fThread.joinable())
        fThread.detach();
}

bool VolumeEngine::LocateBoot(VolumeRoot& root, std::string& indexPath)
{
    const char* home = getenv("HOME");
    if (!home || !*home)
        return false;
    char resolved[PATH_MAX];
    if (!realpath(home, resolved))
        return false;
    root.path = resolved;
    struct statx st;
    if (!VolumeFiles::Stat(root.path, st) || !S_ISDIR(st.stx_mode))
        return false;
    struct stat plain;
    if (lstat(root.path.c_str(), &plain) != 0)
        return false;
    root.device = plain.st_dev;
    root.node = st.stx_ino;

    const char* cache = getenv("XDG_CACHE_HOME");
    std::string cacheDir = (cache && *cache == '/') ? std::string(cache) : root.path + "/.cache";
    indexPath = cacheDir + "/rosterweaver-volume/index.sqlite";
    return true;
}

bool VolumeEngine::BootRunning()
{
    std::lock_guard<std::mutex> guard(sBootLock);
    return sBoot != nullptr;
}

bool VolumeEngine::Init()
{
    if (!LocateBoot(fRoot, fIndexPath))
        return false;
    std::string indexDir = fIndexPath.substr(0, fIndexPath.rfind('/'));

    std::unique_lock<std::mutex> store(fStoreLock);
    bool reused = fStore.Open(fIndexPath, fRoot.device, fRoot.path);
    // An engine that watches nothing reads the volume once for a command's
    // answers: those are read on several connections, as another program's
    // reader does.
    fStore.SetReadInParts(!VolumeWatcher::Watching());
    struct stat excluded;
    if (lstat(indexDir.c_str(), &excluded) == 0 && excluded.st_dev == fRoot.device)
        fRoot.excluded = excluded.st_ino;
    fTree.SetDevice(fRoot.device);
    fCrawl.SetRoot(fRoot);
    fRuns.SetRoot(fRoot);

    if (!fWatcher.Open() || !fWake.IsValid())
        return false;

    bool refill = false;
    if (reused) {
        // Loading what the index remembers takes a good part of a walk of
        // the volume: the thread walks meanwhile, and touches nothing of the
        // engine's state until fLoaded is set.
        fPrewalk = true;
        fThread = std::thread([this]() { ThreadMain(); });
        for (const IndexStore::Attribute& a : fStore.LoadAttributes()) {
            fIndexed[a.name] = Indexed{a.id, a.complete};
            // An earlier fill was cut short (the program ended): fill again.
            refill = refill || !a.complete;
        }
        QueryRun* first = nullptr;
        {
            std::lock_guard<std::mutex> guard(sFirstLock);
            std::swap(first, sFirst);
        }
        if (first && !refill)
            StartEarly(first);
        fTree.LoadFrom(fStore);
        if (fStore.Failed()) {
            fIndexed.clear();
            fTree.Clear();
            fStore.Reset();
        }
    }
    bool failed = fStore.Failed();
    int64 generation = fStore.FillGeneration();
    store.unlock();
    {
        std::lock_guard<std::mutex> guard(fLock);
        fStoreFailed = failed;
        fFillGeneration = generation;
        fFillRequested = fFillRequested || refill;
        // Also makes the directory registry exist before the exit handler
        // that stops our thread is registered, so that it outlives the thread.
        fTree.SetPath(fRoot.node, fRoot.path);
        UpdateWanted();
        fLoaded = true;
    }
    fChanged.notify_all();
    if (!fThread.joinable())
        fThread = std::thread([this]() { ThreadMain(); });
    return true;
}

// ---------------------------------------------------------------- the flow of a change

void VolumeEngine::ThreadMain()
{
    Reconcile(false);
    std::unique_lock<std::mutex> lock(fLock);
    while (!fStop) {
        bigtime_t wait = fWatcher.Timeout(VolumeFiles::Now());
        if (fRuns.HasRechecks())
            wait = 0;
        bool syncing = fSyncRequested != fSyncDone || fWatcher.Overflowed() || fFillRequested;
        lock.unlock();
        if (!syncing) {
            struct pollfd fds[2] = {{fWatcher.Fd(), POLLIN, 0}, {fWake.Fd(), POLLIN, 0}};
            int timeout = wait < 0 ? -1 : int((wait + 999) / 1000);
            poll(fds, 2, timeout);
            fWake.Drain();
        }
        lock.lock();
        if (fStop)
            break;
        uint64 syncTarget = fSyncRequested;
        fWatcher.ReadEvents(fTree);
        bool fill = fFillRequested;
        if (fWatcher.Overflowed() || fill || fWatcher.PeriodicDue(VolumeFiles::Now())) {
            fWatcher.ClearOverflow();
            fFillRequested = false;
            fWatcher.DropFolded();
            lock.unlock();
            {
                // Readers of the file stop trusting it until this is done.
                std::lock_guard<std::mutex> store(fStoreLock);
                fStore.SetMark(IndexStore::kBusy);
            }
            Reconcile(fill);
            lock.lock();
            fWatcher.SchedulePeriodic(VolumeFiles::Now());
            fWatcher.ReadEvents(fTree);
        }
        ProcessDirty(lock, syncTarget != fSyncDone);
        Recheck(lock);
        if (fSyncDone < syncTarget && !fWatcher.Overflowed() && !fFillRequested)
            fSyncDone = syncTarget;
        lock.unlock();
        fRuns.Deliver();
        fChanged.notify_all();
        lock.lock();
    }
}

// The entries whose events have settled: what each is now on disk goes into
// the tree, then to the index and the live queries.
void VolumeEngine::ProcessDirty(std::unique_lock<std::mutex>& lock, bool all)
{
    std::vector<VolumeWatcher::Entry> due = fWatcher.TakeDue(all);
    if (due.empty())
        return;
    VolumeTree::Changes changes;
    std::vector<std::pair<ino_t, VolumeWatcher::Entry>> gone;
    std::vector<ino_t> newDirs;
    for (const auto& [dirNode, name] : due) {
        const VolumeTree::Dir* d = fTree.FindDir(dirNode);
        if (!d || d->path.empty())
            continue;
        ino_t previous = 0;
        auto c = d->children.find(name);
        if (c != d->children.end())
            previous = c->second;
        struct statx st;
        std::string path = VolumeFiles::Join(d->path, name);
        bool exists = VolumeFiles::Stat(path, st) && !S_ISLNK(st.stx_mode) && st.stx_ino != fRoot.excluded &&
                      VolumeFiles::OnDevice(st, fRoot.device);
        if (exists) {
            if (previous && previous != st.stx_ino)
                gone.push_back({previous, {dirNode, name}});
            bool isDir = S_ISDIR(st.stx_mode);
            // A folder is read unless the kernel says its recorded watch is
            // its own: a folder removed and made again at once may get its
            // old inode back, with neither the old watch nor its entries.
            bool fresh = isDir && (!fTree.Has(st.stx_ino) || fWatcher.WatchAfresh(st.stx_ino, path));
            fTree.Place(st.stx_ino, dirNode, name, VolumeFiles::Ctime(st), isDir, changes);
            if (fresh)
                newDirs.push_back(st.stx_ino);
        } else if (previous) {
            gone.push_back({previous, {dirNode, name}});
        }
    }
    for (const auto& [node, place] : gone) {
        const VolumeTree::Node* n = fTree.FindNode(node);
        if (n && n->directory == place.first && n->name == place.second)
            fTree.Remove(node, changes);
    }
    fWatcher.UnwatchRemoved(changes, 0);
    for (ino_t dir : newDirs)
        fCrawl.ScanNewDirectory(dir, changes);
    ApplyChanges(lock, changes, true);
}

// With fLock held; returns with it held, but lets go of it while the values
// are read and the index written. `events`: the changes come from the fold
// (a snapshot waits until they are applied).
void VolumeEngine::ApplyChanges(std::unique_lock<std::mutex>& lock, VolumeTree::Changes& changes, bool events)
{
    if (changes.Empty())
        return;
    struct Work {
        ino_t node;
        VolumeTree::Node info;
        std::string path;
        AttrValues values;
        std::unordered_map<std::string, size_t> stored;
    };
    struct Slice {
        std::vector<Work> work;
        std::vector<ino_t> removed;
        uint64 ticket = 0;
        size_t readers = 0;
        std::shared_ptr<const WantedNames> wanted;
        int64 generation = 0;
        bool last = false;
    };
    std::unordered_set<ino_t> done;
    std::vector<IndexStore::Value> indexed;
    if (events)
        fEventsInFlight = true;
    size_t next = 0;
    // Under fLock: what to read and write, copied from the tree. The
    // removals go with the last slice.
    auto prepare = [&](Slice& slice) {
        slice.work.clear();
        while (next < changes.changed.size() && slice.work.size() < kSlice) {
            ino_t node = changes.changed[next++];
            if (!done.insert(node).second)
                continue;
            const VolumeTree::Node* info = fTree.FindNode(node);
            if (!info)
                continue;
            slice.work.push_back(Work{node, *info, fTree.PathOf(node), {}, {}});
        }
        slice.last = next == changes.changed.size();
        slice.removed.clear();
        if (slice.last) {
            for (const auto& [node, info] : changes.removed) {
                if (!fTree.Has(node))  // else it came back in the same batch
                    slice.removed.push_back(node);
            }
        }
        slice.ticket = fRuns.BeginRead();
        // A live query crawling the volume (the window's first start) reads
        // the same files for the tree: it goes first.
        slice.readers = fRuns.Crawling() ? kReadersBehindACrawl : kReaders;
        slice.wanted = fWanted;
        slice.generation = fFillGeneration;
    };
    // No lock: the values, a few system calls a file, by several threads
    // when there are many (a crawl of a new volume).
    auto read = [](Slice& slice) {
        std::vector<Work>& work = slice.work;
        std::atomic<size_t> reading{0};
        RunParallel(std::min(slice.readers, work.size() / kFilesPerReader + 1), [&](size_t) {
            for (size_t i; (i = reading.fetch_add(1)) < work.size();)
                ReadValues(work[i].path, *slice.wanted, work[i].values, &work[i].stored);
        });
    };
    // Two slices at a time: the next one's values are read while this one
    // is written (at a new volume's first start the writing was a third of
    // the indexing, and the reading half of it).
    Slice slices[2];
    Slice* current = &slices[0];
    Slice* following = &slices[1];
    prepare(*current);
    lock.unlock();
    read(*current);
    for (;;) {
        std::unique_ptr<BackgroundWork> reading;
        if (!current->last) {
            lock.lock();
            prepare(*following);
            lock.unlock();
            reading = std::make_unique<BackgroundWork>([&read, following]() { read(*following); });
        }
        const std::vector<Work>& work = current->work;
        const std::vector<ino_t>& removed = current->removed;
        if (!work.empty())
            ApplyPause();

        {
            // fStoreLock: the index, in one transaction.
            std::lock_guard<std::mutex> store(fStoreLock);
            fStore.Begin();
            for (const Work& w : work) {
                fStore.PutEntry(w.node, w.info.directory, w.info.name, w.info.ctime, w.info.isDir, current->generation);
                indexed.clear();
                for (const auto& [name, text] : w.values) {
                    auto a = fIndexed.find(name);
                    if (a == fIndexed.end())
                        continue;
                    auto size = w.stored.find(name);
                    indexed.push_back(IndexStore::Value{
                        a->second.id, &text, size == w.stored.end() ? text.size() + 1 : size->second});
                }
                fStore.ReplaceValues(w.node, w.info.directory, w.info.name, indexed);
            }
            for (ino_t node : removed)
                fStore.DeleteEntry(node);
            fStore.Commit();
            if (fStore.Failed())
                HandleStoreFailure();

            // fLock again, fStoreLock still held: the live queries compare.
            lock.lock();
            fStoreFailed = fStore.Failed();
            const WantedNames* readNames = fWanted == current->wanted ? nullptr : current->wanted.get();
            // Read with every index there is now: no longer stale.
            if (current->generation == fFillGeneration && !fStoreFailed) {
                for (const Work& w : work) {
                    if (VolumeTree::Node* n = fTree.FindNode(w.node))
                        n->stale = false;
                }
            }
            for (const Work& w : work)
                fRuns.Changed(w.node, w.info, w.values, current->ticket, readNames);
            for (ino_t node : removed)
                fRuns.Removed(node);
            if (!fObservers.empty()) {
                std::vector<PlacedFile> placed;
                placed.reserve(work.size());
                for (const Work& w : work)
                    placed.push_back(PlacedFile{w.node, w.info.directory, w.info.name});
                for (const auto& [id, observer] : fObservers)
                    observer(placed, removed);
            }
        }
        if (!reading)
            break;
        lock.unlock();
        reading->Wait();
        std::swap(current, following);
    }
    changes.Clear();
    if (events)
        fEventsInFlight = false;
}

// Files the live queries want looked at again (a crawl ended, or the values
// read were not good for them): read without the lock, compared under it.
void VolumeEngine::Recheck(std::unique_lock<std::mutex>& lock)
{
    std::vector<QueryRuns::Recheck> work = fRuns.TakeRechecks();
    if (work.empty())
        return;
    uint64 ticket = fRuns.BeginRead();
    std::shared_ptr<const WantedNames> wanted = fWanted;
    lock.unlock();
    std::vector<AttrValues> values(work.size());
    for (size_t i = 0; i < work.size(); i++) {
        if (work[i].present)
            ReadValues(work[i].path, *wanted, values[i]);
    }
    lock.lock();
    const WantedNames* read = fWanted == wanted ? nullptr : wanted.get();
    for (size_t i = 0; i < work.size(); i++)
        fRuns.Rechecked(work[i], values[i], ticket, read);
}

// Without fLock. The crawl of the whole volume, at start (walking ahead while
// Init loads the index), after an overflow, to fill new indices, and
// periodically while watches are missing.
void VolumeEngine::Reconcile(bool fill)
{
    VolumeCrawl::Ahead ahead = fPrewalk ? fCrawl.WalkAhead(fLoaded) : fCrawl.FromRoot();
    fPrewalk = false;
    std::unique_lock<std::mutex> lock(fLock);
    while (!fLoaded && !fStop)
        fChanged.wait_for(lock, std::chrono::milliseconds(10));
    // Indices to fill at start: the start's crawl fills them, not a second one.
    if (!fReconciled && fFillRequested) {
        fill = true;
        fFillRequested = false;
    }
    std::vector<std::string> filling;
    if (fill) {
        for (const auto& [name, indexed] : fIndexed) {
            if (!indexed.complete)
                filling.push_back(name);
        }
    }
    // Not forced: the entries a fill must read are the stale ones.
    bool walked = fCrawl.Reconcile(
        lock, std::move(ahead), false,
        [this](std::unique_lock<std::mutex>& l, VolumeTree::Changes& c) { ApplyChanges(l, c, false); },
        [this]() { fRuns.Deliver(); });
    if (!walked)
        return;
    // The indices being filled are complete now.
    IndexStore::Mark mark = fWatcher.Overflowed() || fFillRequested ? IndexStore::kBusy
                            : fWatcher.LimitHit()                   ? IndexStore::kPartial
                                                                    : IndexStore::kCurrent;
    lock.unlock();
    {
        std::lock_guard<std::mutex> store(fStoreLock);
        std::vector<std::string> completed;
        if (!fStore.Failed()) {
            for (const std::string& name : filling) {
                auto it = fIndexed.find(name);
                if (it != fIndexed.end()) {
                    fStore.SetAttributeComplete(it->second.id, true);
                    completed.push_back(name);
                }
            }
        }
        fStore.Checkpoint();
        if (!fStore.Failed())
            fStore.SetMark(mark);
        lock.lock();
        for (const std::string& name : completed)
            fIndexed[name].complete = true;
        fStoreFailed = fStore.Failed();
        fReconciled = true;
        fRuns.Walked();
    }
    lock.unlock();
    fRuns.Deliver();
    fChanged.notify_all();
}

void VolumeEngine::HandleStoreFailure()
{
    // The file went bad under us (truncated, garbled, unwritable): start a
    // new one and write everything again; until then queries crawl.
    fStore.Reset();
    std::vector<int64> ids;
    for (const auto& [name, indexed] : fIndexed)
        ids.push_back(fStore.AddAttribute(name, B_STRING_TYPE));
    std::lock_guard<std::mutex> guard(fLock);
    size_t i = 0;
    for (auto& [name, indexed] : fIndexed) {
        indexed.id = ids[i++];
        indexed.complete = false;
    }
    // The new file has no entries: every one is written again.
    fTree.MarkAllStale();
    fFillGeneration = fStore.FillGeneration();
    fFillRequested = true;
    fStoreFailed = fStore.Failed();
    fWake.Signal();
}

// ---------------------------------------------------------------- indices and queries

status_t VolumeEngine::CreateIndex(const std::string& name, uint32 type)
{
    if (name.empty() || name.size() > 250 || name.find('\0') != std::string::npos)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> store(fStoreLock);
    if (fIndexed.count(name))
        return B_FILE_EXISTS;
    int64 id = fStore.AddAttribute(name, type);
    if (id < 0) {
        HandleStoreFailure();
        id = fStore.AddAttribute(name, type);
    }
    std::lock_guard<std::mutex> guard(fLock);
    fIndexed[name] = Indexed{id, false};
    // Every entry lacks the new index's values: read each again.
    fTree.MarkAllStale();
    fFillGeneration = fStore.FillGeneration();
    fFillRequested = true;
    fStoreFailed = fStore.Failed();
    UpdateWanted();
    fWake.Signal();
    return B_OK;
}

bool VolumeEngine::IsIndexed(const std::string& name)
{
    std::lock_guard<std::mutex> guard(fLock);
    return fIndexed.count(name) > 0;
}

void VolumeEngine::UpdateWanted()
{
    auto wanted = std::make_shared<WantedNames>();
    for (const auto& [name, indexed] : fIndexed)
        wanted->insert(name);
    fRuns.AddWanted(*wanted);
    fWanted = std::move(wanted);
}

bool VolumeEngine::Current() const
{
    if (!fReconciled || fFillRequested || fWatcher.Overflowed())
        return false;
    for (const auto& [name, indexed] : fIndexed) {
        if (!indexed.complete)
            return false;
    }
    return true;
}

bool VolumeEngine::Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done, bigtime_t timeout)
{
    bigtime_t end = timeout == B_INFINITE_TIMEOUT ? B_INFINITE_TIMEOUT : VolumeFiles::Now() + timeout;
    while (!done()) {
        if (fStop || ThisThreadKilled() || (end != B_INFINITE_TIMEOUT && VolumeFiles::Now() >= end))
            return false;
        fChanged.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

int64 VolumeEngine::AddChangeObserver(ChangeObserver observer)
{
    std::lock_guard<std::mutex> guard(fLock);
    int64 id = fNextObserver++;
    fObservers.emplace(id, std::move(observer));
    return id;
}

void VolumeEngine::RemoveChangeObserver(int64 id)
{
    std::lock_guard<std::mutex> guard(fLock);
    fObservers.erase(id);
}

bool VolumeEngine::WaitCurrent(bigtime_t timeout)
{
    std::unique_lock<std::mutex> lock(fLock);
    if (!Wait(lock, [this]() { return Current(); }, timeout))
        return false;
    uint64 target = ++fSyncRequested;
    fWake.Signal();
    return Wait(lock, [this, target]() { return fSyncDone >= target && Current(); }, timeout);
}

status_t VolumeEngine::Start(QueryRun* run)
{
    if (!run->predicate.IsValid())
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(fLock);
    // A fetch that asks for values wants them from the index: it waits for
    // an index still being filled rather than crawl. A live one (a window's
    // tree) crawls meanwhile: its first answers must not wait for the fill.
    bool wait = !run->fetchNames.empty() && !run->sink;
    bool indexed = !fStoreFailed;
    for (const std::string& name : run->predicate.Attributes()) {
        auto it = fIndexed.find(name);
        indexed = indexed && it != fIndexed.end() && (it->second.complete || wait);
    }
    fRuns.Begin(run, indexed);
    if (run->sink)
        UpdateWanted();
    return B_OK;
}

void VolumeEngine::ForgetEarly(QueryRun* run)
{
    std::unique_ptr<Early> early;
    {
        std::lock_guard<std::mutex> guard(fEarlyLock);
        if (fEarly && fEarly->run == run)
            early = std::move(fEarly);
    }
    early.reset();  // waits for its read, with no lock held
}

void VolumeEngine::Stop(QueryRun* run)
{
    ForgetEarly(run);
    std::lock_guard<std::mutex> guard(fLock);
    if (fRuns.End(run))
        UpdateWanted();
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
        return fRuns.CrawlNext(run, directory, name, node);
    return QueryRuns::NextAnswer(run, directory, name, node);
}

void VolumeEngine::StartEarly(QueryRun* first)
{
    const std::vector<std::string>& attrs = first->predicate.Attributes();
    // The common cases only: a query of one attribute, live (a window's
    // tree) or a fetch with values (a command's answer).
    if ((!first->sink && first->fetchNames.empty()) || attrs.size() != 1 || !first->predicate.IsValid() ||
        fStore.InMemory() || fStore.Failed())
        return;
    auto early = std::make_unique<Early>();
    for (const std::string& name : attrs) {
        auto it = fIndexed.find(name);
        if (it == fIndexed.end() || !it->second.complete)
            return;
        early->ids.push_back(it->second.id);
    }
    for (const std::string& name : first->fetchNames) {
        auto it = fIndexed.find(name);
        early->fetchIds.push_back(it != fIndexed.end() && it->second.complete ? it->second.id : -1);
    }
    early->run = first;
    early->read.predicate = first->predicate.Copy();
    early->read.fetchNames = first->fetchNames;
    early->read.sink = first->sink;
    early->read.filter = first->filter;
    // Counted before the read begins: a change committed meanwhile shows.
    early->writes = fStore.Writes();
    Early* e = early.get();
    early->work = std::make_unique<BackgroundWork>([e, root = fRoot, path = fIndexPath]() {
        IndexStore reader;
        if (!reader.OpenForReading(path, root.device, root.path))
            return;
        // Read beside the engine's start, whose threads walk the volume:
        // on this connection alone.
        reader.SetReadInParts(false);
        // One pass over the records: a small cache serves it as well, and
        // the memory of a large one stays with the window.
        reader.SetCacheSize(1 << 20);
        reader.Begin();
        // The entries bound the answers (counting them is cheap, unlike the
        // records).
        size_t most = std::max<size_t>(reader.CountEntries(), 1);
        QueryRuns::ReadAnswers(e->read, reader, e->ids, e->fetchIds, e->snapshot, most);
        reader.Commit();
        e->ok = !reader.Failed();
    });
    std::lock_guard<std::mutex> guard(fEarlyLock);
    fEarly = std::move(early);
}

bool VolumeEngine::TakeEarly(QueryRun* run, const std::vector<int64>& ids, const std::vector<int64>& fetchIds,
    QueryRuns::Snapshot& snapshot)
{
    std::unique_ptr<Early> early;
    {
        std::lock_guard<std::mutex> guard(fEarlyLock);
        if (!fEarly || fEarly->run != run)
            return false;
        early = std::move(fEarly);
    }
    early->work->Wait();
    // What was read is what the index holds now only if nothing was
    // written to it since (the start's reconcile found no change).
    if (!early->ok || early->writes != fStore.Writes() || fStore.Failed() || early->ids != ids ||
        early->fetchIds != fetchIds)
        return false;
    snapshot = std::move(early->snapshot);
    QueryRun& read = early->read;
    run->fetchIndexed = std::move(read.fetchIndexed);
    run->fetchRow = std::move(read.fetchRow);
    run->fetched = std::move(read.fetched);
    run->fetchText = std::move(read.fetchText);
    run->rowPerAnswer = read.rowPerAnswer;
    run->filtered = read.filtered;
    return true;
}

status_t VolumeEngine::TakeSnapshot(QueryRun* run)
{
    const std::vector<std::string>& attrs = run->predicate.Attributes();
    for (;;) {
        QueryRuns::Snapshot snapshot;
        size_t treeNodes = 0;
        {
            std::unique_lock<std::mutex> lock(fLock);
            if (!Wait(lock, [this]() { return Current(); }, B_INFINITE_TIMEOUT))
                return B_INTERRUPTED;
            // Apply what the watcher has queued up to now: with nothing
            // folded, nothing being applied and nothing waiting in the
            // kernel's queue, the index is current.
            if (fWatcher.Pending() || fEventsInFlight) {
                uint64 target = ++fSyncRequested;
                fWake.Signal();
                if (!Wait(lock, [this, target]() { return fSyncDone >= target && Current(); }, B_INFINITE_TIMEOUT))
                    return B_INTERRUPTED;
            }
            snapshot.answers.reserve(fRuns.AnswerHint());
            treeNodes = fTree.CountNodes();
        }
    std::lock_guard<std::mutex> store(fStoreLock);
        // The index may have started over since: then wait for it again.
        std::vector<int64> ids;
        bool complete = true;
        for (const std::string& name : attrs) {
            auto it = fIndexed.find(name);
            complete = complete && it != fIndexed.end() && it->second.complete;
            if (complete)
                ids.push_back(it->second.id);
        }
        if (!complete)
            continue;
        std::vector<int64> fetchIds;
        for (const std::string& name : run->fetchNames) {
            auto it = fIndexed.find(name);
            fetchIds.push_back(it != fIndexed.end() && it->second.complete ? it->second.id : -1);
        }
        // Every file with values is in the tree: its size bounds the answers.
        if (!TakeEarly(run, ids, fetchIds, snapshot))
            QueryRuns::ReadAnswers(*run, fStore, ids, fetchIds, snapshot, std::max<size_t>(treeNodes, 1));
        // The index broke while being read: answer by crawling instead.
        bool failed = fStore.Failed();
        if (failed)
            HandleStoreFailure();
        std::lock_guard<std::mutex> guard(fLock);
        fStoreFailed = fStore.Failed();
        if (failed)
            fRuns.CrawlInstead(run);
        else
            fRuns.PublishSnapshot(run, snapshot);
        return B_OK;
    }
}

}  // namespace platform
