/*
 * Shows a folder's contents in a window and reports the user's choice as a message. BFilePanel is
 * the owner's side: its setters change the target, message and folder under the window's lock,
 * while the window fills the list, follows keys and clicks, and sends the request. Every way into
 * a folder ends in SetDirectory(), which rebuilds the list from the disk. Save and open panels
 * share one window class, and the presence of the name field tells them apart. The window hides
 * when closed and is destroyed only by its BFilePanel.
 */
#include "platform/interface/FilePanel.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Button.h"
#include "platform/interface/ListView.h"
#include "platform/interface/ScrollView.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Path.h"
#include "platform/support/Json.h"

namespace platform {

namespace {

// Sent by the default button in both modes; MessageReceived() turns it into a save or an open.
constexpr uint32 kPanelSave = rw_fourcc("fpSv");
constexpr uint32 kPanelCancel = rw_fourcc("fpCn");
constexpr uint32 kPanelOpen = rw_fourcc("fpOp");
constexpr uint32 kPanelSelect = rw_fourcc("fpSl");
// Counted in bytes of UTF-8, not in characters.
constexpr size_t kMaxLeafBytes = 255;
// Letters typed within this time of each other make one name to find.
constexpr bigtime_t kTypeAheadPause = 1000000;

const rgb_color kFolder = {208, 168, 72, 255};
const rgb_color kFolderEdge = {128, 96, 32, 255};

// A row of the panel: a file, a folder, or the way up.
class PanelItem : public BStringItem {
public:
    PanelItem(const char* name, bool folder, bool parent)
        : BStringItem(name), isFolder(folder), isParent(parent)
    {
    }
    // Draws in two passes: the background over the full row with the text blanked, then the text
    // moved right of the folder mark. The text is put back between them, so the item is unchanged
    // afterwards.
    void DrawItem(BView* owner, BRect frame, bool complete) override
    {
        if (IsSelected() || complete) {
            // Let the text item paint the whole row's background first,
            // without its text: drawn there too, it would peek out beside
            // the folder mark.
            std::string text = Text();
            SetText("");
            BStringItem::DrawItem(owner, frame, complete);
            SetText(text.c_str());
        }
        BRect text = frame;
        // Files get the same indent as folders, so the names line up.
        text.left += 16;
        if (isFolder) {
            // For a row from 0 to 20 the mark's body runs from 5 to 17. The max() keeps it from
            // turning upside down in a very low row: from 0 to 6, bottom is 7 and not 3.
            float top = frame.top + 3, bottom = std::max(top + 4, frame.bottom - 3);
            BRect box(frame.left + 4, top + 2, frame.left + 15, bottom);
            rgb_color old = owner->HighColor();
            owner->SetHighColor(kFolder);
            owner->FillRect(box);
            owner->FillRect(BRect(box.left, top, box.left + 4, top + 2));
            owner->SetHighColor(kFolderEdge);
            owner->StrokeRect(box);
            owner->SetHighColor(old);
        }
        BStringItem::DrawItem(owner, text, false);
    }

    bool isFolder;
    // Set for the ".." row, which has isFolder set as well, so code that treats it apart must test
    // this one first.
    bool isParent;
};

}  // namespace

class FilePanelView;

// The window behind a BFilePanel. It reads the target, message and filter from the panel when it
// needs them, so a change made through the panel applies to the next request.
class FilePanelWindow : public BWindow {
public:
    FilePanelWindow(BFilePanel* panel, bool modal);

    bool QuitRequested() override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    void Show() override;

    void SetDirectory(const std::string& path);
    void Save();
    void Cancel();
    void Open(int32 row);
    void OpenSelected();
    // Open mode: Enter on a folder goes into it; on files, opens them.
    void OpenOrEnter();
    // Open mode: selects the first row whose name begins with what was typed.
    void TypeAhead(const char* bytes);
    void SelectFirstRow();
    int32 Ask(const char* text, const char* button0, const char* button1, alert_type type);

