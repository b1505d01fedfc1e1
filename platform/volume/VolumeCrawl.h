// The reconciling crawl: readdir + statx over the whole volume (mount points
// not crossed, symbolic links not followed, the index's folder left out),
// compared with the tree. An entry that is new, moved, or whose ctime
// changed is placed again (and so read again by the engine); what the walk
// did not meet is removed. Every folder is watched before it is read, so
// that a change after the read is reported.
//
// At start, while the engine loads what the index remembers, the crawl may
// walk ahead without any lock (WalkAhead); Reconcile then goes over what it
// read first.
//
// Not locked itself: Reconcile and ScanNewDirectory run with the engine's
// state lock held; Reconcile lets go of it while it reads a folder.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "platform/volume/VolumeFiles.h"
#include "platform/volume/VolumeTree.h"

namespace platform {

class VolumeWatcher;

class VolumeCrawl {
public:
    // Takes the changes of one chunk, with the lock held; may let go of it
    // meanwhile but returns with it held.
    using Apply = std::function<void(std::unique_lock<std::mutex>& lock, VolumeTree::Changes& changes)>;
    // Called without the lock after each chunk (the live queries' reports).
    using Deliver = std::function<void()>;

    VolumeCrawl(VolumeTree& tree, VolumeWatcher& watcher, const std::atomic<bool>& stop)
        : fTree(tree), fWatcher(watcher), fStop(stop)
    {
    }

    // The walk ahead reads the whole volume (true, the default), or stops
    // once the engine has loaded the index (false), so that the rest is
    // walked under the lock.
    static void PrewalkEverythingForTesting(bool all);

    void SetRoot(const VolumeRoot& root) { fRoot = root; }

    // A directory entry as the crawl sees it.
    struct Seen {
        std::string name;
        ino_t node;
        int64 ctime;
        bool isDir;
    };
    // A folder read ahead: its watch (or why there is none) and its entries.
    struct Walked {
        ino_t node;
        std::string path;
        int watch;
        int watchError;
        std::vector<Seen> entries;
    };
    // What a walk ahead leaves for Reconcile: the folders read, in the order
    // they were read, and those found but not read yet.
    struct Ahead {
        std::vector<Walked> walked;
        std::vector<std::pair<ino_t, std::string>> stack;
    };

    // Without the lock: reads folders with several threads (until `loaded`
    // is set, when tests ask for that).
    Ahead WalkAhead(const std::atomic<bool>& loaded);
    // Nothing walked ahead: the walk starts at the root.
    Ahead FromRoot() const;

    // With the lock held: walks the volume, placing what changed (everything
    // when `force`) and removing what is gone; hands each chunk's changes to
    // `apply`. Returns with the lock held; false when the engine stopped
    // meanwhile (the walk is then incomplete).
    bool Reconcile(std::unique_lock<std::mutex>& lock, Ahead ahead, bool force, const Apply& apply,
        const Deliver& deliver);

    // With the lock held: a folder that appeared is watched first, then read
    // with everything below it, so that entries made right after it are not
    // missed.
    void ScanNewDirectory(ino_t node, VolumeTree::Changes& changes);

private:
    using DirStack = std::vector<std::pair<ino_t, std::string>>;

    bool ReadEntries(DIR* d, std::vector<Seen>& seen, size_t most) const;
    // Every entry of the folder, its stats spread over threads when many.
    void ReadWholeFolder(DIR* d, std::vector<Seen>& seen) const;
    // False when the entry is gone, a symbolic link or on another device.
    bool StatEntry(int fd, const char* name, Seen& seen) const;
    void ReconcileEntries(ino_t dirNode, const std::string& path, std::vector<Seen>& seen, uint32 generation,
        bool force, VolumeTree::Changes& changes, DirStack* descend);

    VolumeTree& fTree;
    VolumeWatcher& fWatcher;
    const std::atomic<bool>& fStop;
    VolumeRoot fRoot;
};

}  // namespace platform
