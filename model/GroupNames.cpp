#include "model/GroupNames.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "model/GroupList.h"
#include "model/PersonSchema.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/File.h"
#include "platform/storage/StorageDefs.h"
#include "platform/support/WorkerPool.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"

namespace rw {

void MergeGroupNames(std::vector<std::string>& names, const std::string& value)
{
    for (std::string_view piece : SplitGroupList(value)) {
        // std::string compares as unsigned bytes, as the menu orders them.
        auto at = std::lower_bound(names.begin(), names.end(), piece,
                                   [](const std::string& a, std::string_view b) { return a < b; });
        if (at == names.end() || *at != piece)
            names.insert(at, std::string(piece));
    }
}

namespace {

// Below this many files one thread reads them sooner than starting others.
constexpr size_t kFilesPerThread = 256;
constexpr unsigned kMaxThreads = 8;
// How long a menu waits for the indexer to be current before it reads the
// files instead.
constexpr bigtime_t kIndexWait = 250'000;

// The group value of one file, as the menu takes it; false when the file
// cannot be opened or its value is shorter than two bytes.
bool ReadGroupValue(BFile& file, const char* attribute, std::string& value);

bool ReadGroupValue(const entry_ref& ref, const char* attribute, std::string& value)
{
    BFile file(&ref, B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return false;
    return ReadGroupValue(file, attribute, value);
}

// The group value of a file that has one: not empty, nor only its zero byte.
bool ReadGroupValue(BFile& file, const char* attribute, std::string& value)
{
    size_t stored = 0;
    return file.ReadAttrText(attribute, &value, &stored) == B_OK && stored > 1;
}

// The names of refs[first, last), sorted and without duplicates.
std::vector<std::string> NamesOf(const std::vector<entry_ref>& refs, size_t first, size_t last, const char* attribute)
{
    std::vector<std::string> names;
    std::string value;
    for (size_t i = first; i < last; i++) {
        if (ReadGroupValue(refs[i], attribute, value))
            MergeGroupNames(names, value);
    }
    return names;
}

}  // namespace

std::vector<std::string> CollectGroupNamesByReading()
{
    std::vector<std::string> names;
    const char* attribute = kPersonFields[F_GROUPNAME].attribute;

    BVolume volume;
    if (BVolumeRoster().GetBootVolume(&volume) != B_OK)
        return names;
    BQuery query;
    std::string predicate = std::string(attribute) + "=*";
    if (query.SetVolume(&volume) != B_OK || query.SetPredicate(predicate.c_str()) != B_OK ||
        query.Fetch() != B_OK)
        return names;

    // The answers come cheaply; opening the files is the cost. The names are
    // a sorted set, so the files may be read in any order, by several
    // threads; each file is opened by entry_ref, below a held handle of its
    // directory.
    std::vector<entry_ref> refs;
    for (entry_ref ref; query.GetNextRef(&ref) == B_OK;)
        refs.push_back(std::move(ref));

    unsigned threads = unsigned(std::min<size_t>(refs.size() / kFilesPerThread,
                                                 std::min(kMaxThreads, std::thread::hardware_concurrency())));
    if (threads <= 1)
        return NamesOf(refs, 0, refs.size(), attribute);

    std::vector<std::vector<std::string>> parts(threads);
    size_t step = (refs.size() + threads - 1) / threads;
    platform::RunParallel(threads, [&](size_t t) {
        size_t first = std::min(refs.size(), t * step), last = std::min(refs.size(), first + step);
        parts[t] = NamesOf(refs, first, last, attribute);
    });

    for (const std::vector<std::string>& part : parts) {
        std::vector<std::string> merged;
        merged.reserve(names.size() + part.size());
        std::set_union(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()),
                       part.begin(), part.end(), std::back_inserter(merged));
        names.swap(merged);
    }
    return names;
}

// #pragma mark - the kept names

namespace {

// The group value of every file of the volume that has one, kept current by
// the engine's reports of the entries it placed or dropped, and how many
// values name each group. Filled once by a full read; from then on only the
// files the engine reports are read again, when the names are asked for.
struct KeptNames {
    std::mutex collect;  // taken first, by CollectGroupNames only
    std::mutex lock;     // after the engine's lock, never before it
    BBootIndex::Mark engine;
    int64 observer = 0;
    dev_t device = 0;
    std::unordered_map<ino_t, std::string> values;
    std::map<std::string, int64> uses;  // name -> values that name it
    // Reported by the engine, not yet read again (an empty name: gone).
    std::unordered_map<ino_t, std::pair<ino_t, std::string>> pending;
    std::vector<std::string> names;
    bool namesCurrent = false;