    // The owner, not owned here; it deletes this window in its destructor and so outlives it.
    BFilePanel* fPanel;
    std::string fPath;  // absolute
    FilePanelView* fBack = nullptr;
    BListView* fList = nullptr;
    // Null in an open panel; the methods test it to tell the modes apart.
    BTextControl* fName = nullptr;
    BButton* fDefault = nullptr;
    // Set by the panel's destructor to let QuitRequested() agree for once.
    bool fQuitting = false;
    // What has been typed so far to find a row; dropped after a pause or a change of folder.
    std::string fTyped;
    bigtime_t fLastTyped = 0;
};

// The panel's background: the folder's path above the list, and the
// inspector's description of the whole panel.
class FilePanelView : public BView {
public:
    FilePanelView(BRect frame, FilePanelWindow* owner)
        : BView(frame, "FilePanelView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW), fOwner(owner)
    {
        SetViewColor(216, 216, 216);
    }
    void Draw(BRect) override
    {
        SetHighColor(0, 0, 0);
        SetLowColor(ViewColor());
        font_height h;
        GetFontHeight(&h);
        DrawString(("Folder: " + fOwner->fPath).c_str(), BPoint(8, 6 + h.ascent));
    }
    void platform_describe(Json& out) const override
    {
        BView::platform_describe(out);
        out.set("mode", fOwner->fPanel->PanelMode() == B_SAVE_PANEL ? "save" : "open");
        out.set("directory", fOwner->fPath);
        Json entries = Json::MakeArray();
        // The ".." row is listed among the entries too.
        for (int32 i = 0; i < fOwner->fList->CountItems(); i++)
            entries.push(static_cast<BStringItem*>(fOwner->fList->ItemAt(i))->Text());
        out.set("entries", std::move(entries));
        if (fOwner->fName)
            out.set("name", fOwner->fName->Text());
    }

private:
    FilePanelWindow* fOwner;
};

FilePanelWindow::FilePanelWindow(BFilePanel* panel, bool modal)
    : BWindow(BRect(120, 100, 539, 419), panel->PanelMode() == B_SAVE_PANEL ? "Save" : "Open",
              modal ? B_MODAL_WINDOW : B_TITLED_WINDOW, 0),
      fPanel(panel)
{
    BRect bounds = Bounds();
    fBack = new FilePanelView(bounds, this);
    AddChild(fBack);

    font_height h;
    be_plain_font->GetHeight(&h);
    float line = std::ceil(h.ascent + h.descent + h.leading);
    float buttonHeight = line + 10;
    float bottom = bounds.bottom - 8;
    // Two buttons of 84 pixels with a gap between them. In the starting window, whose right edge
    // is 419, Cancel covers 235 to 318 and the default button 328 to 411.
    BRect buttons(bounds.right - 8 - 2 * 84 - 8, bottom - buttonHeight, bounds.right - 8, bottom);

    // The scroll view wraps itself around the list, so the list leaves room for the bar at its
    // right.
    BRect listFrame(10, line + 14, bounds.right - 10 - B_V_SCROLL_BAR_WIDTH, buttons.top - 12);
    bool save = panel->PanelMode() == B_SAVE_PANEL;
    // Frees one strip for the name field, which then ends 12 pixels above the buttons, where the
    // list ends in an open panel.
    if (save)
        listFrame.bottom -= line + 14;
    fList = new BListView(listFrame, "PanelList", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES);
    fList->SetSelectionMessage(new BMessage(kPanelSelect));
    fList->SetInvocationMessage(new BMessage(kPanelOpen));
    fBack->AddChild(new BScrollView("PanelScroll", fList, B_FOLLOW_ALL_SIDES, 0, false, true));

    if (save) {
        BRect nameFrame(8, listFrame.bottom + 10, bounds.right - 8, listFrame.bottom + 10 + line + 4);
        fName = new BTextControl(nameFrame, "PanelName", "Name:", "", nullptr,
                                 B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
        fBack->AddChild(fName);
        fName->SetDivider(fName->StringWidth("Name:") + 8);
    }
    auto* cancel = new BButton(BRect(buttons.left, buttons.top, buttons.left + 83, buttons.bottom),
                               "PanelCancel", "Cancel", new BMessage(kPanelCancel),
                               B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    fDefault = new BButton(BRect(buttons.right - 83, buttons.top, buttons.right, buttons.bottom),
                           save ? "PanelSave" : "PanelOpen", save ? "Save" : "Open",
                           new BMessage(kPanelSave), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
    fBack->AddChild(cancel);
    fBack->AddChild(fDefault);
    // Has to follow AddChild(): MakeDefault() does nothing while the button has no window.
    fDefault->MakeDefault(true);
    fList->SetTarget(this);
    cancel->SetTarget(this);
    fDefault->SetTarget(this);
}

bool FilePanelWindow::QuitRequested()
{
    // Closing the panel's window only hides it; its owner deletes it.
    if (fQuitting)
        return true;
    Cancel();
    return false;
}

void FilePanelWindow::Show()
{
    BWindow::Show();
    // In a save panel the whole name is selected, so typing replaces a suggested one. In an open
    // panel a selection made earlier is kept.
    if (Lock()) {
        if (fName) {
            fName->MakeFocus(true);
            fName->TextView()->SelectAll();
        } else {
            // Open mode is driven from the list: arrows, typing, Enter.
            fList->MakeFocus(true);
            if (fList->CurrentSelection() < 0)
                SelectFirstRow();
        }
        Unlock();
    }
}

// Looks at keys before the focused view gets them, so Escape cancels from the name field as well
// as from the list.
void FilePanelWindow::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (message->what == B_KEY_DOWN) {
        const char* bytes = nullptr;
        if (message->FindString("bytes", &bytes) == B_OK && bytes && bytes[0] == B_ESCAPE &&
            bytes[1] == 0) {
            Cancel();
            return;
        }
        uint32 modifiers = uint32(message->GetInt32("modifiers", 0));
        // Only typed text has a "key" of 0, so named keys such as the arrows go on to the list.
        // The uint8 cast lets the bytes of non-ASCII letters through: 0xC3 as a signed char is
        // negative and would fail the test against 0x20. A space passes too and becomes part of
        // the name sought.
        if (!fName && bytes && message->GetInt32("key", -1) == 0 &&
            !(modifiers & (B_COMMAND_KEY | B_CONTROL_KEY | B_OPTION_KEY)) && uint8(bytes[0]) >= 0x20 &&
            bytes[0] != B_DELETE) {
            TypeAhead(bytes);
            return;
        }
    }
    BWindow::DispatchMessage(message, handler);
}

void FilePanelWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
        case kPanelSave:
            if (fName)
                Save();
            else
                OpenOrEnter();
            return;
        case kPanelCancel:
            Cancel();
            return;
        case kPanelOpen:
            Open(message->GetInt32("index", -1));
            return;
        // Picking a file copies its name into the field. Picking a folder leaves the field alone,
        // so a typed name survives the way to another folder.
        case kPanelSelect: {
            auto* item = dynamic_cast<PanelItem*>(fList->ItemAt(fList->CurrentSelection()));
            if (fName && item && !item->isFolder)
                fName->SetText(item->Text());
            return;
        }
        default:
            BWindow::MessageReceived(message);
    }
}

// Lists the folder at `path`. When that is not a folder, the panel keeps its present path and
// rows. Links are followed, and fPath takes the path of the entry they lead to.
void FilePanelWindow::SetDirectory(const std::string& path)
{
    BEntry entry(path.c_str(), true);
    if (entry.InitCheck() != B_OK || !entry.IsDirectory())
        return;
    fPath = entry.EntryPath();
    fList->DeselectAll();
    // RemoveItem() hands each row back and the list does not delete it, so it is deleted here;
    // null ends the loop once the list is empty.
    while (BListItem* item = fList->RemoveItem(int32(0)))
        delete item;

    struct Row {
        std::string name;
        bool folder;
    };
    std::vector<Row> rows;
    BDirectory dir(fPath.c_str());
    BEntry child;
    uint32 flavors = fPanel->fNodeFlavors;
    while (dir.GetNextEntry(&child) == B_OK) {
        // Names that begin with a dot are left out, "." and ".." among them; the way up is added
        // by hand below.
        const char* name = child.Name();
        if (!name || name[0] == '.')
            continue;
        // Follows a link, so that a link to a folder is listed as a folder.
        BEntry target(child.EntryPath().c_str(), true);
        bool folder = target.IsDirectory();
        // No flavors at all means no limit. Folders are kept whatever the flavors say, or the user
        // could not walk through them.
        if (!folder && flavors && !(flavors & B_FILE_NODE))
            continue;
        if (fPanel->fFilter) {
            // The filter sees what the entry leads to, so a folder can be
            // told from a file whatever its name.
            entry_ref ref;
            // Starts zeroed, so the filter does not read stray values when GetStat() fails, as for
            // a link that leads nowhere.
            struct stat st = {};
            target.GetStat(&st);
            // The filter is asked about folders as well as files, and a folder it refuses cannot
            // be entered from the list.
            if (child.GetRef(&ref) != B_OK || !fPanel->fFilter->Filter(&ref, nullptr, &st, nullptr))
                continue;
        }
        rows.push_back({name, folder});
    }
    // Folders come first, then names without regard to case. "README" and "readme" tie in
    // strcasecmp(), and the plain comparison then puts "README" first, so the order does not
    // depend on the disk's.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.folder != b.folder)
            return a.folder;
        int c = strcasecmp(a.name.c_str(), b.name.c_str());
        return c != 0 ? c < 0 : a.name < b.name;
    });
    // The root has nothing above it.
    if (fPath != "/")
        fList->AddItem(new PanelItem("..", true, true));
    for (const Row& row : rows)
        fList->AddItem(new PanelItem(row.name.c_str(), row.folder, false));
    fList->platform_scroll_to(0);
    fTyped.clear();
    // A save panel starts with no row selected: selecting a file would write its name over the one
    // in the field.
    if (!fName)
        SelectFirstRow();
    // The background draws the path, so it must be drawn again.
    fBack->Invalidate();
}

