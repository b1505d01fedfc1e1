#include "platform/volume/fs_index.h"

#include <cstring>

#include "platform/volume/VolumeEngine.h"

status_t fs_create_index(dev_t device, const char* name, uint32 type, uint32 flags)
{
    if (!name || !*name)
        return B_BAD_VALUE;
    dev_t boot;
    if (!platform::VolumeEngine::BootDevice(boot) || device != boot)
        return B_BAD_VALUE;
    std::shared_ptr<platform::VolumeEngine> engine = platform::VolumeEngine::Boot();
    if (!engine)
        return B_ERROR;
    return engine->CreateIndex(std::string(name, strnlen(name, 256)), type);
}
