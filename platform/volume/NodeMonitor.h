// Watching one folder's entries: every file made, removed, renamed or
// written in it is reported to a target as a B_NODE_MONITOR message with
// "opcode" (B_ENTRY_CREATED, B_ENTRY_REMOVED, B_ENTRY_MOVED, B_STAT_CHANGED)
// and "name", the leaf. Events come from inotify on a thread of the kit;
// many events of a burst are each sent (the receiver folds them).
#pragma once

#include "platform/app/AppDefs.h"
#include "platform/app/Messenger.h"
#include "platform/support/SupportDefs.h"

enum : uint32 {
    B_NODE_MONITOR = rw_fourcc("NDMN"),
};

// More "opcode" values of a B_NODE_MONITOR message.
enum : int32 {
    B_ENTRY_MOVED = 3,
    B_STAT_CHANGED = 4,
};

// Starts watching the folder at `path` for `target`. B_OK, or an error when
// the folder cannot be watched (missing, not a folder, no watch left).
status_t watch_directory(const char* path, BMessenger target);

// Stops every watch of `target`; none is sent to it once this returns.
status_t stop_watching(BMessenger target);
