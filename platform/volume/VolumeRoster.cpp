#include "platform/volume/VolumeRoster.h"

#include "platform/volume/Volume.h"
#include "platform/volume/VolumeEngine.h"

BVolumeRoster::BVolumeRoster() = default;
BVolumeRoster::~BVolumeRoster() = default;

status_t BVolumeRoster::GetBootVolume(BVolume* volume)
{
    if (!volume)
        return B_BAD_VALUE;
    dev_t device;
    if (!platform::VolumeEngine::BootDevice(device)) {
        volume->Unset();
        return B_ENTRY_NOT_FOUND;
    }
    return volume->SetTo(device);
}

void BVolumeRoster::StopBootIndexer()
{
    platform::VolumeEngine::ShutdownBoot();
}
