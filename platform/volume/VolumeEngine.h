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
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "platform/volume/IndexStore.h"
#include "platform/volume/QueryRun.h"

namespace platform {

class VolumeEngine {
public:
    // The engine of the boot volume, started on first use.
    static std::shared_ptr<VolumeEngine> Boot();
    // Stops the boot volume's engine (its index is kept on disk); the next
    // Boot() starts a new one. For tests and benchmarks.
    static void ShutdownBoot();
    // At most this many inotify watches (tests of the watch limit; 0: only the
    // kernel's limit), and the period of the reconciles that cover the rest
    // (µs; 0: the default).
    // The start's crawl walks the whole volume ahead, as when loading the
    // index takes longer than the walk.
    static void PrewalkEverythingForTesting(bool all);
    static void SetWatchLimitForTesting(int limit, bigtime_t period);

    // Tests of the overflow path: while dropping, the watcher throws away what
    // inotify reports, as the kernel does past its queue's end; an injected
    // overflow then makes it reconcile.
    static void DropEventsForTesting(bool drop);
    void InjectOverflowForTesting();

    // The device of the boot volume, without starting an engine.
    static bool BootDevice(dev_t& device);

    ~VolumeEngine();

    dev_t Device() const { return fDevice; }
    const std::string& Root() const { return fRootPath; }
    const std::string& IndexPath() const { return fIndexPath; }

    status_t CreateIndex(const std::string& name, uint32 type);
    bool IsIndexed(const std::string& name);

    // Starts a fetch; a run with a sink is live until Stop.
    status_t Start(QueryRun* run);
    // The next answer; B_ENTRY_NOT_FOUND at the end, B_INTERRUPTED when the
    // calling thread was killed while waiting.
    status_t Next(QueryRun* run, ino_t& directory, std::string& name, ino_t& node);
    void Stop(QueryRun* run);

    // Waits until the start's crawl and every pending index fill ran and the
    // events queued now are applied. False on timeout. For tests and
    // benchmarks; queries wait by themselves.
    bool WaitCurrent(bigtime_t timeout);

private:
    struct NodeInfo {
        ino_t directory;
        std::string name;
        int64 ctime;
        bool isDir;
        uint32 generation;
    };
    struct DirInfo {
        std::string path;  // empty until the directory was seen on disk
        int watch = -1;
        uint32 generation = 0;
        std::unordered_map<std::string, ino_t> children;
    };
    struct Indexed {
        int64 id;
        bool complete;
    };
    struct Batch {
        std::vector<ino_t> changed;
        std::vector<std::pair<ino_t, NodeInfo>> removed;
    };
    struct Dirty {
        bigtime_t first;
        bigtime_t last;
    };
    struct Outgoing {
        std::shared_ptr<UpdateSink> sink;
        QueryUpdate update;
    };
    // A directory entry as the crawl sees it.
    struct Seen {
        std::string name;
        ino_t node;
        int64 ctime;
        bool isDir;
    };
    // A directory read by the first crawl while the remembered entries were
    // still loading: its watch (or why there is none) and its entries.
    struct Walked {
        ino_t node;
        std::string path;
        int watch;
        int watchError;
        std::vector<Seen> entries;
    };
    using DirStack = std::vector<std::pair<ino_t, std::string>>;

    VolumeEngine();
    bool Init();
    void ThreadMain();
    void ReadEvents();
    void ProcessDirty(bool all);
    void Reconcile(bool force);
    // Without the lock: walks ahead until the remembered entries are loaded.
    void Prewalk(DirStack& stack, std::vector<Walked>& walked);
    bool ReadEntries(DIR* d, std::vector<Seen>& seen, size_t most);
    void Deliver();

    // Everything below runs with fLock held.
    std::string PathOf(ino_t node);
    bool AddWatch(ino_t dirNode, DirInfo& dir);
    bool RecordWatch(ino_t dirNode, DirInfo& dir, int wd, int error);
    void ReconcileEntries(ino_t dirNode, const std::string& path, std::vector<Seen>& seen, uint32 generation,
        bool force, Batch& batch, DirStack* descend);
    void PlaceNode(ino_t node, ino_t dir, const std::string& name, int64 ctime, bool isDir, Batch& batch);
    void RemoveNode(ino_t node, Batch& batch);
    void ScanNewDirectory(ino_t node, Batch& batch);
    void ApplyBatch(Batch& batch);
    void ReadValues(ino_t node, std::unordered_map<std::string, std::string>& values);
    void Recheck();
    void Evaluate(QueryRun* run, ino_t node, const NodeInfo& info,
        const std::unordered_map<std::string, std::string>& values);
    void Emit(QueryRun* run, int32 opcode, ino_t node, ino_t dir, const std::string& name);
    void UpdateWanted();
    void HandleStoreFailure();
    bool Current() const;
    bool Wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done, bigtime_t timeout);
    status_t TakeSnapshot(QueryRun* run);
    status_t CrawlNext(QueryRun* run, ino_t& directory, std::string& name, ino_t& node);

    static uint64 Digest(const std::vector<const std::string*>& values);

    std::mutex fLock;
    std::condition_variable fChanged;
    std::thread fThread;
    int fInotify = -1;
    int fWake = -1;
    std::atomic<bool> fStop{false};
    bool fPrewalk = false;  // the first crawl walks while Init loads

    dev_t fDevice = 0;
    ino_t fRootNode = 0;
    ino_t fExcludedNode = 0;
    std::string fRootPath;
    std::string fIndexPath;

    IndexStore fStore;
    std::map<std::string, Indexed> fIndexed;
    std::unordered_set<std::string> fWanted;
    std::unordered_map<ino_t, NodeInfo> fNodes;
    std::unordered_map<ino_t, DirInfo> fDirs;
    std::unordered_map<int, ino_t> fWatches;
    std::map<std::pair<ino_t, std::string>, Dirty> fDirty;
    std::vector<QueryRun*> fLive;
    std::vector<Outgoing> fOutbox;
    std::vector<std::pair<QueryRun*, ino_t>> fRecheck;

    uint32 fGeneration = 0;
    size_t fAnswerHint = 0;  // the largest snapshot so far, to size the next
    bool fReconciled = false;
    bool fOverflow = false;
    bool fFillRequested = false;
    bool fWatchLimitHit = false;
    bigtime_t fNextPeriodic = 0;
    uint64 fSyncRequested = 0;
    uint64 fSyncDone = 0;
};

}  // namespace platform
