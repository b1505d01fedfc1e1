// Answering a fetch from the index another program keeps (a running
// window's engine) without an engine of our own: no crawl, no watcher. The
// owner says in the file whether the index is current (its start's crawl
// done, every folder watched); only then are its answers and values taken,
// all in one read transaction. Otherwise the caller starts its own engine.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"
#include "platform/volume/VolumeFiles.h"

namespace platform {

class QueryRun;

class SharedIndex {
public:
    enum Outcome {
        kAnswered,   // the run's answers (and fetched values) are in place
        kNotShared,  // no other program keeps the index: start an engine
        kCannot,     // kept elsewhere, but it cannot answer this query now
    };
    // For a run without a sink. Waits up to `wait` µs while the owner is
    // still reconciling.
    static Outcome Fetch(QueryRun& run, const VolumeRoot& root, const std::string& indexPath, bigtime_t wait);
};

}  // namespace platform
