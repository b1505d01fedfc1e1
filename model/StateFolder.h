// The program's own state that is neither settings nor cache: drafts of
// unsaved edits and the journals of saves under way. One private folder,
// $XDG_STATE_HOME/rosterweaver (default ~/.local/state/rosterweaver),
// mode 0700, and every file in it written whole or not at all.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

class BFile;

namespace rw {

// The folder's path, made (with mode 0700) when missing.
status_t StateFolder(std::string* path);

// Writes `bytes` to `leaf` in the state folder, mode 0600: into a hidden
// temporary name first, then renamed over, so a reader sees the old file or
// the new one, never a part. With `locked`, the file is locked (BNode::Lock)
// before it gets its name and handed over open, still locked, so nobody can
// take it as abandoned while its writer runs.
status_t WriteStateFile(const char* leaf, const std::string& bytes, BFile** locked = nullptr);
// Reads a whole state file (at most `limit` bytes). B_ENTRY_NOT_FOUND when
// there is none.
status_t ReadStateFile(const char* leaf, std::string* bytes, size_t limit = 1 << 20);
// Removes a state file; a missing one is fine.
void RemoveStateFile(const char* leaf);

}  // namespace rw
