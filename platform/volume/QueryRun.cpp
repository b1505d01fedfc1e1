/*
 * Destroys a run's members in reverse order, `reading` before the batch it fills.
 */
#include "platform/volume/QueryRun.h"

namespace platform {

QueryRun::~QueryRun() = default;

}  // namespace platform
