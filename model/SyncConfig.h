// The sync settings, $XDG_CONFIG_HOME/rosterweaver/sync.conf: lines of
// `key = value`, '#' starting a comment line, blank lines ignored.
//   vdir = /home/ann/.local/share/contacts/personal
//   vdirsyncer = yes
// Read strictly: a line that is not one of these is reported (with its
// number) and ignored, the good lines still count.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace rw {

struct SyncConfig {
    std::string vdir;         // an absolute path, "" for none
    bool vdirsyncer = false;  // run `vdirsyncer sync` on a timer
    std::vector<std::string> problems;  // "sync.conf line 3: ..."

    bool Parse(const std::string& text);  // false when a line was bad

    // The file's path (not created).
    static std::string Path();
    // Reads the file; a missing one is an empty configuration.
    status_t Load();
    // Sets the vdir line (keeping the other lines and comments) and writes
    // the file whole, replacing it atomically.
    static status_t SaveVdir(const std::string& vdir, std::string* error);
};

}  // namespace rw
