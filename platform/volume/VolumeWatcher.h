// The volume's inotify watcher: a watch on every folder of the volume, and
// the events they raise folded per entry (folder node, leaf name) until the
// entry has been quiet for kFoldQuiet, or kFoldMax after its first event.
// What a due entry now is on disk is for the engine to find out.
//
// Folders beyond the watch limit are covered by periodic reconciles; an
// inotify overflow is remembered until the engine has reconciled.
//
// Not locked itself: the engine calls it with its state lock held. TryWatch
// alone needs no lock (the walk ahead at start calls it before the engine's
// state exists).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "platform/volume/VolumeTree.h"

namespace platform {

class VolumeWatcher {
public:
    // A folder node and a leaf name in it.
    using Entry = std::pair<ino_t, std::string>;

    static constexpr bigtime_t kFoldQuiet = 2000;  // µs without events before an entry is due
    static constexpr bigtime_t kFoldMax = 30000;   // µs at most between an entry's first event and its being due

    VolumeWatcher() = default;
    ~VolumeWatcher();
    VolumeWatcher(const VolumeWatcher&) = delete;
    VolumeWatcher& operator=(const VolumeWatcher&) = delete;

    // At most this many watches (0: only the kernel's limit), and the period
    // of the reconciles that cover the rest (µs; 0: the default).
    static void SetLimitForTesting(int limit, bigtime_t period);
    // While dropping, what inotify reports is thrown away, as the kernel does
    // past its queue's end.
    static void DropEventsForTesting(bool drop);
    // Whether the watchers opened from now on watch folders at all (the
    // default). Without, the index is current as of the last crawl only: for
    // a program that answers once and ends.
    static void SetWatching(bool watch);
    static bool Watching();

    bool Open();
    // The descriptor to poll for events.
    int Fd() const { return fInotify; }

    // --- watches

    // A watch on the folder at `path`, unless `watches` already reach the
    // limit set for tests; -1 and the reason otherwise.
    int TryWatch(const std::string& path, size_t watches, int& error) const;
    // Watches the folder unless it is already; false when it cannot be.
    bool Watch(ino_t dir, const std::string& path);
    // Records the outcome of TryWatch for the folder.
    bool Record(ino_t dir, int wd, int error);
    bool IsWatched(ino_t dir) const { return fWatchOf.count(dir) > 0; }
    // Asks the kernel for a known folder's watch again. The recorded
    // descriptor back means the watch is this folder's; another means the
    // folder is new to the kernel (a node number given again to a folder made
    // at once, whose old watch's end may not be read yet), so nothing in it
    // was watched. True when the folder must be read.
    bool WatchAfresh(ino_t dir, const std::string& path);
    // The folder is gone: its watch too.
    void Unwatch(ino_t dir);
    // The folders among changes.removed[from...] lose their watches.
    void UnwatchRemoved(const VolumeTree::Changes& changes, size_t from);

    // --- events

    // Reads what the kernel has queued and folds it in.
    void ReadEvents(const VolumeTree& tree);
    // Something is folded or waiting in the kernel's queue.
    bool Pending() const;
    // The entries due now (all of them when `all`), taken out of the fold.
    std::vector<Entry> TakeDue(bool all);
    // Forgets what is folded (a reconcile will look at everything).
    void DropFolded() { fDirty.clear(); }
    // µs until the next entry is due or the next periodic reconcile; -1: none.
    bigtime_t Timeout(bigtime_t now) const;

    bool Overflowed() const { return fOverflow; }
    void SetOverflow() { fOverflow = true; }
    void ClearOverflow() { fOverflow = false; }

    // Watches are missing (the limit was reached) and a periodic reconcile is
    // due.
    bool PeriodicDue(bigtime_t now) const { return fLimitHit && now >= fNextPeriodic; }
    // Some folder has no watch: changes there are seen only by a reconcile.
    bool LimitHit() const { return fLimitHit; }
    void SchedulePeriodic(bigtime_t now);

private:
    struct Dirty {
        bigtime_t first;
        bigtime_t last;
    };

    int fInotify = -1;
    bool fWatching = true;
    std::unordered_map<int, ino_t> fWatches;  // watch descriptor -> folder
    std::unordered_map<ino_t, int> fWatchOf;  // folder -> watch descriptor
    std::map<Entry, Dirty> fDirty;
    bool fOverflow = false;
    bool fLimitHit = false;
    bigtime_t fNextPeriodic = 0;
};

}  // namespace platform
