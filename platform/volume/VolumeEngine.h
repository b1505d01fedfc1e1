// The boot volume's index and query engine: the tree under $HOME on its file
// system (mount points not crossed, symbolic links not followed, the index's
// own folder left out).
//
// - A reconciling crawl at start (readdir + statx; attributes re-read only
//   for new entries and where ctime changed) brings the index up to date;
//   what it finds different is reported to live queries like any change.
// - One watcher thread keeps it current through inotify on every directory.
//   Events of one entry are folded for a few milliseconds into one
//   evaluation, and values are compared before anything is reported.
// - Queries whose attributes are all indexed answer from the index, once it
//   is known current (after the start's crawl, with the events that were
//   queued at that moment applied): the answers are then trusted and not
//   re-checked. Other queries answer from a crawl done while they are read.
// - Live queries: a file a fetch yields is never reported as created too;
//   a snapshot query reports every change after its snapshot. A crawling
//   query reports at once the changes of files it has yielded; a file that
//   changed before the crawl yielded it is looked at again when the crawl
//   ends and reported then if it matches and was not yielded.
//
// The parts, each with its own file: VolumeTree (the in-memory mirror of the
// directory tree), VolumeWatcher (inotify and the folding of events),
// VolumeCrawl (the reconciling crawl), QueryRuns (fetches and live queries'
// reports), and IndexStore (the SQLite file). This class owns the thread and
// the locks and ties the parts together; what happens when another program
// changes a person file reads top to bottom in VolumeEngine.cpp.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/EventWake.h"
#include "platform/support/SupportDefs.h"
#include "platform/volume/IndexStore.h"
#include "platform/volume/QueryRun.h"
#include "platform/volume/QueryRuns.h"
#include "platform/volume/VolumeCrawl.h"
#include "platform/volume/VolumeFiles.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/VolumeTree.h"
#include "platform/volume/VolumeWatcher.h"

namespace platform {

class VolumeEngine {
public:
    // The engine of the boot volume, started on first use. `first`: the
    // query the caller starts next (its predicate and fetched attributes
    // set), whose snapshot may then be read while the engine starts.
    static std::shared_ptr<VolumeEngine> Boot(QueryRun* first = nullptr);
    // Stops the boot volume's engine (its index is kept on disk); the next
    // Boot() starts a new one. `leaveMemory`: its index file is closed but
    // the rest is never freed (the process is about to end).
    static void ShutdownBoot(bool leaveMemory = false);
    // At most this many inotify watches (tests of the watch limit; 0: only the
    // kernel's limit), and the period of the reconciles that cover the rest
    // (µs; 0: the default).
    // The start's crawl walks the whole volume ahead (true, the default) or
    // only until the index is loaded (false).
    static void PrewalkEverythingForTesting(bool all);
    static void SetWatchLimitForTesting(int limit, bigtime_t period);
    // Whether the engines started from now on watch folders (the default);
    // without, queries answer as of the start's crawl.
    static void SetWatching(bool watch);

    // Tests of the overflow path: while dropping, the watcher throws away what
    // inotify reports, as the kernel does past its queue's end; an injected
    // overflow then makes it reconcile.
    static void DropEventsForTesting(bool drop);
    void InjectOverflowForTesting();

    // Tests of the races between the engine's thread and crawling queries:
    // `crawl` is called by a crawling live query between reading a matching
    // file's values and recording it; `applied` by the engine's thread
    // between reading the values of changed files and writing them to the
    // index. Neither with a lock held; empty: none.
    static void SetPausesForTesting(std::function<void(const std::string& path)> crawl,
        std::function<void()> applied);

    // Where the boot volume is and where its index lives, without starting
    // an engine (root.excluded is left unset).
    static bool LocateBoot(VolumeRoot& root, std::string& indexPath);
    // This process has started the boot volume's engine.
    static bool BootRunning();

    // The device of the boot volume, without starting an engine.
    static bool BootDevice(dev_t& device);

    ~VolumeEngine();

    dev_t Device() const { return fRoot.device; }
    const std::string& Root() const { return fRoot.path; }
    const std::string& IndexPath() const { return fIndexPath; }

    status_t CreateIndex(const std::string& name, uint32 type);
    bool IsIndexed(const std::string& name);

    // Starts a fetch; a run with a sink is live until Stop.
    status_t Start(QueryRun* run);
    // The next answer; B_ENTRY_NOT_FOUND at the end, B_INTERRUPTED when the
    // calling thread was killed while waiting.
    status_t Next(QueryRun* run, ino_t& directory, std::string& name, ino_t& node);
    // A run that goes before it was started: the snapshot read for it
    // early (whose filter may be the caller's) is waited for and dropped.
    void ForgetEarly(QueryRun* run);
    void Stop(QueryRun* run);

