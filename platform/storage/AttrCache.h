// Attribute values read ahead of their use by other threads, served to
// BNode::ReadAttr and BNode::GetAttrInfo only while they are provably the
// file's current values.
//
// A snapshot is keyed by (device, inode) and carries the file's status as
// seen before and after its values were read. It is trusted only when the
// file's ctime (which every attribute change moves) was already older than
// the time the reading began by more than any timestamp granularity, so a
// later change cannot carry the same ctime; at each use the open file's
// status is taken again and must match exactly. Anything else, and anything
// not in the snapshot, is read from the file. Snapshots live briefly, are
// few, and are dropped when a change to the file is reported.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace platform {

struct AttrSnapshot {
    dev_t device = 0;
    ino_t node = 0;
    struct stat status {};  // before the values were read
    struct stat after {};   // after: must equal status
    bigtime_t readStart = 0;  // real time, microseconds, before the first stat
    // Every "user." attribute name of the file at that moment (so a name
    // not listed is absent), and the values read, by full name.
    std::vector<std::string> listed;
    std::vector<std::pair<std::string, std::string>> values;
};

class AttrCache {
public:
    enum Lookup { kMiss, kHit, kAbsent };

    // Whether any snapshot may be kept: the cheap test before a lookup.
    static bool Active();
    // Keeps snapshot (replacing one of the same file), if it can be trusted.
    static void Store(AttrSnapshot snapshot);
    // The value of fullName ("user.NAME") of the file open as fd, whose
    // (device, node) the caller knows: kHit with value, kAbsent when the file
    // has no such attribute, kMiss when the file must be read.
    static Lookup Find(int fd, dev_t device, ino_t node, const char* fullName, std::string& value);
    // The file changed: its snapshot goes.
    static void Invalidate(dev_t device, ino_t node);
    static void Clear();

    // The "user." names recently asked for through Find, which are the ones
    // worth reading ahead; empty until something asked.
    static std::vector<std::string> WantedNames();

    // Tests: the ctime age a snapshot needs (default 2.5 s, beyond the one
    // second granularity of the coarsest file systems with attributes), and
    // the number of values served from snapshots so far.
    static void SetTrustMargin(bigtime_t margin);
    static uint64 Hits();
};

}  // namespace platform
