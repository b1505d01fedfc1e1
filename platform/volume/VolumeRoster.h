// BVolumeRoster: finds volumes; here only the boot volume.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class BVolume;

namespace platform {
class VolumeEngine;
}

class BVolumeRoster {
public:
    BVolumeRoster();
    virtual ~BVolumeRoster();

    status_t GetBootVolume(BVolume* volume);

    // Stops the boot volume's indexer if this process runs one (a program
    // that only read, and is done): its index stays on disk for the next
    // run, and the next query starts a new indexer. Queries still open must
    // not be read any more. `processEnds`: the process ends soon, so the
    // indexer's memory is left for the system to take back (its index file
    // is closed all the same).
    static void StopBootIndexer(bool processEnds = false);
    // Whether an indexer this process starts keeps watching the folders
    // after its start's crawl (the default). A program that reads once and
    // ends need not: its answers are as of that crawl, and it is spared a
    // watch of every folder.
    static void SetBootIndexerWatching(bool watch);
};

// An entry the boot volume's index placed: new, moved, or its ctime changed
// (its values may differ).
struct placed_entry {
    ino_t node;
    ino_t directory;
    std::string name;
};

// The boot volume's indexer running in this process, for a cache of values
// that follows every change the index takes without a live query (which
// tells only of files entering or leaving its set). Holding one keeps that
// indexer alive; a Mark() does not, and tells a later one from it.
class BBootIndex {
public:
    // The running indexer, started if none runs; none when the boot volume
    // cannot be found or indexed.
    BBootIndex();
    ~BBootIndex();

    bool IsValid() const;
    dev_t Device() const;

    using Mark = std::weak_ptr<const void>;
    Mark Identity() const;
    // Whether `mark` was taken from this same indexer (not one that ran
    // before it and stopped).
    bool Is(const Mark& mark) const;

    // Waits until the start's crawl ran and the changes queued now are in
    // the index, as a query's fetch would. False on timeout.
    bool WaitCurrent(bigtime_t timeout);

    // Told by the indexer's thread, with its state lock held (so it must
    // not call back into the indexer), of the entries it placed and of the
    // nodes gone, once the index has them.
    using ChangeObserver =
        std::function<void(const std::vector<placed_entry>& placed, const std::vector<ino_t>& removed)>;
    int64 AddChangeObserver(ChangeObserver observer);
    void RemoveChangeObserver(int64 id);

private:
    std::shared_ptr<platform::VolumeEngine> fEngine;
};