void FilePanelWindow::SelectFirstRow()
{
    int32 count = fList->CountItems();
    if (count == 0)
        return;
    // Passes over ".." when there is anything after it: with five rows, row 1 is selected; with
    // ".." alone, row 0. The cast holds because SetDirectory() fills the list with PanelItems
    // only.
    int32 row = count > 1 && static_cast<PanelItem*>(fList->ItemAt(0))->isParent ? 1 : 0;
    fList->Select(row);
    fList->ScrollToSelection();
}

// "r" and then "e" within the pause look for "re"; after a longer pause "e" starts a new name. The
// first row in list order that matches wins, folders included, and without a match the selection
// stays.
void FilePanelWindow::TypeAhead(const char* bytes)
{
    bigtime_t now = system_time();
    if (now - fLastTyped > kTypeAheadPause)
        fTyped.clear();
    fLastTyped = now;
    fTyped += bytes;
    for (int32 i = 0; i < fList->CountItems(); i++) {
        auto* item = static_cast<PanelItem*>(fList->ItemAt(i));
        if (!item->isParent && strncasecmp(item->Text(), fTyped.c_str(), fTyped.size()) == 0) {
            fList->Select(i);
            fList->ScrollToSelection();
            return;
        }
    }
}

void FilePanelWindow::OpenOrEnter()
{
    int32 row = fList->CurrentSelection(0);
    auto* item = dynamic_cast<PanelItem*>(fList->ItemAt(row));
    // The test for a second selected row limits entering to a folder selected alone. With several
    // rows, OpenSelected() opens the files and passes over the folders.
    if (item && item->isFolder && fList->CurrentSelection(1) < 0)
        Open(row);
    else
        OpenSelected();
}

