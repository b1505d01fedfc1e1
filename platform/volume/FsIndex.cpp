#include "platform/volume/fs_index.h"

#include <cstring>

#include "platform/volume/IndexStore.h"
#include "platform/volume/VolumeEngine.h"

status_t fs_create_index(dev_t device, const char* name, uint32 type, uint32 flags)
{
    if (!name || !*name)
        return B_BAD_VALUE;
    dev_t boot;
    if (!platform::VolumeEngine::BootDevice(boot) || device != boot)
        return B_BAD_VALUE;
    // The program that keeps the index (a running window) decides its
    // indices; one without an engine of its own does not start one for that.
    platform::VolumeRoot root;
    std::string indexPath;
    if (!platform::VolumeEngine::BootRunning() && platform::VolumeEngine::LocateBoot(root, indexPath) &&
        platform::IndexStore::OwnedElsewhere(indexPath))
        return B_NOT_ALLOWED;
    std::shared_ptr<platform::VolumeEngine> engine = platform::VolumeEngine::Boot();
    if (!engine)
        return B_ERROR;
    return engine->CreateIndex(std::string(name, strnlen(name, 256)), type);
}
