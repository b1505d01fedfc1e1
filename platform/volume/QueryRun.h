// The state of one fetched query inside the volume engine: how its answers
// are produced and, when it is live, which files it currently reports as
// matching.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/support/SupportDefs.h"
#include "platform/support/WorkerPool.h"
#include "platform/volume/Predicate.h"
#include "platform/volume/QueryDefs.h"

namespace platform {

struct QueryUpdate {
    int32 opcode = 0;  // B_ENTRY_CREATED (1) or B_ENTRY_REMOVED (2)
    dev_t device = 0;
    ino_t directory = 0;
    ino_t node = 0;
    std::string name;
};

using UpdateSink = std::function<void(const QueryUpdate&)>;

class QueryRun {
public:
    QueryRun() = default;
    ~QueryRun();
    QueryRun(const QueryRun&) = delete;
    QueryRun& operator=(const QueryRun&) = delete;

    // Answers from the index: a snapshot taken at the first step, once the
    // index is known current. Answers from a crawl: produced while walking.
    enum Mode { kSnapshot, kCrawl };

    Predicate predicate;
    std::shared_ptr<UpdateSink> sink;  // set: the query is live
    uint64 serial = 0;                 // live: told apart from a later run at the same address
    Mode mode = kCrawl;
    bool started = false;  // the snapshot was taken or the crawl began
    bool finished = false;

    // Live: the files this query has yielded or reported as matching, with
    // what the report said (place and a digest of the values it read).
    struct Held {
        ino_t directory;
        std::string name;
        uint64 digest;
        // A crawl's own reading: the engine's read ticket at the time it was
        // recorded (0 for any other).
        uint64 recorded = 0;
    };
    std::unordered_map<ino_t, Held> held;
    // Crawl: files that changed before the crawl yielded them; looked at
    // again when the crawl ends, so that the fetch, not the updates, brings
    // what the crawl will still meet.
    std::unordered_set<ino_t> deferred;

    struct Answer {
        ino_t directory;
        std::string name;
        ino_t node;
    };
    std::vector<Answer> answers;
    size_t nextAnswer = 0;

    // Values handed out with the answers (BQuery::AddFetchedAttribute): the
    // names asked for, and those the index held when the snapshot was taken
    // (the others are the caller's to read from the files).
    std::vector<std::string> fetchNames;
    // Which of them come with the answers (the index holds them, or the
    // crawl read them).
    std::vector<bool> fetchIndexed;
    // Not live: answers read from the index that this refuses are left out.
    fetch_filter filter;
    // Every answer of the snapshot was read from the index and kept by it.
    bool filtered = false;
    struct Fetched {
        uint32 offset;  // in fetchText; kAbsent: the file has no such attribute
        uint32 length;
        uint32 stored;  // the value's size in the file
    };
    static constexpr uint32 kAbsent = UINT32_MAX;
    // Row of fetched values of each answer's node: fetchNames.size() entries
    // from fetchRow[node] * fetchNames.size() in `fetched`.
    std::unordered_map<ino_t, uint32> fetchRow;
    std::vector<Fetched> fetched;
    std::string fetchText;
    // Set where a snapshot's k-th answer has row k (fetchRow stays empty:
    // at 100,000 answers, making and asking it cost 20 ms).
    bool rowPerAnswer = false;

    // The crawl: directories still to read, and those being handed out.
    struct PendingDir {
        std::string path;
        ino_t node;
    };
    std::vector<PendingDir> pending;
    std::vector<PendingDir> folders;
    std::unordered_set<ino_t> seenDirs;
    // The files of a few folders that the predicate takes, read at once by
    // several threads, each with its row of fetched values (the crawl reads
    // those too, so the caller need not read the file again).
    struct Crawled {
        std::string name;
        ino_t node;
        uint32 folder;  // in `folders`
        uint64 digest;  // of the predicate's values
    };
    std::vector<Crawled> crawled;
    size_t nextCrawled = 0;
    // A few folders read at once: each entry's place and, for a file the
    // predicate takes, its values.
    struct CrawlEntry {
        ino_t node = 0;  // 0: not an entry the crawl takes
        bool isDir = false;
        bool match = false;
        uint64 digest = 0;
        std::vector<std::string> fetched;  // the values' text
        std::vector<size_t> stored;        // their sizes in the file
        std::vector<char> has;
    };
    struct CrawlBatch {
        std::vector<PendingDir> folders;
        std::vector<std::string> names;
        std::vector<uint32> owner;  // each name's folder
        std::vector<CrawlEntry> entries;
    };
    // The next folders, read in the background while these are handed out
    // (last, so that the reading ends before anything it reads goes).
    std::unique_ptr<CrawlBatch> ahead;
    std::unique_ptr<BackgroundWork> reading;
};

}  // namespace platform