// Returns the number of the button chosen, counted from 0. Go() waits for the answer, and the
// panel's fAlert points to the alert only during that time.
int32 FilePanelWindow::Ask(const char* text, const char* button0, const char* button1, alert_type type)
{
    auto* alert = new BAlert("", text, button0, button1, nullptr, B_WIDTH_AS_USUAL, type);
    fPanel->fAlert = alert;
    int32 answer = alert->Go();
    fPanel->fAlert = nullptr;
    return answer;
}

// Checks the name, then the folder, then whether a file would be replaced. Any of these can end
// the call with the panel still up and no message sent.
void FilePanelWindow::Save()
{
    std::string name = fName->Text();
    if (const char* problem = BFilePanel::platform_name_problem(name.c_str())) {
        Ask(problem, "OK", nullptr, B_WARNING_ALERT);
        return;
    }
    BDirectory dir(fPath.c_str());
    entry_ref dirRef;
    if (dir.InitCheck() != B_OK || BEntry(fPath.c_str()).GetRef(&dirRef) != B_OK) {
        Ask("This folder cannot be opened any more.", "OK", nullptr, B_WARNING_ALERT);
        return;
    }
    if (BEntry(&dir, name.c_str()).Exists()) {
        std::string question = "\"" + name + "\" already exists in this folder. Replace it?";
        // Button 1 is "Replace"; any other answer leaves everything as it was.
        if (Ask(question.c_str(), "Cancel", "Replace", B_WARNING_ALERT) != 1)
            return;
    }
    // A copy is filled in, so "directory" and "name" do not pile up in the owner's message from
    // one save to the next.
    BMessage request(fPanel->fMessage ? *fPanel->fMessage : BMessage(B_SAVE_REQUESTED));
    request.AddRef("directory", &dirRef);
    request.AddString("name", name.c_str());
    // Without a valid target the request goes to the application.
    if (fPanel->fTarget.IsValid())
        fPanel->fTarget.SendMessage(&request);
    else if (be_app)
        be_app->PostMessage(&request);
    if (fPanel->fHideWhenDone)
        fPanel->Hide();
}

