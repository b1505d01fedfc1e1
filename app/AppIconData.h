// The application's icon as a PNG image, drawn at build time from
// data/icons/rosterweaver.svg (the same picture the desktop installs), for
// the windows' own icon.
#pragma once

#include <cstddef>

namespace rw {

extern const unsigned char kAppIconPng[];
extern const size_t kAppIconPngSize;

}  // namespace rw
