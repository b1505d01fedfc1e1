// The icons of the Person file type: a head-and-shoulders figure on a
// transparent background, B_CMAP8 (one index of the system colour map per
// pixel, rows top to bottom, no padding; index 255 is transparent).
#pragma once

#include "platform/support/SupportDefs.h"

namespace rw {

extern const uint8 (&kLargePersonIcon)[1024];  // 32 x 32
extern const uint8 (&kSmallPersonIcon)[256];   // 16 x 16

}  // namespace rw