void FilePanelWindow::OpenSelected()
{
    BMessage request(fPanel->fMessage ? *fPanel->fMessage : BMessage(B_REFS_RECEIVED));
    int32 count = 0;
    // Asks for the first, second and further selected row until a negative number says there are
    // no more.
    for (int32 i = 0, row; (row = fList->CurrentSelection(i)) >= 0; i++) {
        auto* item = static_cast<PanelItem*>(fList->ItemAt(row));
        if (item->isFolder)
            continue;  // files are opened; a folder is gone into instead
        entry_ref ref;
        if (BEntry((fPath + "/" + item->Text()).c_str()).GetRef(&ref) == B_OK) {
            request.AddRef("refs", &ref);
            count++;
        }
    }
    // With nothing but folders selected, or files that are gone, no message is sent and the panel
    // stays up.
    if (count == 0)
        return;
    if (fPanel->fTarget.IsValid())
        fPanel->fTarget.SendMessage(&request);
    else if (be_app)
        be_app->PostMessage(&request);
    if (fPanel->fHideWhenDone)
        fPanel->Hide();
}

void FilePanelWindow::Open(int32 row)
{
    // A row out of range, such as the -1 of a message without "index", gives no item and nothing
    // happens.
    auto* item = dynamic_cast<PanelItem*>(fList->ItemAt(row));
    if (!item)
        return;
    if (item->isParent) {
        // "/a/b" goes up to "/a". In "/a" the last slash is at 0, where substr() would give an
        // empty path, so "/" is named outright.
        size_t slash = fPath.find_last_of('/');
        SetDirectory(slash == 0 || slash == std::string::npos ? "/" : fPath.substr(0, slash));
    } else if (item->isFolder) {
        // The root already ends in a slash, so none is added there: "/" and "usr" give "/usr", not
        // "//usr".
        SetDirectory(fPath == "/" ? "/" + std::string(item->Text()) : fPath + "/" + item->Text());
    } else if (fName) {
        // Invoking a file in a save panel is a wish to save under its name, so Save() runs with
        // its question about replacing.
        fName->SetText(item->Text());
        Save();
    } else {
        OpenSelected();
    }
}

// Reached from the Cancel button, Escape and the window's close box. Unlike a request, the notice
// goes only to a valid target and not to the application instead. "old_what" is the code of the
// owner's message, or 0 if there is none.
void FilePanelWindow::Cancel()
{
    if (fPanel->fTarget.IsValid()) {
        BMessage cancel(B_CANCEL);
        cancel.AddInt32("old_what", int32(fPanel->fMessage ? fPanel->fMessage->what : 0));
        fPanel->fTarget.SendMessage(&cancel);
    }
    fPanel->Hide();
}

}  // namespace platform

// Copies the message, so the caller keeps its own. The filter is kept as a bare pointer and not
// deleted here: it must live as long as the panel may list a folder.
BFilePanel::BFilePanel(file_panel_mode mode, BMessenger* target, const entry_ref* directory,
                       uint32 nodeFlavors, bool allowMultipleSelection, BMessage* message,
                       BRefFilter* filter, bool modal, bool hideWhenDone)
    : fMode(mode),
      fTarget(target ? *target : BMessenger()),
      fMessage(message ? new BMessage(*message) : nullptr),
      fFilter(filter),
      fNodeFlavors(nodeFlavors),
      fHideWhenDone(hideWhenDone)
{
    fWindow = new platform::FilePanelWindow(this, modal);
    // The panel goes with its owner, never on its own when the application
    // quits (its owner deletes it, and with it this window).
    platform::MarkWindowOwned(fWindow);
    if (mode == B_OPEN_PANEL && allowMultipleSelection)
        fWindow->fList->SetListType(B_MULTIPLE_SELECTION_LIST);
    if (directory) {
        SetPanelDirectory(directory);
    }
    // The path is still empty when no folder was given or the one given could not be listed. The
    // user's home is tried next, and then the root.
    if (fWindow->fPath.empty()) {
        BPath home;
        if (find_directory(B_USER_DIRECTORY, &home) == B_OK)
            fWindow->SetDirectory(home.Path());
        if (fWindow->fPath.empty())
            fWindow->SetDirectory("/");
    }
}

