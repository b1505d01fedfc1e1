// find_directory: where the user's folders are. B_USER_DIRECTORY is $HOME;
// the settings, data and cache directories follow the freedesktop variables
// XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME (a relative or empty value
// is ignored and the default below $HOME used). With create true a missing
// directory is made, with mode 0700, parents included; otherwise the path is
// returned whether or not it exists.
#pragma once

#include "platform/support/SupportDefs.h"

class BPath;

enum directory_which {
    B_USER_DIRECTORY = 3000,
    B_USER_CONFIG_DIRECTORY = 3001,    // $HOME/.config (or XDG_CONFIG_HOME)
    B_USER_SETTINGS_DIRECTORY = 3006,  // $XDG_CONFIG_HOME, default $HOME/.config
    B_USER_DATA_DIRECTORY = 3012,      // $XDG_DATA_HOME, default $HOME/.local/share
    B_USER_CACHE_DIRECTORY = 3013,     // $XDG_CACHE_HOME, default $HOME/.cache
    // State that is neither settings nor cache (drafts, journals of saves).
    B_USER_STATE_DIRECTORY = 3020,     // $XDG_STATE_HOME, default $HOME/.local/state
};

status_t find_directory(directory_which which, BPath* path, bool create = false);
