#include "platform/volume/QueryRun.h"

namespace platform {

QueryRun::~QueryRun()
{
    if (dir)
        closedir(dir);
}

}  // namespace platform