BFilePanel::~BFilePanel()
{
    if (fWindow->Lock()) {
        // Set under the lock and before Quit(), so that QuitRequested() no longer turns a close
        // into a hide. No Unlock() follows, since Quit() ends the window and its lock with it.
        fWindow->fQuitting = true;
        fWindow->Quit();
    }
    // Deleted after the window has been told to quit, because the window's methods read it.
    delete fMessage;
}

void BFilePanel::Show()
{
    if (fWindow->IsHidden())
        fWindow->Show();
    else if (fWindow->Lock()) {
        fWindow->Activate(true);
        fWindow->Unlock();
    }
}

void BFilePanel::Hide()
{
    // Calls of Hide() on a window add up, so a second one would need a second Show() to undo.
    if (!fWindow->IsHidden())
        fWindow->Hide();
}

bool BFilePanel::IsShowing() const
{
    return !fWindow->IsHidden();
}

BWindow* BFilePanel::Window() const
{
    return fWindow;
}

void BFilePanel::SetTarget(BMessenger target)
{
    // The window's thread reads the target when it sends a request, so it changes only under the
    // window's lock.
    if (fWindow->Lock()) {
        fTarget = target;
        fWindow->Unlock();
    }
}

// Keeps a copy; the caller still owns `message`. Null brings back the standard request,
// B_SAVE_REQUESTED or B_REFS_RECEIVED by mode.
void BFilePanel::SetMessage(BMessage* message)
{
    if (fWindow->Lock()) {
        delete fMessage;
        fMessage = message ? new BMessage(*message) : nullptr;
        fWindow->Unlock();
    }
}

void BFilePanel::SetSaveText(const char* text)
{
    // An open panel has no name field, so the call does nothing there.
    if (fWindow->fName && fWindow->Lock()) {
        fWindow->fName->SetText(text ? text : "");
        fWindow->fName->TextView()->SelectAll();
        fWindow->Unlock();
    }
}

void BFilePanel::SetPanelDirectory(const char* path)
{
    if (path && fWindow->Lock()) {
        fWindow->SetDirectory(path);
        fWindow->Unlock();
    }
}

void BFilePanel::SetPanelDirectory(const entry_ref* ref)
{
    if (!ref)
        return;
    BEntry entry(ref);
    SetPanelDirectory(&entry);
}

// The forms that take a ref or a directory end here, and this one hands the path to the form that
// locks the window.
void BFilePanel::SetPanelDirectory(const BEntry* entry)
{
    if (entry && entry->InitCheck() == B_OK)
        SetPanelDirectory(entry->EntryPath().c_str());
}

void BFilePanel::SetPanelDirectory(const BDirectory* directory)
{
    BEntry entry;
    if (directory && directory->GetEntry(&entry) == B_OK)
        SetPanelDirectory(&entry);
}

void BFilePanel::GetPanelDirectory(entry_ref* ref) const
{
    if (!ref)
        return;
    // When the window cannot be locked, `ref` is left untouched.
    if (fWindow->Lock()) {
        BEntry(fWindow->fPath.c_str()).GetRef(ref);
        fWindow->Unlock();
    }
}

void BFilePanel::Refresh()
{
    if (fWindow->Lock()) {
        // Passes a copy because SetDirectory() assigns fPath while its argument is a reference.
        // The rows are made anew, so the selection and the scroll position are lost.
        fWindow->SetDirectory(std::string(fWindow->fPath));
        fWindow->Unlock();
    }
}

// Returns the sentence to show the user, or null when the name will do. Null and empty names are
// caught first, so the tests after that can read the string.
const char* BFilePanel::platform_name_problem(const char* name)
{
    if (!name || !name[0])
        return "Please type a name for the file.";
    if (std::strchr(name, '/'))
        return "A file name cannot contain \"/\". Please choose another name.";
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return "\".\" and \"..\" name folders, not files. Please choose another name.";
    // strlen() counts bytes: 128 times "é" is 256 bytes and is refused, though it is only 128
    // characters.
    if (std::strlen(name) > platform::kMaxLeafBytes)
        return "This name is too long: a file name can hold at most 255 bytes.";
    return nullptr;
}
