// BVolumeRoster: finds volumes; here only the boot volume.
#pragma once

#include "platform/support/SupportDefs.h"

class BVolume;

class BVolumeRoster {
public:
    BVolumeRoster();
    virtual ~BVolumeRoster();

    status_t GetBootVolume(BVolume* volume);

    // Stops the boot volume's indexer if this process runs one (a program
    // that only read, and is done): its index stays on disk for the next
    // run, and the next query starts a new indexer. Queries still open must
    // not be read any more.
    static void StopBootIndexer();
};
