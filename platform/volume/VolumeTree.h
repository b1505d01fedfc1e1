// The volume engine's in-memory mirror of the directory tree: every entry it
// knows (by node: its folder, leaf name, ctime, whether it is a folder) and
// every folder (its path and its children by name). The index's entry rows
// say the same; the mirror lets an event's leaf name be placed and a crawl's
// findings be compared without asking SQLite. The directory registry
// (entry_ref -> path) is kept in step with it.
//
// Not locked itself. The engine changes it only on its own thread, with its
// state lock held, and reads it under that lock everywhere else.
#pragma once

#include <sys/types.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace platform {

class IndexStore;

class VolumeTree {
public:
    struct Node {
        ino_t directory;
        std::string name;
        int64 ctime;
        bool isDir;
        uint32 generation;  // the last crawl that met it
        // Its values in the index were read before the last index was made
        // (or not at all): the next crawl reads it again.
        bool stale = true;
    };
    struct Dir {
        std::string path;  // empty until the directory was seen on disk
        uint32 generation = 0;
        std::unordered_map<std::string, ino_t> children;
    };
    // What placing and removing did: the nodes to write to the index and
    // evaluate again, and those that are gone (with what they were).
    struct Changes {
        std::vector<ino_t> changed;
        std::vector<std::pair<ino_t, Node>> removed;

        bool Empty() const { return changed.empty() && removed.empty(); }
        void Clear()
        {
            changed.clear();
            removed.clear();
        }
    };

    void SetDevice(dev_t device) { fDevice = device; }

    // What the index remembers, before the first crawl.
    void LoadFrom(IndexStore& store);
    // Every node is to be read again (a new index, or a new index file).
    void MarkAllStale();
    void Clear();

    const Node* FindNode(ino_t node) const;
    // Callers may change a node's `generation` only; Place and Remove keep the
    // rest and the folders' children in step.
    Node* FindNode(ino_t node);
    bool Has(ino_t node) const { return fNodes.count(node) > 0; }
    size_t CountNodes() const { return fNodes.size(); }
    bool IsKnownDir(ino_t node) const;
    const Dir* FindDir(ino_t dir) const;
    // The folder's record, made empty if there is none yet.
    Dir& DirAt(ino_t dir) { return fDirs[dir]; }
    // Records where the folder is on disk, in the directory registry too.
    void SetPath(ino_t dir, const std::string& path);
    // Puts the folder's path into the directory registry, if it is known.
    void Register(ino_t dir) const;
    // The node's path; empty when its folder has not been seen on disk.
    std::string PathOf(ino_t node) const;

    // Generations tell which entries a crawl met: each crawl starts a new one,
    // and Place marks a node with the current one.
    uint32 Generation() const { return fGeneration; }
    uint32 NextGeneration() { return ++fGeneration; }
    // The nodes the crawl of `generation` did not meet.
    std::vector<ino_t> NotMetIn(uint32 generation) const;

    // The node is (now) at `name` in folder `dir`. A folder that moved takes
    // the paths below it along.
    void Place(ino_t node, ino_t dir, const std::string& name, int64 ctime, bool isDir, Changes& changes);
    // The node is gone, and with a folder everything below it.
    void Remove(ino_t node, Changes& changes);

private:
    dev_t fDevice = 0;
    uint32 fGeneration = 0;
    std::unordered_map<ino_t, Node> fNodes;
    std::unordered_map<ino_t, Dir> fDirs;
};

}  // namespace platform
