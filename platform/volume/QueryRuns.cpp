#include "platform/volume/QueryRuns.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/app/AppDefs.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/support/EventWake.h"
#include "platform/support/Locker.h"
#include "platform/support/WorkerPool.h"
#include "platform/volume/AttrReader.h"
#include "platform/volume/IndexStore.h"

namespace platform {

namespace {

std::atomic<bool> sCrawlPaused{false};
std::mutex sCrawlPauseLock;
std::function<void(const std::string&)> sCrawlPause;

void CrawlPause(const std::string& path)
{
    if (!sCrawlPaused)
        return;
    std::function<void(const std::string&)> pause;
    {
        std::lock_guard<std::mutex> guard(sCrawlPauseLock);
        pause = sCrawlPause;
    }
    if (pause)
        pause(path);
}

}  // namespace

void QueryRuns::SetCrawlPauseForTesting(std::function<void(const std::string& path)> pause)
{
    std::lock_guard<std::mutex> guard(sCrawlPauseLock);
    sCrawlPaused = bool(pause);
    sCrawlPause = std::move(pause);
}

// ---------------------------------------------------------------- fetching

void QueryRuns::Begin(QueryRun* run, bool fromIndex)
{
    run->mode = fromIndex ? QueryRun::kSnapshot : QueryRun::kCrawl;
    run->started = false;
    run->finished = false;
    if (run->mode == QueryRun::kCrawl) {
        run->started = true;
        run->pending.push_back(QueryRun::PendingDir{fRoot.path, fRoot.node});
        run->seenDirs.insert(fRoot.node);
    }
    if (run->sink) {
        run->serial = ++fSerial;
        fLive.push_back(run);
    }
}

bool QueryRuns::End(QueryRun* run)
{
    auto it = std::find(fLive.begin(), fLive.end(), run);
    bool live = it != fLive.end();
    if (live)
        fLive.erase(it);
    fRecheck.erase(
        std::remove_if(fRecheck.begin(), fRecheck.end(), [run](const Pending& p) { return p.run == run; }),
        fRecheck.end());
    return live;
}

void QueryRuns::CrawlInstead(QueryRun* run)
{
    run->answers.clear();
    run->held.clear();
    run->mode = QueryRun::kCrawl;
    run->pending.push_back(QueryRun::PendingDir{fRoot.path, fRoot.node});
    run->seenDirs.insert(fRoot.node);
    run->started = true;
}

bool QueryRuns::Crawling() const
{
    for (const QueryRun* run : fLive)
        if (run->mode == QueryRun::kCrawl && !run->finished)
            return true;
    return false;
}

void QueryRuns::AddWanted(WantedNames& wanted) const
{
    for (QueryRun* run : fLive) {
        for (const std::string& name : run->predicate.Attributes())
            wanted.insert(name);
    }
}

bool QueryRuns::IsLive(QueryRun* run, uint64 serial) const
{
    return std::find(fLive.begin(), fLive.end(), run) != fLive.end() && run->serial == serial;
}

// ---------------------------------------------------------------- answers

status_t QueryRuns::NextAnswer(QueryRun* run, ino_t& directory, std::string& name, ino_t& node)
{
    if (run->nextAnswer >= run->answers.size()) {
        run->finished = true;
        run->answers.clear();
        run->answers.shrink_to_fit();
        // The fetched values are handed out: a live query keeps running
        // without them. (A fetch keeps them for its caller, who may take
        // them by row, until it goes.)
        if (run->sink) {
            run->fetchRow = {};
            run->fetched = {};
            run->fetchText = {};
        }
        return B_ENTRY_NOT_FOUND;
    }
    QueryRun::Answer& a = run->answers[run->nextAnswer++];
    directory = a.directory;
    name = std::move(a.name);
    node = a.node;
    return B_OK;
}

status_t QueryRuns::CrawlNext(QueryRun* run, ino_t& directory, std::string& name, ino_t& node)
{
    for (;;) {
        if (ThisThreadKilled() || fStop)
            return B_INTERRUPTED;
        if (run->nextCrawled >= run->crawled.size()) {
            if (ReadCrawlFolder(run))
                continue;
            run->fetchRow = {};
            run->fetched = {};
            run->fetchText = {};
            if (run->sink) {
                std::lock_guard<std::mutex> guard(fLock);
                run->finished = true;
                for (ino_t deferred : run->deferred)
                    fRecheck.push_back(Pending{run, run->serial, deferred});
                run->deferred.clear();
                fWake.Signal();
            } else {
                run->finished = true;
            }
            return B_ENTRY_NOT_FOUND;
        }
        const QueryRun::Crawled& c = run->crawled[run->nextCrawled++];
        const QueryRun::PendingDir& folder = run->folders[c.folder];
        if (run->sink) {
            CrawlPause(VolumeFiles::Join(folder.path, c.name));
            // Recorded under the lock, so that a change the engine handles is
            // either seen here or reported, never both: a change it read
            // before this record is read again (see Evaluate), one it
            // reported before is looked at again when the crawl ends.
            std::lock_guard<std::mutex> guard(fLock);
            if (run->held.count(c.node))
                continue;
            run->held.emplace(c.node, QueryRun::Held{folder.node, c.name, c.digest, fReadTicket});
            // Unknown to the engine after its walk: gone since it was read
            // (or made so lately that the engine has not placed it yet).
            if (fWalked && !fTree.FindNode(c.node))
                run->deferred.insert(c.node);
        }
        directory = folder.node;
        name = c.name;
        node = c.node;
        return B_OK;
    }
}

std::unique_ptr<QueryRun::CrawlBatch> QueryRuns::TakeFolders(QueryRun* run)
{
    // Folders a batch: a person's folder holds about a hundred, and a stat
    // and a few attribute reads a file take a few microseconds. Each batch
    // ends when its slowest reader does: at 100,000 persons, batches of 8
    // folders kept the readers waiting on each other for half of the first
    // start; 32 took 0.7-1.2 s instead of 1.2-2.2 s, and 64 no less.
    constexpr size_t kBatchFolders = 32;
    auto batch = std::make_unique<QueryRun::CrawlBatch>();
    while (!run->pending.empty() && batch->folders.size() < kBatchFolders) {
        batch->folders.push_back(std::move(run->pending.back()));
        run->pending.pop_back();
    }
    return batch;
}

void QueryRuns::ReadBatch(const QueryRun& run, QueryRun::CrawlBatch& batch) const
{
    constexpr size_t kMostReaders = 14;
    constexpr size_t kFilesPerReader = 32;
    // The folders' names first, a folder a thread (one after another they
    // were a quarter of a first start's crawl), then every file's values.
    const size_t folders = batch.folders.size();
    std::vector<DIR*> dirs(folders, nullptr);
    std::vector<std::vector<std::string>> listed(folders);
    std::atomic<size_t> nextFolder{0};
    RunParallel(std::min(kMostReaders, folders), [&](size_t) {
        for (size_t f; (f = nextFolder.fetch_add(1)) < folders;) {
            const QueryRun::PendingDir& folder = batch.folders[f];
            DIR* d = VolumeFiles::OpenDirectory(folder.path);
            dirs[f] = d;
            if (!d)
                continue;
            RegisterDirectory(fRoot.device, folder.node, folder.path);
            while (struct dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    listed[f].emplace_back(e->d_name);
            }
        }
    });
    for (size_t f = 0; f < folders; f++) {
        for (std::string& name : listed[f]) {
            batch.names.push_back(std::move(name));
            batch.owner.push_back(uint32(f));
        }
    }
    const std::vector<std::string>& attrs = run.predicate.Attributes();
    const size_t width = run.fetchNames.size();
    // Where a fetched attribute is one of the predicate's, its value is
    // read once.
    std::vector<int> sameAs(width, -1);
    for (size_t f = 0; f < width; f++)
        for (size_t i = 0; i < attrs.size(); i++)
            if (run.fetchNames[f] == attrs[i])
                sameAs[f] = int(i);
    const std::vector<std::string>& names = batch.names;
    batch.entries.assign(names.size(), QueryRun::CrawlEntry());
    std::atomic<size_t> next{0};
    RunParallel(std::min(kMostReaders, names.size() / kFilesPerReader + 1), [&](size_t) {
        std::vector<std::string> values(attrs.size());
        std::vector<size_t> sizes(attrs.size());
        std::vector<const std::string*> ptrs(attrs.size());
        for (size_t k; (k = next.fetch_add(1)) < names.size();) {
            struct statx st;
            if (statx(dirfd(dirs[batch.owner[k]]), names[k].c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                    STATX_TYPE | STATX_INO, &st) != 0)
                continue;
            if (S_ISLNK(st.stx_mode) || !VolumeFiles::OnDevice(st, fRoot.device) || st.stx_ino == fRoot.excluded)
                continue;
            QueryRun::CrawlEntry& entry = batch.entries[k];
            entry.node = st.stx_ino;
            entry.isDir = S_ISDIR(st.stx_mode);
            std::string path = VolumeFiles::Join(batch.folders[batch.owner[k]].path, names[k]);
            bool any = false;
            for (size_t i = 0; i < attrs.size(); i++) {
                bool has = AttrReader::Read(path.c_str(), attrs[i], values[i]) == 0;
                sizes[i] = values[i].size();
                if (has)
                    AttrReader::TrimToText(values[i]);
                ptrs[i] = has ? &values[i] : nullptr;
                any = any || has;
            }
            if (!any || !run.predicate.Matches(ptrs))
                continue;
            entry.match = true;
            entry.digest = Digest(ptrs);
            entry.fetched.resize(width);
            entry.stored.assign(width, 0);
            entry.has.assign(width, 0);
            for (size_t f = 0; f < width; f++) {
                std::string& value = entry.fetched[f];
                if (sameAs[f] >= 0) {
                    size_t i = size_t(sameAs[f]);
                    if (!ptrs[i])
                        continue;
                    value = values[i];
                    entry.stored[f] = sizes[i];
                } else if (AttrReader::Read(path.c_str(), run.fetchNames[f], value) == 0) {
                    entry.stored[f] = value.size();
                    AttrReader::TrimToText(value);
                } else {
                    continue;
                }
                entry.has[f] = 1;
            }
        }
    });
    for (DIR* d : dirs)
        if (d)
            closedir(d);
}

bool QueryRuns::ReadCrawlFolder(QueryRun* run)
{
    const size_t width = run->fetchNames.size();
    run->crawled.clear();
    run->nextCrawled = 0;
    run->fetchRow.clear();
    run->rowPerAnswer = false;
    run->fetched.clear();
    run->fetchText.clear();
    run->fetchIndexed.assign(width, true);
    for (;;) {
        std::unique_ptr<QueryRun::CrawlBatch> batch;
        if (run->reading) {
            run->reading->Wait();
            run->reading.reset();
            batch = std::move(run->ahead);
        } else {
            if (run->pending.empty())
                return false;
            batch = TakeFolders(run);
            ReadBatch(*run, *batch);
        }
        for (size_t k = 0; k < batch->names.size(); k++) {
            QueryRun::CrawlEntry& entry = batch->entries[k];
            if (!entry.node)
                continue;
            uint32 owner = batch->owner[k];
            if (entry.isDir && run->seenDirs.insert(entry.node).second) {
                run->pending.push_back(
                    QueryRun::PendingDir{VolumeFiles::Join(batch->folders[owner].path, batch->names[k]), entry.node});
            }
            if (!entry.match)
                continue;
            run->crawled.push_back(QueryRun::Crawled{std::move(batch->names[k]), entry.node, owner, entry.digest});
            if (width == 0 || run->fetchRow.count(entry.node))
                continue;
            size_t base = run->fetched.size();
            run->fetchRow.emplace(entry.node, uint32(base / width));
            run->fetched.resize(base + width, QueryRun::Fetched{QueryRun::kAbsent, 0, 0});
            for (size_t f = 0; f < width; f++) {
                if (!entry.has[f])
                    continue;
                const std::string& value = entry.fetched[f];
                run->fetched[base + f] =
                    QueryRun::Fetched{uint32(run->fetchText.size()), uint32(value.size()), uint32(entry.stored[f])};
                run->fetchText.append(value);
            }
        }
        run->folders = std::move(batch->folders);
        // The next folders are read while these are handed out.
        if (!run->pending.empty()) {
            run->ahead = TakeFolders(run);
            QueryRun::CrawlBatch* ahead = run->ahead.get();
            run->reading = std::make_unique<BackgroundWork>([this, run, ahead]() { ReadBatch(*run, *ahead); });
        }
        if (!run->crawled.empty())
            return true;
        if (!run->reading)
            return false;
    }
}

void QueryRuns::ReadSnapshot(const QueryRun& run, IndexStore& store, const std::vector<int64>& attributes,
    Snapshot& snapshot)
{
    const Predicate& predicate = run.predicate;
    // Each file's values of the predicate's attributes, from its record;
    // files with none of them are no answer.
    std::vector<std::string> values(attributes.size());
    std::vector<const std::string*> ptrs(attributes.size());
    IndexStore::ValueRow found{};
    store.ForEachRecord([&](const IndexStore::Record& record) {
        bool any = false;
        for (size_t i = 0; i < attributes.size(); i++) {
            ptrs[i] = nullptr;
            if (record.Find(attributes[i], found)) {
                values[i].assign(found.value, found.valueSize);
                ptrs[i] = &values[i];
                any = true;
            }
        }
        if (any && predicate.Matches(ptrs))
            snapshot.unplaced.emplace_back(record.row.node, Digest(ptrs));
    });
}

void QueryRuns::ReadFetched(QueryRun& run, IndexStore& store, const std::vector<int64>& attributes,
    const Snapshot& snapshot)
{
    const size_t width = run.fetchNames.size();
    run.fetchIndexed.assign(width, false);
    run.fetchRow.clear();
    run.rowPerAnswer = false;
    run.fetched.clear();
    run.fetchText.clear();
    if (width == 0)
        return;
    size_t rows = snapshot.answers.size() + snapshot.unplaced.size();
    run.fetchRow.reserve(rows);
    for (const QueryRun::Answer& a : snapshot.answers)
        run.fetchRow.emplace(a.node, uint32(run.fetchRow.size()));
    for (const auto& [node, digest] : snapshot.unplaced)
        run.fetchRow.emplace(node, uint32(run.fetchRow.size()));
    run.fetched.assign(run.fetchRow.size() * width, QueryRun::Fetched{QueryRun::kAbsent, 0, 0});
    std::vector<int32> column = FetchColumns(run, attributes);
    // One pass over the files' records, each answer looked up once.
    store.ForEachRecord([&](const IndexStore::Record& record) {
        auto it = run.fetchRow.find(record.row.node);
        if (it != run.fetchRow.end())
            KeepFetched(run, column, record, size_t(it->second) * width);
    });
}

std::vector<int32> QueryRuns::FetchColumns(QueryRun& run, const std::vector<int64>& attributes)
{
    std::vector<int32> column;
    run.fetchIndexed.assign(run.fetchNames.size(), false);
    for (size_t i = 0; i < run.fetchNames.size(); i++) {
        if (attributes[i] < 0)
            continue;
        run.fetchIndexed[i] = true;
        if (size_t(attributes[i]) >= column.size())
            column.resize(size_t(attributes[i]) + 1, -1);
        column[size_t(attributes[i])] = int32(i);
    }
    return column;
}

void QueryRuns::KeepFetched(QueryRun& run, const std::vector<int32>& column, const IndexStore::Record& record,
    size_t base)
{
    record.Each([&](int64_t id, const char* text, size_t length, size_t stored) {
        if (size_t(id) >= column.size() || column[size_t(id)] < 0)
            return;
        run.fetched[base + size_t(column[size_t(id)])] =
            QueryRun::Fetched{uint32(run.fetchText.size()), uint32(length), uint32(stored)};
        run.fetchText.append(text, length);
    });
}

void QueryRuns::ReadAnswers(QueryRun& run, IndexStore& store, const std::vector<int64>& predicate,
    const std::vector<int64>& fetch, Snapshot& snapshot, size_t most)
{
    const size_t width = run.fetchNames.size();
    if (predicate.size() != 1) {
        ReadSnapshot(run, store, predicate, snapshot);
        ReadFetched(run, store, fetch, snapshot);
        return;
    }
    // The common case, one attribute: evaluated while reading, the fetched
    // values taken from the same record. The records carry the files'
    // places, kept in the same transactions as the engine's own view.
    std::vector<int32> column = FetchColumns(run, fetch);
    run.fetchRow.clear();
    run.rowPerAnswer = false;
    run.fetched.clear();
    run.fetchText.clear();
    // A fetch with values (not a live query, whose table of held files
    // comes on top: there the records' copies cost the window its memory).
    if (width > 0 && !run.sink) {
        ReadWithValues(run, store, predicate[0], column, snapshot);
        return;
    }
    if (width > 0) {
        // Sized once: growing the table of values answer by answer costs
        // more than the pass itself. `most` may exceed the answers (room
        // untouched costs no memory); counting the records instead is a
        // pass of its own, 30-40 ms at 100,000 persons. The tables by node
        // are made after the pass, to the answers' number.
        if (most == 0)
            most = store.CountRecords();
        run.fetched.reserve(most * width);
        snapshot.answers.reserve(snapshot.answers.size() + most);
    }
    const size_t first = snapshot.answers.size();
    std::vector<uint64> digests;
    if (run.sink && width > 0)
        digests.reserve(most);
    std::string value;
    const std::string* ptr = &value;
    IndexStore::ValueRow found{};
    store.ForEachRecord([&](const IndexStore::Record& record) {
        if (!record.Find(predicate[0], found))
            return;
        value.assign(found.value, found.valueSize);
        if (!run.predicate.Matches(&ptr))
            return;
        const IndexStore::ValueRow& row = record.row;
        snapshot.answers.push_back(QueryRun::Answer{row.directory, std::string(row.name, row.nameSize), row.node});
        if (run.sink) {
            std::vector<const std::string*> v{ptr};
            digests.push_back(Digest(v));
        }
        if (width == 0)
            return;
        size_t base = run.fetched.size();
        run.fetched.resize(base + width, QueryRun::Fetched{QueryRun::kAbsent, 0, 0});
        KeepFetched(run, column, record, base);
    });
    // One answer a record, so the k-th answer's values are the k-th row.
    const size_t count = snapshot.answers.size() - first;
    if (run.sink) {
        snapshot.held.reserve(snapshot.held.size() + count);
        for (size_t k = 0; k < count; k++) {
            const QueryRun::Answer& a = snapshot.answers[first + k];
            snapshot.held.emplace(a.node, QueryRun::Held{a.directory, a.name, digests[k]});
        }
    }
    // Rows are found by node only after answers given before.
    run.rowPerAnswer = first == 0;
    if (width > 0 && first > 0) {
        run.fetchRow.reserve(count);
        for (size_t k = 0; k < count; k++)
            run.fetchRow.emplace(snapshot.answers[first + k].node, uint32(k));
    }
}

void QueryRuns::ReadWithValues(QueryRun& run, IndexStore& store, int64 attribute, const std::vector<int32>& column,
    Snapshot& snapshot)
{
    // Each record is checked, judged by the predicate and by the filter
    // (when there is one) on several threads, the most of the work; what
    // they keep is taken in the index's order. Where the store allows it
    // (another program's index, a command's own), the index is read on
    // those threads, each on a connection of its own; otherwise the store's
    // connection copies the records out of SQLite's pages (the next step
    // reuses them) in chunks, unread, for the threads.
    constexpr size_t kChunk = 1024;
    struct Taken {
        ino_t node;
        ino_t directory;
        size_t name;  // offsets in the chunk's bytes
        size_t nameSize;
        size_t packed;
        size_t packedSize;
    };
    // Each written by one thread at a time, on cache lines of their own.
    struct alignas(64) Chunk {
        std::string bytes;
        std::vector<Taken> records;
        std::vector<char> kept;
        void Add(const IndexStore::ValueRow& row, const char* packed, size_t size)
        {
            Taken t{row.node, row.directory, bytes.size(), row.nameSize, 0, size};
            bytes.append(row.name, row.nameSize);
            t.packed = bytes.size();
            bytes.append(packed, size);
            records.push_back(t);
        }
    };
    const size_t width = run.fetchNames.size();
    std::atomic<bool> damaged{false};
    struct alignas(64) Judge {
        std::vector<fetched_value> judged;
        std::string value;
    };
    auto keeps = [&](Judge& j, const char* packed, size_t size) {
        j.judged.resize(width);
        for (size_t f = 0; f < width; f++)
            j.judged[f] = fetched_value{nullptr, 0, 0, run.fetchIndexed[f] ? B_ENTRY_NOT_FOUND : B_NOT_SUPPORTED};
        bool has = false;  // the predicate's attribute: its first value
        bool whole = IndexStore::UnpackRecord(packed, size, [&](int64_t id, const char* text, size_t length,
                                                                size_t stored) {
            if (id == attribute && !has) {
                has = true;
                j.value.assign(text, length);
            }
            if (size_t(id) < column.size() && column[size_t(id)] >= 0)
                j.judged[size_t(column[size_t(id)])] = fetched_value{text, length, stored, B_OK};
        });
        if (!whole) {
            damaged = true;
            return false;
        }
        const std::string* ptr = &j.value;
        return has && run.predicate.Matches(&ptr) && (!run.filter || run.filter(j.judged.data(), width));
    };
    const size_t most = IndexStore::PartThreads();

    std::vector<Chunk> chunks;
    std::vector<size_t> order;  // the chunks in the index's order
    if (store.ReadsInParts()) {
        chunks.resize(IndexStore::kMostParts);
        std::vector<Judge> judges(most);
        if (!store.ForEachRecordInParts(most,
                [&](size_t thread, size_t part, const IndexStore::ValueRow& row, const char* packed, size_t size) {
                    if (keeps(judges[thread], packed, size))
                        chunks[part].Add(row, packed, size);
                },
                &order)) {
            chunks.clear();
            order.clear();
            damaged = false;
        }
        for (size_t k : order)
            chunks[k].kept.assign(chunks[k].records.size(), 1);
    }
    if (order.empty()) {
        chunks.assign(1, Chunk());
        store.ForEachUncheckedRecord([&](const IndexStore::ValueRow& row, const char* packed, size_t size) {
            if (chunks.back().records.size() == kChunk)
                chunks.emplace_back();
            chunks.back().Add(row, packed, size);
        });
        std::atomic<size_t> next{0};
        RunParallel(std::min(chunks.size(), most), [&](size_t) {
            Judge j;
            for (size_t k; (k = next.fetch_add(1)) < chunks.size();) {
                Chunk& c = chunks[k];
                c.kept.assign(c.records.size(), 0);
                for (size_t i = 0; i < c.records.size(); i++)
                    c.kept[i] = keeps(j, c.bytes.data() + c.records[i].packed, c.records[i].packedSize) ? 1 : 0;
            }
        });
        for (size_t k = 0; k < chunks.size(); k++)
            order.push_back(k);
    }
    if (damaged)
        store.RecordDamaged();

    // Where each chunk's kept records go: their answers, rows of values and
    // texts follow one another in the index's order. A chunk's texts take
    // at most its records' packed size.
    struct Place {
        size_t answer;
        size_t text;
    };
    std::vector<Place> places(chunks.size());
    size_t kept = 0, text = 0;
    for (size_t k : order) {
        places[k] = Place{kept, text};
        for (size_t i = 0; i < chunks[k].records.size(); i++)
            if (chunks[k].kept[i]) {
                kept++;
                text += chunks[k].records[i].packedSize;
            }
    }
    // Answers given before (none, as the engine and the shared index read)
    // would put the rows out of step: then they are found by node.
    const bool byAnswer = snapshot.answers.empty();
    if (byAnswer) {
        // Room made once, then filled chunk by chunk on several threads:
        // taking a few thousand answers one after another was a tenth of a
        // command's time.
        snapshot.answers.resize(kept);
        run.fetched.assign(kept * width, QueryRun::Fetched{QueryRun::kAbsent, 0, 0});
        run.fetchText.resize(text);
        std::atomic<size_t> nextChunk{0};
        RunParallel(std::min(order.size(), most), [&](size_t) {
            for (size_t n; (n = nextChunk.fetch_add(1)) < order.size();) {
                const Chunk& c = chunks[order[n]];
                size_t answer = places[order[n]].answer;
                size_t at = places[order[n]].text;
                for (size_t i = 0; i < c.records.size(); i++) {
                    if (!c.kept[i])
                        continue;
                    const Taken& t = c.records[i];
                    QueryRun::Answer& a = snapshot.answers[answer];
                    a.directory = t.directory;
                    a.name.assign(c.bytes.data() + t.name, t.nameSize);
                    a.node = t.node;
                    const size_t base = answer * width;
                    IndexStore::UnpackRecord(c.bytes.data() + t.packed, t.packedSize,
                        [&](int64_t id, const char* value, size_t length, size_t stored) {
                            if (size_t(id) >= column.size() || column[size_t(id)] < 0)
                                return;
                            run.fetched[base + size_t(column[size_t(id)])] =
                                QueryRun::Fetched{uint32(at), uint32(length), uint32(stored)};
                            memcpy(&run.fetchText[at], value, length);
                            at += length;
                        });
                    answer++;
                }
            }
        });
    } else {
        snapshot.answers.reserve(snapshot.answers.size() + kept);
        run.fetchRow.reserve(kept);
        run.fetched.reserve(kept * width);
        run.fetchText.reserve(text);
        for (size_t k : order) {
            const Chunk& c = chunks[k];
            for (size_t i = 0; i < c.records.size(); i++) {
                if (!c.kept[i])
                    continue;
                const Taken& t = c.records[i];
                IndexStore::ValueRow row{t.node, nullptr, 0, t.directory, c.bytes.data() + t.name, t.nameSize, 0};
                snapshot.answers.push_back(
                    QueryRun::Answer{t.directory, std::string(row.name, row.nameSize), t.node});
                size_t base = run.fetched.size();
                run.fetchRow.emplace(t.node, uint32(base / width));
                run.fetched.resize(base + width, QueryRun::Fetched{QueryRun::kAbsent, 0, 0});
                KeepFetched(run, column, IndexStore::Record{row, c.bytes.data() + t.packed, t.packedSize}, base);
            }
        }
    }
    run.rowPerAnswer = byAnswer;
    run.filtered = bool(run.filter);
}

void QueryRuns::PublishSnapshot(QueryRun* run, Snapshot& snapshot)
{
    // Several attributes: the places come from the tree.
    for (const auto& [node, digest] : snapshot.unplaced) {
        const VolumeTree::Node* n = fTree.FindNode(node);
        if (!n)
            continue;
        snapshot.answers.push_back(QueryRun::Answer{n->directory, n->name, node});
        if (run->sink)
            snapshot.held.emplace(node, QueryRun::Held{n->directory, n->name, digest});
    }
    run->answers = std::move(snapshot.answers);
    run->held = std::move(snapshot.held);
    fAnswerHint = std::max(fAnswerHint, run->answers.size());
    std::unordered_set<ino_t> registered;
    for (const auto& a : run->answers) {
        if (registered.insert(a.directory).second)
            fTree.Register(a.directory);
    }
    run->started = true;
}

// ---------------------------------------------------------------- changes

void QueryRuns::Changed(ino_t node, const VolumeTree::Node& info, const AttrValues& values, uint64 ticket,
    const WantedNames* read)
{
    for (QueryRun* run : fLive)
        Evaluate(run, node, info, values, ticket, read);
}

void QueryRuns::Removed(ino_t node)
{
    for (QueryRun* run : fLive) {
        if (run->mode == QueryRun::kSnapshot && !run->started)
            continue;
        auto h = run->held.find(node);
        if (h != run->held.end()) {
            Emit(run, B_ENTRY_REMOVED, node, h->second.directory, std::string());
            run->held.erase(h);
        } else if (run->mode == QueryRun::kCrawl && !run->finished) {
            // The crawl may have read it before it went and record it yet.
            run->deferred.insert(node);
        }
    }
}

void QueryRuns::Walked()
{
    fWalked = true;
    for (QueryRun* run : fLive) {
        if (run->mode != QueryRun::kCrawl)
            continue;
        for (const auto& [node, held] : run->held) {
            if (fTree.FindNode(node))
                continue;
            // Looked at when the crawl ends, or now when it has.
            if (run->finished)
                fRecheck.push_back(Pending{run, run->serial, node});
            else
                run->deferred.insert(node);
        }
    }
}

std::vector<QueryRuns::Recheck> QueryRuns::TakeRechecks()
{
    std::vector<Pending> work;
    work.swap(fRecheck);
    std::vector<Recheck> out;
    out.reserve(work.size());
    for (const Pending& p : work) {
        if (!IsLive(p.run, p.serial))
            continue;
        const VolumeTree::Node* n = fTree.FindNode(p.node);
        out.push_back(Recheck{p.run, p.serial, p.node, n != nullptr, n ? *n : VolumeTree::Node{0, {}, 0, false, 0, true},
            n ? fTree.PathOf(p.node) : std::string()});
    }
    return out;
}

void QueryRuns::Rechecked(const Recheck& recheck, const AttrValues& values, uint64 ticket, const WantedNames* read)
{
    QueryRun* run = recheck.run;
    if (!IsLive(run, recheck.serial))
        return;
    if (!recheck.present) {
        // Gone, though a crawl recorded it: it is reported gone.
        auto h = run->held.find(recheck.node);
        if (h != run->held.end()) {
            Emit(run, B_ENTRY_REMOVED, recheck.node, h->second.directory, std::string());
            run->held.erase(h);
        }
        return;
    }
    Evaluate(run, recheck.node, recheck.info, values, ticket, read);
}

void QueryRuns::Evaluate(QueryRun* run, ino_t node, const VolumeTree::Node& info, const AttrValues& values,
    uint64 ticket, const WantedNames* read)
{
    // A snapshot not taken yet will see the change itself.
    if (run->mode == QueryRun::kSnapshot && !run->started)
        return;
    if (run->mode == QueryRun::kCrawl && !run->finished && !run->held.count(node)) {
        run->deferred.insert(node);
        return;
    }
    const std::vector<std::string>& attrs = run->predicate.Attributes();
    auto h = run->held.find(node);
    // The crawl recorded it from its own reading after these values were
    // read, or they lack an attribute of this (newer) query: read again.
    // (A later read may have begun since: the engine reads the next values
    // while it hands these out.)
    bool stale = h != run->held.end() && h->second.recorded >= ticket;
    for (size_t i = 0; read && !stale && i < attrs.size(); i++)
        stale = !read->count(attrs[i]);
    if (stale) {
        fRecheck.push_back(Pending{run, run->serial, node});
        return;
    }
    std::vector<const std::string*> v;
    for (const std::string& name : attrs) {
        auto it = values.find(name);
        v.push_back(it == values.end() ? nullptr : &it->second);
    }
    bool match = run->predicate.Matches(v);
    if (match) {
        uint64 digest = Digest(v);
        if (h == run->held.end()) {
            run->held.emplace(node, QueryRun::Held{info.directory, info.name, digest});
            Emit(run, B_ENTRY_CREATED, node, info.directory, info.name);
        } else if (h->second.directory != info.directory || h->second.name != info.name ||
                   h->second.digest != digest) {
            Emit(run, B_ENTRY_REMOVED, node, h->second.directory, std::string());
            h->second = QueryRun::Held{info.directory, info.name, digest};
            Emit(run, B_ENTRY_CREATED, node, info.directory, info.name);
        }
    } else if (h != run->held.end()) {
        Emit(run, B_ENTRY_REMOVED, node, h->second.directory, std::string());
        run->held.erase(h);
    }
}

void QueryRuns::Emit(QueryRun* run, int32 opcode, ino_t node, ino_t dir, const std::string& name)
{
    if (!run->sink)
        return;
    QueryUpdate u;
    u.opcode = opcode;
    u.device = fRoot.device;
    u.directory = dir;
    u.node = node;
    u.name = name;
    if (opcode == B_ENTRY_CREATED)
        fTree.Register(dir);
    fOutbox.push_back(Outgoing{run->sink, std::move(u)});
}

uint64 QueryRuns::Digest(const std::vector<const std::string*>& values)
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

// ---------------------------------------------------------------- reports

void QueryRuns::Deliver()
{
    std::vector<Outgoing> out;
    {
        std::lock_guard<std::mutex> guard(fLock);
        out.swap(fOutbox);
    }
    for (const Outgoing& o : out)
        (*o.sink)(o.update);
}

}  // namespace platform
