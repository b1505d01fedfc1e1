// TCardWork: the main window's import and export of vCard files. It owns
// the open panel (for .vcf files) and the save panel of an export, runs
// each import or export on a thread of its own so the window stays alive
// with large files, shows a progress window when the work takes a while,
// and ends with an alert that gives the summary. Imports go through the
// model's one import (ImportCardFile), so the window and `roster import`
// always agree; new persons reach the tree through its live query.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/OS.h"
#include "platform/support/SupportDefs.h"

class BFilePanel;
class BMessage;
class BRefFilter;

namespace rw {

class TPeopleWindow;
class TWorkProgress;

// What the File menu's items send to the window.
enum : uint32 {
    kCardImportChosen = rw_fourcc("CWim"),  // "Import…"
    kCardExportChosen = rw_fourcc("CWex"),  // "Export…"
};

class TCardWork {
public:
    explicit TCardWork(TPeopleWindow* window);
    // Stops the work in progress and waits for its thread.
    ~TCardWork();
    TCardWork(const TCardWork&) = delete;
    TCardWork& operator=(const TCardWork&) = delete;

    // Shows the open panel for .vcf files.
    void ChooseImport();
    // Imports these files now, or after the work in progress.
    void Import(std::vector<std::string> paths);
    // Decides whom to export (asking when it cannot tell), then shows the
    // save panel.
    void ChooseExport();
    // Takes the messages of the panels, the thread and the progress
    // window; false for any other.
    bool MessageReceived(BMessage* msg);
    void Stop();
    bool Busy() const { return fJob != nullptr; }

    // The .vcf files among the refs of a dropped or opened message.
    static std::vector<std::string> CardFilesIn(const BMessage* msg);

    // Platform-visible for tests.
    BFilePanel* platform_import_panel() const { return fImportPanel; }
    BFilePanel* platform_export_panel() const { return fExportPanel; }
    TWorkProgress* platform_progress() const { return fProgress; }

    struct Job;

private:
    void Start(std::unique_ptr<Job> job);
    void Finish(BMessage* msg);
    void ExportTo(BMessage* msg);

    TPeopleWindow* fWindow;
    BFilePanel* fImportPanel = nullptr;
    BFilePanel* fExportPanel = nullptr;
    std::unique_ptr<BRefFilter> fFilter;
    TWorkProgress* fProgress = nullptr;
    std::unique_ptr<Job> fJob;
    thread_id fThread = -1;
    bigtime_t fStarted = 0;
    std::vector<std::string> fPending;         // imports that wait their turn
    std::vector<std::string> fExportPersons;   // paths, chosen before the panel
    std::string fExportWhat;                   // "Ann Lee", "the group Friends", "everyone"
};

}  // namespace rw
