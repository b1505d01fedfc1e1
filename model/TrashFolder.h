// The desktop's trash lies inside the home, so its files still answer the
// volume's queries; persons put there are no longer in the address book.
// Every reader of the address book (the tree, roster's verbs) leaves out the
// files directly in the trash's files folder.
#pragma once

#include <sys/types.h>

#include "platform/storage/Entry.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/Trash.h"

namespace rw {

struct TrashFolder {
    bool known = false;
    dev_t device = 0;
    ino_t node = 0;
    TrashFolder()
    {
        node_ref ref;
        BEntry files((trash_directory() + "/files").c_str());
        known = files.InitCheck() == B_OK && files.GetNodeRef(&ref) == B_OK;
        device = known ? ref.device : 0;
        node = known ? ref.node : 0;
    }
    bool Holds(const entry_ref& ref) const { return HoldsIn(ref.device, ref.directory); }
    bool HoldsIn(dev_t folderDevice, ino_t folder) const { return known && folderDevice == device && folder == node; }
};

}  // namespace rw
