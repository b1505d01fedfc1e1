// The application object: reads the settings file, opens the main window,
// asks for the person indices and registers the Person type. The person
// schema (FIELDS, MESSAGES, the field table) comes with this header.
#pragma once

#include "model/PersonDraft.h"
#include "model/PersonSchema.h"
#include "platform/app/Application.h"
#include "platform/support/Rect.h"

class BFile;

namespace rw {

class DraftKeeper;
class SyncService;
class TPeopleWindow;

// The settings file's leaf name in the user settings folder.
extern const char* const kSettingsFileName;  // "Rosterweaver_data"

class TPeopleApp : public BApplication {
public:
    TPeopleApp();
    virtual ~TPeopleApp();

    virtual void MessageReceived(BMessage* message) override;
    virtual void ReadyToRun() override;
    virtual void ArgvReceived(int32 argc, char** argv) override;
    virtual void RefsReceived(BMessage* message) override;
    virtual void AboutRequested() override;
    // A logout, a signal or the display gone: the draft of unsaved edits is
    // written now and nobody is asked anything.
    virtual void QuitFromOutside() override;

    // The main window (for tests; it lives until it quits).
    TPeopleWindow* platform_window() const { return myWindow; }

private:
    // Offers back the edits a program that was ended left in a draft.
    void OfferDraft();

    TPeopleWindow* myWindow;
    BRect myPosition;
    DraftKeeper* myDrafts;
    bool myHasDraft;
    PersonDraft myDraft;
    SyncService* mySync = nullptr;  // null unless sync.conf names a vdir

public:
    // Open for reading and writing; null when the settings file could not be
    // created. The main window writes the position record into it at close.
    BFile* myPrefs;
};

}  // namespace rw
