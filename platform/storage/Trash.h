// move_to_trash: the user's wastebasket as every freedesktop desktop keeps it,
// so a file put there can be restored from the file manager's trash.
// The home trash is $XDG_DATA_HOME/Trash (default ~/.local/share/Trash): the
// file goes to files/NAME and its origin to info/NAME.trashinfo ("Path=" the
// percent-encoded absolute path, "DeletionDate=" local time). NAME is the
// leaf, numbered ("Ann Lee.2") when taken. The info file is made first with
// O_EXCL, so two programs trashing at once never take the same name.
// Attributes travel with the file: a rename keeps them, and a file on another
// file system is copied with them before the original is removed.
#pragma once

#include <string>

#include "platform/support/SupportDefs.h"

// B_OK when the file now lies in the trash; *trashedPath (if given) is where.
// B_ENTRY_NOT_FOUND when path names nothing; nothing is left behind on failure.
status_t move_to_trash(const char* path, std::string* trashedPath = nullptr);

// The home trash folder (not created); for tests and for showing the user.
std::string trash_directory();
