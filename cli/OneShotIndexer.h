// While one lives, an indexer this process starts watches no folder: the
// verbs read the volume once and stop its indexer, so watching every folder
// would be work for nothing. Watching is back on when it goes, whatever way
// the reading ended.
#pragma once

#include "platform/volume/VolumeRoster.h"

namespace rw {

class OneShotIndexer {
public:
    OneShotIndexer() { BVolumeRoster::SetBootIndexerWatching(false); }
    ~OneShotIndexer() { BVolumeRoster::SetBootIndexerWatching(true); }
    OneShotIndexer(const OneShotIndexer&) = delete;
    OneShotIndexer& operator=(const OneShotIndexer&) = delete;
};

}  // namespace rw
