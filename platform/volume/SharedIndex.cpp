#include "platform/volume/SharedIndex.h"

#include <unistd.h>

#include <map>
#include <unordered_map>
#include <vector>

#include "platform/storage/DirectoryRegistry.h"
#include "platform/volume/IndexStore.h"
#include "platform/volume/QueryRun.h"
#include "platform/volume/QueryRuns.h"

namespace platform {

namespace {

constexpr bigtime_t kPoll = 10'000;

// The paths of the folders the answers are in, put into the directory
// registry so that their entry_refs resolve.
void RegisterFolders(IndexStore& store, const VolumeRoot& root, const std::vector<QueryRun::Answer>& answers)
{
    std::unordered_map<ino_t, std::pair<ino_t, std::string>> folders;
    store.LoadDirectories(
        [&](ino_t node, ino_t parent, const std::string& name) { folders[node] = {parent, name}; });
    std::unordered_map<ino_t, std::string> paths{{root.node, root.path}};
    std::vector<ino_t> chain;
    for (const QueryRun::Answer& a : answers) {
        if (paths.count(a.directory))
            continue;
        chain.clear();
        ino_t at = a.directory;
        bool found = true;
        while (!paths.count(at)) {
            auto it = folders.find(at);
            // A loop would be damage: give up on this folder.
            if (it == folders.end() || chain.size() > folders.size()) {
                found = false;
                break;
            }
            chain.push_back(at);
            at = it->second.first;
        }
        if (!found)
            continue;
        for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
            const auto& [parent, name] = folders[*c];
            std::string path = paths[parent] + "/" + name;
            RegisterDirectory(root.device, *c, path);
            paths.emplace(*c, std::move(path));
        }
    }
}

}  // namespace

SharedIndex::Outcome SharedIndex::Fetch(QueryRun& run, const VolumeRoot& root, const std::string& indexPath,
    bigtime_t wait)
{
    if (run.sink || !IndexStore::OwnedElsewhere(indexPath))
        return kNotShared;
    IndexStore store;
    if (!store.OpenForReading(indexPath, root.device, root.path))
        return kCannot;
    bigtime_t end = VolumeFiles::Now() + wait;
    for (;;) {
        store.Begin();
        IndexStore::Mark mark = store.ReadMark();
        if (mark == IndexStore::kCurrent)
            break;
        store.Commit();
        if (mark == IndexStore::kPartial || VolumeFiles::Now() >= end)
            return kCannot;
        usleep(kPoll);
        // The owner went away while we waited: the index is ours to bring
        // up to date.
        if (!IndexStore::OwnedElsewhere(indexPath))
            return kNotShared;
    }
    // Still in the read transaction that saw the mark: what follows is the
    // index as it was when the owner called it current.
    std::map<std::string, IndexStore::Attribute> attributes;
    for (IndexStore::Attribute& a : store.LoadAttributes())
        attributes.emplace(a.name, std::move(a));
    std::vector<int64> ids;
    for (const std::string& name : run.predicate.Attributes()) {
        auto it = attributes.find(name);
        if (it == attributes.end() || !it->second.complete) {
            store.Commit();
            return kCannot;
        }
        ids.push_back(it->second.id);
    }
    QueryRuns::Snapshot snapshot;
    std::vector<int64> fetchIds;
    for (const std::string& name : run.fetchNames) {
        auto it = attributes.find(name);
        fetchIds.push_back(it != attributes.end() && it->second.complete ? it->second.id : -1);
    }
    QueryRuns::ReadAnswers(run, store, ids, fetchIds, snapshot);
    // Several attributes: the places come from the entries.
    if (!snapshot.unplaced.empty()) {
        std::unordered_map<ino_t, uint64> wanted(snapshot.unplaced.begin(), snapshot.unplaced.end());
        store.LoadEntries([&](ino_t node, ino_t dir, const std::string& name, int64_t, bool, bool) {
            if (wanted.count(node))
                snapshot.answers.push_back(QueryRun::Answer{dir, name, node});
        });
    }
    // The answers may have been read on connections of their own, each
    // in a later transaction: the folders are read in one later still, so
    // that every folder an answer is in is there.
    store.Commit();
    store.Begin();
    if (store.ReadMark() != IndexStore::kCurrent) {
        store.Commit();
        return kCannot;
    }
    RegisterFolders(store, root, snapshot.answers);
    store.Commit();
    if (store.Failed())
        return kCannot;
    run.answers = std::move(snapshot.answers);
    run.mode = QueryRun::kSnapshot;
    run.started = true;
    run.finished = false;
    return kAnswered;
}

}  // namespace platform
