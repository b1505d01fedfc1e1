// BVolumeRoster: finds volumes; here only the boot volume.
#pragma once

#include "platform/support/SupportDefs.h"

class BVolume;

class BVolumeRoster {
public:
    BVolumeRoster();
    virtual ~BVolumeRoster();

    status_t GetBootVolume(BVolume* volume);
};
