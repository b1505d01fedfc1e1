// Removes the platform's attribute write fault when a test ends, however it
// ends, so one test's injected failures never reach the next.
#pragma once

#include "platform/storage/Node.h"

namespace rwtest {

struct FaultGuard {
    ~FaultGuard() { platform::SetAttributeWriteFault({}); }
};

}  // namespace rwtest
