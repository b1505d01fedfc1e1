// BFilePanel: the platform's window for choosing where to save a file (or,
// in open mode, which files to open). It lists the entries of its folder
// (folders open with a double click, ".." leads to the parent), and in save
// mode has a name field, Save and Cancel; Enter saves, Escape cancels.
// In open mode the list has the keyboard: arrows move, typed letters select
// the first entry whose name begins with them, Enter goes into a folder or
// opens the selected files, Escape cancels. A BRefFilter decides which
// entries show (it gets each entry's stat, links followed).
//
// Open sends B_REFS_RECEIVED (or a copy of the panel's own message) to the
// target with one entry_ref "refs" per file chosen; folders are never sent.
//
// Save sends B_SAVE_REQUESTED (or a copy of the panel's own message) to the
// target with the entry_ref "directory" and the string "name". A name that
// exists already is only sent after the user agreed to replace it; a name
// that no file can have (empty, ".", "..", holding "/" or longer than 255
// bytes) is refused in the panel with an alert that says why.
#pragma once

#include <atomic>
#include <string>

#include "platform/app/Messenger.h"
#include "platform/storage/EntryRef.h"
#include "platform/support/SupportDefs.h"

class BAlert;
class BDirectory;
class BEntry;
class BMessage;
class BNode;
class BWindow;
struct stat;

enum file_panel_mode {
    B_OPEN_PANEL = 0,
    B_SAVE_PANEL = 1,
};

enum : uint32 {
    B_FILE_NODE = 0x01,
    B_SYMLINK_NODE = 0x02,
    B_DIRECTORY_NODE = 0x04,
};

class BRefFilter {
public:
    virtual ~BRefFilter() = default;
    virtual bool Filter(const entry_ref* ref, BNode* node, struct stat* st, const char* mimeType) = 0;
};

namespace platform {
class FilePanelWindow;
}

class BFilePanel {
public:
    // Without a directory the panel opens in the user's home; without a
    // target it sends to the application.
    BFilePanel(file_panel_mode mode = B_OPEN_PANEL, BMessenger* target = nullptr,
               const entry_ref* directory = nullptr, uint32 nodeFlavors = 0,
               bool allowMultipleSelection = true, BMessage* message = nullptr,
               BRefFilter* filter = nullptr, bool modal = false, bool hideWhenDone = true);
    virtual ~BFilePanel();
    BFilePanel(const BFilePanel&) = delete;
    BFilePanel& operator=(const BFilePanel&) = delete;

    void Show();
    void Hide();
    bool IsShowing() const;
    BWindow* Window() const;
    file_panel_mode PanelMode() const { return fMode; }

    void SetTarget(BMessenger target);
    void SetMessage(BMessage* message);  // copied
    void SetSaveText(const char* text);
    void SetPanelDirectory(const BEntry* entry);
    void SetPanelDirectory(const entry_ref* ref);
    void SetPanelDirectory(const char* path);
    void SetPanelDirectory(const BDirectory* directory);
    void GetPanelDirectory(entry_ref* ref) const;
    void SetHideWhenDone(bool hide) { fHideWhenDone = hide; }
    bool HidesWhenDone() const { return fHideWhenDone; }
    void Refresh();

    // Platform: why a leaf name cannot be saved under, or null when it can.
    static const char* platform_name_problem(const char* name);
    // Platform: the alert the panel is waiting on, if any (for tests and
    // the inspector).
    BAlert* platform_alert() const { return fAlert.load(); }

private:
    friend class platform::FilePanelWindow;

    file_panel_mode fMode;
    BMessenger fTarget;
    BMessage* fMessage = nullptr;
    BRefFilter* fFilter;
    uint32 fNodeFlavors;
    bool fHideWhenDone;
    platform::FilePanelWindow* fWindow;
    std::atomic<BAlert*> fAlert{nullptr};
};