    // Told by the engine's thread, with its state lock held (so it must not
    // call back into the engine), of the entries it placed (new, moved, or
    // their ctime changed: their values may differ) and of those gone, once
    // the index has them. Lets a cache of values follow every change without
    // a live query, which reports only files entering or leaving its set.
    using PlacedFile = placed_entry;
    using ChangeObserver =
        std::function<void(const std::vector<PlacedFile>& placed, const std::vector<ino_t>& removed)>;
    int64 AddChangeObserver(ChangeObserver observer);
    void RemoveChangeObserver(int64 id);

    // Waits until the start's crawl and every pending index fill ran and the
    // events queued now are applied. False on timeout. For tests and
    // benchmarks; queries wait by themselves.
    bool WaitCurrent(bigtime_t timeout);

private:
    struct Indexed {
        int64 id;
        bool complete;
    };

    VolumeEngine();
    bool Init();

    // The engine's thread and the flow of a change (VolumeEngine.cpp).
    void ThreadMain();
    void ProcessDirty(std::unique_lock<std::mutex>& lock, bool all);
    void ApplyChanges(std::unique_lock<std::mutex>& lock, VolumeTree::Changes& changes, bool events);
    void Recheck(std::unique_lock<std::mutex>& lock);
    // Without fLock: the start's crawl walks ahead, then locks. `fill`: the
    // indices not complete yet are complete once it has walked everything
    // (it reads every stale entry).
    void Reconcile(bool fill);

    // With fStoreLock held and fLock not: the index file went bad.
    void HandleStoreFailure();
    status_t TakeSnapshot(QueryRun* run);
    // A live query's snapshot, read from a kept index on a connection of its
    // own while Init loads the rest (fStoreLock held to start it), and taken
    // by TakeSnapshot (fStoreLock held) when nothing in the index changed
    // since: at 100,000 persons the read is a fifth of a window's start.
    void StartEarly(QueryRun* run);
    bool TakeEarly(QueryRun* run, const std::vector<int64>& ids, const std::vector<int64>& fetchIds,
        QueryRuns::Snapshot& snapshot);
    struct Early {
        QueryRun* run = nullptr;
        QueryRun read;  // the fetched values' tables as the read leaves them
        QueryRuns::Snapshot snapshot;
        std::vector<int64> ids;
        std::vector<int64> fetchIds;
        uint64 writes = 0;  // fStore.Writes() before the read began
        bool ok = false;
        std::unique_ptr<BackgroundWork> work;  // last: waited for before the rest goes
    };

    // With fLock held.
    void UpdateWanted();
    bool Current() const;
    bool Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done, bigtime_t timeout);

    // fLock, the state lock: the tree, the watcher, the query runs, the
    // index's attributes and the flags below. Never held while SQLite or
    // attribute reads run.
    std::mutex fLock;
    // fStoreLock: the index (fStore). Taken before fLock, never while holding
    // it. fIndexed is changed with both held (Init alone fills it before the
    // thread looks), so either suffices to read it.
    std::mutex fStoreLock;
    std::condition_variable fChanged;
    std::thread fThread;
    EventWake fWake;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fLoaded{false};  // Init has put what the index remembers into the tree
    bool fPrewalk = false;              // the first crawl walks while Init loads

    VolumeRoot fRoot;
    std::string fIndexPath;

    IndexStore fStore;
    std::map<std::string, Indexed> fIndexed;
    bool fStoreFailed = false;  // fStore.Failed() as last seen with both locks
    int64 fFillGeneration = 0;  // fStore.FillGeneration() as last seen with both locks
    // What the engine reads: the indexed attributes and those of the live
    // queries. Replaced, not changed, so that a reading outside the lock
    // keeps the set it started with.
    std::shared_ptr<const WantedNames> fWanted;

    VolumeTree fTree;
    VolumeWatcher fWatcher;
    VolumeCrawl fCrawl{fTree, fWatcher, fStop};
    QueryRuns fRuns{fLock, fTree, fWake, fStop};

    std::map<int64, ChangeObserver> fObservers;  // with fLock
    int64 fNextObserver = 1;

    std::mutex fEarlyLock;
    std::unique_ptr<Early> fEarly;  // with fEarlyLock

    bool fReconciled = false;
    bool fFillRequested = false;
    bool fEventsInFlight = false;  // events taken from the fold are being applied
    uint64 fSyncRequested = 0;
    uint64 fSyncDone = 0;
};

}  // namespace platform
