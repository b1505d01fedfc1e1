#include "app/PeopleApp.h"

#include "app/PersonType.h"
#include "app/SyncService.h"
#include "model/DraftKeeper.h"
#include "model/PersonFile.h"
#include "model/SaveJournal.h"
#include "app/PrefillArgument.h"
#include "model/WindowPosition.h"
#include "platform/app/Message.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Screen.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"
#include "window/CardWork.h"
#include "window/PeopleWindow.h"

#include <algorithm>

namespace rw {

const char* const kSettingsFileName = "Rosterweaver_data";

TPeopleApp::TPeopleApp()
    : BApplication(kAppSignature),
      myWindow(nullptr),
      myPosition(DefaultWindowFrame()),
      myDrafts(nullptr),
      myHasDraft(false),
      myPrefs(nullptr)
{
    // A save that a killed program left half done is put back first, before
    // anything reads the files; what it was saving becomes the draft.
    SaveJournal::RecoverAll();
    myHasDraft = ReadDraft(&myDraft) && myDraft.AnyChanged();
    myDrafts = new DraftKeeper;

    BPoint pos = myPosition.LeftTop();

    BPath path;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &path, true) == B_OK) {
        BDirectory dir(path.Path());
        BEntry entry;
        if (dir.InitCheck() == B_OK && dir.FindEntry(kSettingsFileName, &entry, false) == B_OK) {
            // Opened through the entry, so a symbolic link there is never
            // followed: such a file stays unopened and is neither read nor
            // written.
            myPrefs = new BFile(&entry, B_READ_WRITE);
            if (myPrefs->InitCheck() == B_OK) {
                uint8 record[kWindowPositionRecordSize];
                ssize_t got = myPrefs->ReadAt(0, record, sizeof record);
                if (got > 0)
                    ApplyWindowPositionRecord(record, size_t(got), pos);
                myPosition = WindowFrameFor(pos, BScreen(B_MAIN_SCREEN_ID).Frame());
            }
        } else if (dir.InitCheck() == B_OK) {
            myPrefs = new BFile();
            if (dir.CreateFile(kSettingsFileName, myPrefs, false) != B_OK) {
                delete myPrefs;
                myPrefs = nullptr;
            }
        }
    }

    SetSettingsFile(myPrefs);
    myWindow = new TPeopleWindow(myPosition, nullptr, nullptr);
    myWindow->Show();

    // The window already works in its own thread while these run here.
    CreatePersonIndices();
    InstallPersonType();
    mySync = SyncService::StartIfConfigured(BMessenger(this));
}

TPeopleApp::~TPeopleApp()
{
    if (mySync)
        mySync->End();
    delete myDrafts;
    SetSettingsFile(nullptr);
    delete myPrefs;
}

void TPeopleApp::QuitFromOutside()
{
    myDrafts->SetEndingFromOutside();
    myDrafts->Flush();
}

void TPeopleApp::OfferDraft()
{
    if (!myHasDraft)
        return;
    myHasDraft = false;
    std::string question = "Restore the unsaved changes to " + myDraft.DisplayName() + "?";
    BAlert* alert = new BAlert("", question.c_str(), "Discard", "Restore", nullptr, B_WIDTH_AS_USUAL,
                               B_INFO_ALERT);
    int32 answer = alert->Go();
    // Restored edits are unsaved again and get a draft of their own.
    RemoveDraft();
    if (answer == 1)
        myWindow->RestoreDraft(myDraft);
}

void TPeopleApp::MessageReceived(BMessage* message)
{
    if (message->what == SyncService::kProblem) {
        const char* text = "";
        message->FindString("text", &text);
        (new BAlert("", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT))->Go();
        if (mySync)
            mySync->AlertClosed();
        return;
    }
    BApplication::MessageReceived(message);
}

void TPeopleApp::ReadyToRun()
{
    OfferDraft();
}

void TPeopleApp::ArgvReceived(int32 argc, char** argv)
{
    for (int32 i = 1; i < argc; i++) {
        const char* value;
        FIELDS field = ParsePrefillArgument(argv[i], &value);
        if (field == F_END)
            continue;
        myWindow->SetField(field, value);
    }
}

void TPeopleApp::RefsReceived(BMessage* message)
{
    // vCard files opened are imported; of the others only the first is
    // taken.
    std::vector<std::string> cards = TCardWork::CardFilesIn(message);
    if (!cards.empty())
        myWindow->ImportFiles(cards);
    entry_ref ref;
    int32 index = 0;
    for (; message && message->FindRef("refs", index, &ref) == B_OK; index++) {
        BEntry entry(&ref);
        if (std::find(cards.begin(), cards.end(), entry.EntryPath()) == cards.end())
            break;
    }
    if (!message || message->FindRef("refs", index, &ref) != B_OK)
        return;
    // Another file would get 41 attributes written onto it and be renamed
    // at the first edit.
    std::string why;
    if (!IsPersonFile(ref, &why)) {
        std::string text = std::string(kProgramName) + " did not open \u201c" + (ref.name ? ref.name : "?") +
                           "\u201d: " + why + ".";
        BAlert* alert = new BAlert("", text.c_str(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go();
        return;
    }
    myWindow->SetRef(&ref);
}

void TPeopleApp::AboutRequested()
{
    std::string text = std::string(kProgramName) + " " + kProgramVersion +
                       "\n\n"
                       "Your contacts, one person file each, kept in the attributes of the files "
                       "and found by the tree and the search.\n\n"
                       "Written by the Roster Weaver developers.";
    BAlert* alert =
        new BAlert("", text.c_str(), "Gotcha!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
}

}  // namespace rw