    void Count(const std::string& value, int64 delta)
    {
        std::vector<std::string> pieces;
        MergeGroupNames(pieces, value);
        for (std::string& piece : pieces) {
            auto it = uses.try_emplace(std::move(piece), 0).first;
            it->second += delta;
            if (it->second == 0)
                uses.erase(it);
        }
        namesCurrent = false;
    }
    void Set(ino_t node, const std::string* value)
    {
        auto it = values.find(node);
        if (it != values.end()) {
            Count(it->second, -1);
            values.erase(it);
        }
        if (value) {
            Count(*value, +1);
            values.emplace(node, *value);
        }
    }
};

KeptNames& Kept()
{
    // Never destroyed: the engine may report from its thread during exit.
    static KeptNames* kept = new KeptNames();
    return *kept;
}

// Forgets everything and follows `engine`; with the lock held.
void Follow(KeptNames& kept, const BBootIndex& engine)
{
    kept.values.clear();
    kept.uses.clear();
    kept.pending.clear();
    kept.names.clear();
    kept.namesCurrent = false;
    kept.engine = engine.Identity();
    kept.device = engine.Device();
}

// Every file with a group value of the volume, read whole: (node, value).
std::vector<std::pair<ino_t, std::string>> ReadAllValues(const char* attribute)
{
    std::vector<std::pair<ino_t, std::string>> out;
    BVolume volume;
    if (BVolumeRoster().GetBootVolume(&volume) != B_OK)
        return out;
    BQuery query;
    std::string predicate = std::string(attribute) + "=*";
    if (query.SetVolume(&volume) != B_OK || query.SetPredicate(predicate.c_str()) != B_OK ||
        query.Fetch() != B_OK)
        return out;
    std::vector<entry_ref> refs;
    for (entry_ref ref; query.GetNextRef(&ref) == B_OK;)
        refs.push_back(std::move(ref));
    unsigned threads = unsigned(std::clamp<size_t>(refs.size() / kFilesPerThread, 1,
                                                   std::min(kMaxThreads, std::thread::hardware_concurrency())));
    std::vector<std::vector<std::pair<ino_t, std::string>>> parts(threads);
    auto readPart = [&refs, &parts, attribute, threads](size_t t) {
        std::string value;
        for (size_t i = t; i < refs.size(); i += threads) {
            BFile file(&refs[i], B_READ_ONLY);
            node_ref nref;
            if (file.InitCheck() != B_OK || file.GetNodeRef(&nref) != B_OK)
                continue;
            if (ReadGroupValue(file, attribute, value))
                parts[t].emplace_back(nref.node, value);
        }
    };
    platform::RunParallel(threads, readPart);
    for (auto& part : parts)
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return out;
}

}  // namespace

std::vector<std::string> CollectGroupNames()
{
    const char* attribute = kPersonFields[F_GROUPNAME].attribute;
    BBootIndex engine;
    if (!engine.IsValid())
        return CollectGroupNamesByReading();
    // As a fetch would: the changes queued now are applied first; but a menu
    // waits no longer than a moment. An indexer still making its index (the
    // very first start at 100,000 persons takes seconds) is not waited for:
    // reading the files gives the same names.
    if (!engine.WaitCurrent(kIndexWait))
        return CollectGroupNamesByReading();

    KeptNames& kept = Kept();
    // One caller at a time; kept.lock only around the kept state, never
    // while files are read (opening one may wait for the engine, whose
    // thread takes kept.lock to report).
    std::lock_guard<std::mutex> collecting(kept.collect);
    std::unique_lock<std::mutex> lock(kept.lock);
    if (!engine.Is(kept.engine)) {
        Follow(kept, engine);
        lock.unlock();
        // Told of changes before reading everything: a file changed while it
        // is read is read again after.
        kept.observer = engine.AddChangeObserver(
            [&kept](const std::vector<placed_entry>& placed, const std::vector<ino_t>& removed) {
                std::lock_guard<std::mutex> guard(kept.lock);
                for (const placed_entry& file : placed)
                    kept.pending[file.node] = {file.directory, file.name};
                for (ino_t node : removed)
                    kept.pending[node] = {0, std::string()};
            });
        std::vector<std::pair<ino_t, std::string>> all = ReadAllValues(attribute);
        lock.lock();
        for (const auto& [node, value] : all)
            kept.Set(node, &value);
    }
    // The reported files, read again where they are now.
    std::unordered_map<ino_t, std::pair<ino_t, std::string>> pending;
    pending.swap(kept.pending);
    dev_t device = kept.device;
    lock.unlock();
    std::vector<std::pair<ino_t, std::optional<std::string>>> reread;
    reread.reserve(pending.size());
    std::string value;
    for (const auto& [node, where] : pending) {
        const auto& [directory, name] = where;
        bool has = false;
        if (!name.empty()) {
            entry_ref ref(device, directory, name.c_str());
            has = ReadGroupValue(ref, attribute, value);
        }
        reread.emplace_back(node, has ? std::optional<std::string>(value) : std::nullopt);
    }
    lock.lock();
    for (const auto& [node, read] : reread)
        kept.Set(node, read ? &*read : nullptr);
    if (!kept.namesCurrent) {
        kept.names.clear();
        kept.names.reserve(kept.uses.size());
        for (const auto& [name, count] : kept.uses)
            kept.names.push_back(name);
        kept.namesCurrent = true;
    }
    return kept.names;
}

}  // namespace rw
