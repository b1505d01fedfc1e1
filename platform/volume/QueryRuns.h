// The query runs of the volume engine: producing a fetch's answers (from a
// snapshot of the index, or by crawling while they are read), and keeping
// every live query's picture of which files match, so that a change is
// reported once (B_ENTRY_CREATED, B_ENTRY_REMOVED) and only where the values
// the predicate reads differ.
//
// - A file a fetch yields is never reported as created too; a snapshot
//   query reports every change after its snapshot.
// - A crawling query reports at once the changes of files it has yielded; a
//   file that changed before the crawl yielded it is looked at again
//   (rechecked) when the crawl ends, and reported then if it matches and was
//   not yielded.
// - Values are read outside the engine's lock, and a crawl reads the files it
//   meets itself: where a crawl recorded a file after the engine had read it,
//   or the values read miss an attribute of a query started meanwhile, the
//   file is rechecked rather than judged on those values.
//
// Locking: the engine's state lock (given at construction) guards the live
// runs, their held files, the rechecks and the outbox. Functions say whether
// they take it, expect it held, or need none.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "platform/volume/IndexStore.h"
#include "platform/volume/QueryRun.h"
#include "platform/volume/VolumeFiles.h"
#include "platform/volume/VolumeTree.h"

namespace platform {

class EventWake;

// A file's values of the attributes the engine wants, by name.
using AttrValues = std::unordered_map<std::string, std::string>;
// The attributes the engine reads: the indexed ones and those of live queries.
using WantedNames = std::unordered_set<std::string>;

class QueryRuns {
public:
    QueryRuns(std::mutex& lock, const VolumeTree& tree, EventWake& wake, const std::atomic<bool>& stop)
        : fLock(lock), fTree(tree), fWake(wake), fStop(stop)
    {
    }

    void SetRoot(const VolumeRoot& root) { fRoot = root; }

    // Tests of the races between a crawl and the engine's thread: a crawling
    // live query calls `pause` (no lock held) between reading the values of a
    // file that matches and recording it. Empty: none.
    static void SetCrawlPauseForTesting(std::function<void(const std::string& path)> pause);

    // --- fetching (the lock held)

    // Starts a run: from the index (a snapshot at the first step) or by
    // crawling. A run with a sink becomes live.
    void Begin(QueryRun* run, bool fromIndex);
    // The run ends; nothing of it is kept. True when it was live.
    bool End(QueryRun* run);
    // A snapshot that could not be read: the run crawls instead.
    void CrawlInstead(QueryRun* run);
    void AddWanted(WantedNames& wanted) const;
    // A live query is crawling: it reads the files itself.
    bool Crawling() const;

    // --- answers (no lock held: taken where needed)

    // The next answer of a snapshot run that was taken.
    static status_t NextAnswer(QueryRun* run, ino_t& directory, std::string& name, ino_t& node);
    // The next answer of a crawling run; reads the files it meets.
    status_t CrawlNext(QueryRun* run, ino_t& directory, std::string& name, ino_t& node);
    // Reads the crawl's next folders that have answers (see
    // QueryRun::crawled), and starts reading the ones after; false when no
    // folder is left.
    bool ReadCrawlFolder(QueryRun* run);
    // The next few folders of the crawl, and their reading (no lock, on any
    // thread: it touches only the batch).
    static std::unique_ptr<QueryRun::CrawlBatch> TakeFolders(QueryRun* run);
    void ReadBatch(const QueryRun& run, QueryRun::CrawlBatch& batch) const;

    // A snapshot as read from the index.
    struct Snapshot {
        std::vector<QueryRun::Answer> answers;
        std::unordered_map<ino_t, QueryRun::Held> held;
        // Several attributes: the matching nodes (and their digests), placed
        // from the tree when the snapshot is published.
        std::vector<std::pair<ino_t, uint64>> unplaced;
    };
    // Reads the run's answers from the index with the values of its fetched
    // attributes; `predicate`: the ids of the predicate's attributes,
    // `fetch`: those of the fetched ones, -1 where the index lacks one (the
    // caller reads it from the files). With the index's lock held, not the
    // engine's. A predicate of one attribute and the fetched values are read
    // in one pass. `most`: at least as many as there are records (0: the
    // index counts them).
    static void ReadAnswers(QueryRun& run, IndexStore& store, const std::vector<int64>& predicate,
        const std::vector<int64>& fetch, Snapshot& snapshot, size_t most = 0);
    // The lock held: the run answers from the snapshot from now on.
    void PublishSnapshot(QueryRun* run, Snapshot& snapshot);
    // The largest snapshot so far, to size the next one (the lock held).
    size_t AnswerHint() const { return fAnswerHint; }

