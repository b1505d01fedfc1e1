// BVolume: names a mounted volume by its device. Only the boot volume (the
// tree under $HOME on its file system) has indices and queries.
#pragma once

#include <sys/types.h>

#include "platform/support/SupportDefs.h"

class BVolume {
public:
    BVolume();
    explicit BVolume(dev_t device);
    BVolume(const BVolume& other) = default;
    BVolume& operator=(const BVolume& other) = default;
    virtual ~BVolume();

    // B_BAD_VALUE for a device that is not the boot volume's.
    status_t SetTo(dev_t device);
    void Unset();
    status_t InitCheck() const { return fStatus; }
    dev_t Device() const { return fDevice; }

    bool operator==(const BVolume& other) const { return fDevice == other.fDevice && fStatus == other.fStatus; }
    bool operator!=(const BVolume& other) const { return !(*this == other); }

private:
    dev_t fDevice = dev_t(-1);
    status_t fStatus = B_NO_INIT;
};
