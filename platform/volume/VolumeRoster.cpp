/*
 * Passes requests about the boot volume on to the engine that indexes it. A BBootIndex takes its
 * shared pointer once, in the constructor, and later calls go through that pointer without
 * starting an engine. With no engine they return false, 0 or null.
 */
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

void BVolumeRoster::StopBootIndexer(bool processEnds)
{
    platform::VolumeEngine::ShutdownBoot(processEnds);
}

void BVolumeRoster::SetBootIndexerWatching(bool watch)
{
    platform::VolumeEngine::SetWatching(watch);
}

BBootIndex::BBootIndex()
{
    dev_t device;
    if (platform::VolumeEngine::BootDevice(device))
        fEngine = platform::VolumeEngine::Boot();
}

BBootIndex::~BBootIndex() = default;

bool BBootIndex::IsValid() const
{
    return fEngine != nullptr;
}

dev_t BBootIndex::Device() const
{
    return fEngine ? fEngine->Device() : 0;
}

BBootIndex::Mark BBootIndex::Identity() const
{
    return fEngine;
}

bool BBootIndex::Is(const Mark& mark) const
{
    // An expired mark locks to null, so it cannot match a later engine that happens to sit at the
    // same address. The fEngine test keeps that null from equalling an empty handle's.
    std::shared_ptr<const void> held = mark.lock();
    return fEngine && held == std::shared_ptr<const void>(fEngine);
}

bool BBootIndex::WaitCurrent(bigtime_t timeout)
{
    return fEngine && fEngine->WaitCurrent(timeout);
}

int64 BBootIndex::AddChangeObserver(ChangeObserver observer)
{
    return fEngine ? fEngine->AddChangeObserver(std::move(observer)) : 0;
}

void BBootIndex::RemoveChangeObserver(int64 id)
{
    if (fEngine)
        fEngine->RemoveChangeObserver(id);
}