    // --- changes (the lock held)

    // Marks values about to be read outside the lock; the ticket goes with
    // them to Changed or Rechecked.
    uint64 BeginRead() { return ++fReadTicket; }
    // The node was placed (new, moved, or its ctime changed) and these are
    // its values. `read`: the names that were read when some live query
    // started since (null: every live query's attributes were read).
    void Changed(ino_t node, const VolumeTree::Node& info, const AttrValues& values, uint64 ticket,
        const WantedNames* read);
    // The node is gone.
    void Removed(ino_t node);
    // A walk of the whole volume has ended: every file there is is in the
    // tree now. A crawling query may hold files the engine never met (gone
    // before the walk came to their folder, so that no change told of them):
    // each is looked at again, as is any such file the crawl yields later.
    void Walked();

    // A file to look at again for one run.
    struct Recheck {
        QueryRun* run;
        uint64 serial;
        ino_t node;
        bool present;  // still in the tree
        VolumeTree::Node info;
        std::string path;
    };
    bool HasRechecks() const { return !fRecheck.empty(); }
    // The files to look at again, with their places (runs that ended are
    // left out).
    std::vector<Recheck> TakeRechecks();
    void Rechecked(const Recheck& recheck, const AttrValues& values, uint64 ticket, const WantedNames* read);

    // --- reports (no lock held)

    // Hands the queued reports to the targets, outside the lock.
    void Deliver();

private:
    // ReadAnswers' parts for a predicate of several attributes: the answers,
    // then the fetched values of every node they name.
    static void ReadSnapshot(const QueryRun& run, IndexStore& store, const std::vector<int64>& attributes,
        Snapshot& snapshot);
    static void ReadFetched(QueryRun& run, IndexStore& store, const std::vector<int64>& attributes,
        const Snapshot& snapshot);
    // Attribute id -> place among the run's fetched attributes (-1: not
    // fetched); sets run.fetchIndexed.
    static std::vector<int32> FetchColumns(QueryRun& run, const std::vector<int64>& attributes);
    // ReadAnswers for a run with fetched values, one attribute: the records
    // are judged (by the predicate, the filter when there is one) on
    // several threads.
    static void ReadWithValues(QueryRun& run, IndexStore& store, int64 attribute, const std::vector<int32>& column,
        Snapshot& snapshot);
    // The record's fetched values into run.fetched from `base` on.
    static void KeepFetched(QueryRun& run, const std::vector<int32>& column, const IndexStore::Record& record,
        size_t base);
    struct Outgoing {
        std::shared_ptr<UpdateSink> sink;
        QueryUpdate update;
    };
    struct Pending {
        QueryRun* run;
        uint64 serial;
        ino_t node;
    };

    bool IsLive(QueryRun* run, uint64 serial) const;
    void Evaluate(QueryRun* run, ino_t node, const VolumeTree::Node& info, const AttrValues& values, uint64 ticket,
        const WantedNames* read);
    void Emit(QueryRun* run, int32 opcode, ino_t node, ino_t dir, const std::string& name);
    static uint64 Digest(const std::vector<const std::string*>& values);

    std::mutex& fLock;
    const VolumeTree& fTree;
    EventWake& fWake;
    const std::atomic<bool>& fStop;
    VolumeRoot fRoot;

    std::vector<QueryRun*> fLive;
    std::vector<Pending> fRecheck;
    std::vector<Outgoing> fOutbox;
    uint64 fSerial = 0;      // the last run begun
    uint64 fReadTicket = 0;  // the last values read outside the lock
    bool fWalked = false;    // a walk of the whole volume has ended
    size_t fAnswerHint = 0;
};

}  // namespace platform
