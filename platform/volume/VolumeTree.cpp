/*
 * Keeps two tables in step: nodes with their folder and leaf name, and folders with their path and
 * children. LoadFrom fills both from the stored rows; afterwards Place and Remove change them
 * together and append what they did to the caller's Changes. A node's path is joined on demand
 * from its folder's path, so moving a folder rewrites folder paths only. A crawl calls
 * NextGeneration, places what it meets, and gets the rest from NotMetIn.
 */
#include "platform/volume/VolumeTree.h"

#include "platform/storage/DirectoryRegistry.h"
#include "platform/support/WorkerPool.h"
#include "platform/volume/IndexStore.h"
#include "platform/volume/VolumeFiles.h"

namespace platform {

void VolumeTree::LoadFrom(IndexStore& store)
{
    struct Row {
        ino_t node, dir;
        std::string name;
        int64_t ctime;
        bool isDir, stale;
    };
    // The rows are gathered first so that two threads can read them at once, one filling fDirs and
    // the other fNodes.
    std::vector<Row> rows;
    rows.reserve(store.CountEntries());
    store.LoadEntries([&](ino_t node, ino_t dir, const std::string& name, int64_t ctime, bool isDir, bool stale) {
        rows.push_back(Row{node, dir, name, ctime, isDir, stale});
    });
    // The folders' children are filled beside the nodes: neither table
    // needs the other, and each is a hash insert a row.
    platform::BackgroundWork folders([&] {
        // Rows come by node; files made together share a folder, so the
        // last folder is usually the next one's too.
        ino_t lastDir = 0;
        Dir* last = nullptr;
        for (const Row& r : rows) {
            if (!last || lastDir != r.dir) {
                last = &fDirs[r.dir];
                lastDir = r.dir;
            }
            last->children.emplace(r.name, r.node);
            // A folder without entries is no row's parent, so its own row has to make its record.
            if (r.isDir)
                fDirs[r.node];  // elements of an unordered_map never move: `last` stays good
        }
    });
    fNodes.reserve(rows.size());
    // Loaded nodes carry generation 0: after NextGeneration has returned 1, NotMetIn(1) lists
    // those the crawl did not place.
    for (const Row& r : rows)
        fNodes.emplace(r.node, Node{r.dir, r.name, r.ctime, r.isDir, 0, r.stale});
    // The worker reads `rows` by reference and writes fDirs, so it must end before this function
    // returns.
    folders.Wait();
}

void VolumeTree::MarkAllStale()
{
    for (auto& [node, info] : fNodes)
        info.stale = true;
}

void VolumeTree::Clear()
{
    fNodes.clear();
    fDirs.clear();
}

const VolumeTree::Node* VolumeTree::FindNode(ino_t node) const
{
    auto it = fNodes.find(node);
    return it == fNodes.end() ? nullptr : &it->second;
}

VolumeTree::Node* VolumeTree::FindNode(ino_t node)
{
    auto it = fNodes.find(node);
    return it == fNodes.end() ? nullptr : &it->second;
}

bool VolumeTree::IsKnownDir(ino_t node) const
{
    const Node* n = FindNode(node);
    return n && n->isDir;
}

const VolumeTree::Dir* VolumeTree::FindDir(ino_t dir) const
{
    auto it = fDirs.find(dir);
    return it == fDirs.end() ? nullptr : &it->second;
}

void VolumeTree::SetPath(ino_t dir, const std::string& path)
{
    fDirs[dir].path = path;
    RegisterDirectory(fDevice, dir, path);
}

void VolumeTree::Register(ino_t dir) const
{
    auto d = fDirs.find(dir);
    if (d != fDirs.end() && !d->second.path.empty())
        RegisterDirectory(fDevice, dir, d->second.path);
}

std::string VolumeTree::PathOf(ino_t node) const
{
    auto n = fNodes.find(node);
    if (n == fNodes.end())
        return std::string();
    auto d = fDirs.find(n->second.directory);
    if (d == fDirs.end() || d->second.path.empty())
        return std::string();
    return VolumeFiles::Join(d->second.path, n->second.name);
}

std::vector<ino_t> VolumeTree::NotMetIn(uint32 generation) const
{
    std::vector<ino_t> vanished;
    for (const auto& [node, info] : fNodes) {
        if (info.generation != generation)
            vanished.push_back(node);
    }
    return vanished;
}

void VolumeTree::Place(ino_t node, ino_t dir, const std::string& name, int64 ctime, bool isDir, Changes& changes)
{
    auto it = fNodes.find(node);
    if (it != fNodes.end()) {
        Node& info = it->second;
        if (info.directory != dir || info.name != name) {
            auto old = fDirs.find(info.directory);
            if (old != fDirs.end()) {
                auto c = old->second.children.find(info.name);
                // The name may already belong to another node, as when one file was renamed over
                // another. Then the child entry is the newcomer's and must stay.
                if (c != old->second.children.end() && c->second == node)
                    old->second.children.erase(c);
            }
            if (info.isDir) {
                auto self = fDirs.find(node);
                auto parent = fDirs.find(dir);
                if (self != fDirs.end() && parent != fDirs.end() && !self->second.path.empty()) {
                    std::string from = self->second.path, to = VolumeFiles::Join(parent->second.path, name);
                    // The slash keeps siblings out. With /v/a moved to /v/b, /v/a/x becomes /v/b
                    // plus /x, while /v/ab does not match and keeps its path.
                    std::string prefix = from + "/";
                    for (auto& [n, d] : fDirs) {
                        if (d.path == from)
                            d.path = to;
                        else if (d.path.compare(0, prefix.size(), prefix) == 0)
                            d.path = to + d.path.substr(from.size());
                    }
                    MoveDirectoryTree(from, to);
                    RegisterDirectory(fDevice, node, to);
                }
            }
            info.directory = dir;
            info.name = name;
        }
        info.ctime = ctime;
        info.isDir = isDir;
        info.generation = fGeneration;
    } else {
        // A new node starts stale, since its values were never read; a known one keeps its flag
        // through a move or a new ctime.
        fNodes[node] = Node{dir, name, ctime, isDir, fGeneration, true};
    }
    // Takes over the name from a node that held it before. That node stays in fNodes until it is
    // placed elsewhere or removed.
    fDirs[dir].children[name] = node;
    changes.changed.push_back(node);
}

void VolumeTree::Remove(ino_t node, Changes& changes)
{
    auto it = fNodes.find(node);
    if (it == fNodes.end())
        return;
    // Copied before the erase, because the folder, the name and the final report still need it.
    Node info = it->second;
    fNodes.erase(it);
    auto parent = fDirs.find(info.directory);
    if (parent != fDirs.end()) {
        auto c = parent->second.children.find(info.name);
        if (c != parent->second.children.end() && c->second == node)
            parent->second.children.erase(c);
    }
    if (info.isDir) {
        auto self = fDirs.find(node);
        if (self != fDirs.end()) {
            // The recursion below changes both tables, so the child nodes are copied out and this
            // folder's record is erased before it starts.
            std::vector<ino_t> children;
            for (const auto& [name, child] : self->second.children)
                children.push_back(child);
            fDirs.erase(self);
            ForgetDirectory(fDevice, node);
            for (ino_t child : children) {
                auto c = fNodes.find(child);
                // A child that was placed in another folder meanwhile is not part of this subtree
                // and survives.
                if (c != fNodes.end() && c->second.directory == node)
                    Remove(child, changes);
            }
        }
    }
    // Appended after the recursion, so whatever was below a folder comes before the folder itself
    // in `removed`.
    changes.removed.emplace_back(node, std::move(info));
}

}  // namespace platform
