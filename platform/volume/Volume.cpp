/*
 * Binds a volume object to a device only when that matches the boot device, looked up anew on each
 * SetTo.
 */
#include "platform/volume/Volume.h"

#include "platform/volume/VolumeEngine.h"

BVolume::BVolume() = default;

BVolume::BVolume(dev_t device)
{
    SetTo(device);
}

BVolume::~BVolume() = default;

status_t BVolume::SetTo(dev_t device)
{
    dev_t boot;
    if (!platform::VolumeEngine::BootDevice(boot)) {
        // Unset writes B_NO_INIT to fStatus, so the specific error must be set after it.
        Unset();
        fStatus = B_ENTRY_NOT_FOUND;
        return fStatus;
    }
    if (device != boot) {
        Unset();
        fStatus = B_BAD_VALUE;
        return fStatus;
    }
    fDevice = device;
    fStatus = B_OK;
    return B_OK;
}

void BVolume::Unset()
{
    fDevice = dev_t(-1);
    fStatus = B_NO_INIT;
}
