// Every window of the interface tests lives on the headless display.
#include "platform/interface/DisplayLink.h"

namespace {
const bool kHeadless = (platform::UseHeadlessDisplay(), true);
}
