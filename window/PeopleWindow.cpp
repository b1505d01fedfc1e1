/*
 * Runs the main window: a tree of persons beside a search field and the editor of one person, plus
 * the menus that act on them. myRef decides what is shown: null means a new person without a file,
 * otherwise it is the window's own copy of the file's ref, from which the editor is built. Menus,
 * tree, panels and calls from other threads arrive as messages in MessageReceived, which offers
 * unknown ones to myCards and then to BWindow. A person with a file gives way to another only
 * after LeavePerson agrees, so a failed save keeps the edits on screen. SaveAs merely opens a
 * panel; the file is made later, in SaveRequested.
 */
#include "window/PeopleWindow.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/DraftKeeper.h"
#include "model/WindowPosition.h"
#include "editor/PeopleView.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/Alert.h"
#include "platform/interface/Clipboard.h"
#include "platform/interface/FilePanel.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuBar.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/ScrollView.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/View.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/NodeInfo.h"
#include "platform/storage/Path.h"
#include "platform/storage/Trash.h"
#include "platform/support/UnicodeChar.h"
#include "tree/AbstractItem.h"
#include "tree/GroupItem.h"
#include "tree/PersonItem.h"
#include "tree/PeopleTreeView.h"
#include "widgets/SplitPane.h"
#include "window/CardWork.h"

namespace rw {

namespace {

const char* const kEditorName = "PeopleView";
// SearchStep writes these two into the search field itself, and compares the field's text with
// them to tell its own notice from what the user typed.
const char* const kNoMorePrefix = "no more in this direction for";
const char* const kNothingPrefix = "nothing appropriate for";
// FormatCut gets a bare pointer and assumes this size, so each buffer handed to it, or to
// DefaultName, must be this long.
constexpr size_t kTextBuffer = 256;

// SetRef and SetField called from another thread, handed to the window's.
constexpr uint32 kQueuedSetRef = rw_fourcc("PWsr");
constexpr uint32 kQueuedSetField = rw_fourcc("PWsf");
// A queued message carries its arguments as data: here the encoded draft as raw bytes, below one
// "path" string per file. The handler in MessageReceived calls the same public method again, which
// then finds itself in the window's thread.
constexpr uint32 kQueuedRestore = rw_fourcc("PWrd");
constexpr uint32 kQueuedImport = rw_fourcc("PWim");
constexpr uint32 kMoveToTrash = rw_fourcc("PWtr");

const rgb_color kGrey = {216, 216, 216, 255};

// printf into a 256-byte buffer, cut at a character boundary when the
// result is longer than the buffer.
void FormatCut(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring pass uses up an argument list, so it runs on a copy and args stays fresh for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    int needed = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length means the format could not be carried out; the caller then gets an empty
    // string rather than an unset buffer.
    if (needed < 0) {
        buffer[0] = '\0';
        va_end(args);
        return;
    }
    // The whole text is formatted first, with one byte more for the ending zero: a result of 300
    // bytes takes 301 here and is then cut to fit the 256 of the buffer.
    std::string full(size_t(needed) + 1, '\0');
    vsnprintf(full.data(), full.size(), format, args);
    va_end(args);
    BUnicodeChar::CopyCut(buffer, kTextBuffer, full.c_str());
}

// The menu owns the item; the returned pointer only lets the caller retarget or disable it. A
// shortcut of 0 means none.
BMenuItem* Item(BMenu* menu, const char* label, uint32 what, char shortcut)
{
    BMenuItem* item = new BMenuItem(label, new BMessage(what), shortcut);
    menu->AddItem(item);
    return item;
}

}  // namespace

// The ref is copied, so the caller keeps its own; a null ref starts with a new person. The title
// passed in lasts only until SetFileTitle or SetNewTitle replaces it below. myRef has to be set
// before the editor is made, since the editor is built from it.
TPeopleWindow::TPeopleWindow(BRect frame, char* title, entry_ref* ref)
    : BWindow(frame, title, B_TITLED_WINDOW, 0, B_CURRENT_WORKSPACE),
      myPanel(nullptr),
      myCopy(nullptr),
      myCut(nullptr),
      myPaste(nullptr),
      myRevert(nullptr),
      mySave(nullptr),
      myUndo(nullptr),
      myTrash(nullptr),
      myCards(nullptr),
      mySplitPane(nullptr),
      myPeopleView(nullptr),
      myTreeView(nullptr),
      myTreeScrollView(nullptr),
      myBackTab(nullptr),
      mySearchField(nullptr),
      myRef(nullptr),
      myLastResult(0)
{
    BMenuBar* bar = new BMenuBar(BRect(0, 0, 32768, 15), "RosterweaverMenuBar",
                                 B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_ITEMS_IN_ROW, true);
    BMenu* file = new BMenu("File", B_ITEMS_IN_COLUMN);
    // A null handler with the window as looper sends the message to whichever view has the focus;
    // DispatchMessage turns M_NEW back to the window.
    Item(file, "New Person", M_NEW, 'N')->SetTarget(nullptr, this);
    Item(file, "Close", B_QUIT_REQUESTED, 'W');
    file->AddSeparatorItem();
    mySave = Item(file, "Save", M_SAVE, 'S');
    // Save and Revert start disabled; MenusBeginning sets them afresh each time a menu opens.
    mySave->SetEnabled(false);
    Item(file, "Save as\u2026", M_SAVE_AS, 0);
    myRevert = Item(file, "Revert", M_REVERT, 'R');
    myRevert->SetEnabled(false);
    file->AddSeparatorItem();
    Item(file, "Import\u2026", kCardImportChosen, 0);
    Item(file, "Export\u2026", kCardExportChosen, 0);
    myTrash = Item(file, "Move to Trash", kMoveToTrash, B_DELETE);
    file->AddSeparatorItem();
    Item(file, "About\u2026", B_ABOUT_REQUESTED, 0)->SetTarget(be_app);
    file->AddSeparatorItem();
    Item(file, "Quit", B_QUIT_REQUESTED, 'Q');

    BMenu* edit = new BMenu("Edit", B_ITEMS_IN_COLUMN);
    myUndo = Item(edit, "Undo", M_UNDO, 'Z');
    edit->AddSeparatorItem();
    myCut = Item(edit, "Cut", B_CUT, 'X');
    // Cut, Copy and Paste go to the view that has the focus, so they work in the search field as
    // well as in the editor's fields.
    myCut->SetTarget(nullptr, this);
    myCopy = Item(edit, "Copy", B_COPY, 'C');
    myCopy->SetTarget(nullptr, this);
    myPaste = Item(edit, "Paste", B_PASTE, 'V');
    myPaste->SetTarget(nullptr, this);
    edit->AddSeparatorItem();
    Item(edit, "Select all", M_SELECT, 'A');
    edit->AddSeparatorItem();
    Item(edit, "Search", M_SEARCH_ACTIVATE, 'F');
    Item(edit, "Next", M_SEARCH_NEXT, 'G');
    Item(edit, "Previous", M_SEARCH_PREVIOUS, 'H')->SetEnabled(false);
    edit->AddSeparatorItem();
    Item(edit, "Collapse all", M_COLLAPSE_ALL, 'L');
    Item(edit, "Extand all", M_EXPAND_ALL, 'D');

    bar->AddItem(file);
    bar->AddItem(edit);
    AddChild(bar);

    if (ref) {
        myRef = new entry_ref(*ref);
        SetFileTitle();
    } else {
        SetNewTitle();
    }

    BRect rect = Bounds();
    rect.top = 16;  // below the menu bar, down to the window's bottom
    BView* back = new BView(rect, "WindowBackView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    back->SetViewColor(kGrey);

    myTreeView = new TPeopleTreeView(BRect(0, 0, 180, 385), "PeopleTreeView");
    myTreeScrollView = new BScrollView("PeopleMainScroll", myTreeView, B_FOLLOW_ALL_SIDES, 0, false, true,
                                       B_FANCY_BORDER);
    myTreeScrollView->SetViewColor(kGrey);

    myBackTab = new BView(BRect(0, 0, 440, 390), "PeopleBackView", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    myBackTab->SetViewColor(kGrey);

    mySearchField = new BTextControl(BRect(20, 5, 425, 35), "searchField", "search for", "type a bit\u2026",
                                     new BMessage(M_SEARCH), B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW | B_NAVIGABLE);
    mySearchField->SetViewColor(kGrey);
    // The divider leaves 7 pixels between the label and the text, whatever the font's width.
    mySearchField->SetDivider(mySearchField->StringWidth("search for") + 7);
    // There is nothing to search at first; SetSearchEnabled turns the field on.
    mySearchField->SetEnabled(false);
    myBackTab->AddChild(mySearchField);

    // ReplaceEditor puts later editors at the same corner, 5 and 41, so the two places must change
    // together.
    myPeopleView = new TPeopleView(BRect(5, 41, 440, 390), kEditorName, myRef);
    myBackTab->AddChild(myPeopleView);

    BRect backBounds = back->Bounds();
    BRect splitFrame(5, 5, backBounds.Width() - 5, backBounds.Height() - 5);
    mySplitPane = new SplitPane(splitFrame, myTreeScrollView, myBackTab, B_FOLLOW_ALL_SIDES);
    mySplitPane->SetViewColor(kGrey);
    mySplitPane->SetBarThickness(BPoint(7, 7));
    mySplitPane->SetBarPosition(BPoint(180, 180));
    // These least widths belong with the size limits below: 180 for the tree, 7 for the bar and
    // 440 for the editor make 627.
    mySplitPane->SetMinSizeOne(BPoint(180, 180));
    mySplitPane->SetMinSizeTwo(BPoint(440, 440));
    back->AddChild(mySplitPane);

    myCards = new TCardWork(this);

    Lock();
    SetSizeLimits(627, 32768, 415, 32768);
    // Everything inside back is nested by now, so this one call attaches the tree, the search
    // field and the editor together.
    AddChild(back);
    Unlock();
}

// myCards goes first, because its destructor waits for the thread of an import or export that may
// still be using this window. The panel is no child of the window and has to be deleted here; the
// attached views are deleted by BWindow.
TPeopleWindow::~TPeopleWindow()
{
    delete myCards;
    delete myRef;
    delete myPanel;
}

// A negative id means the window's thread is not running yet, so the caller may act directly.
// Otherwise only the window's own thread gets true, and the methods that ask here post a message
// to themselves instead.
bool TPeopleWindow::InOwnThread() const
{
    thread_id own = Thread();
    return own < 0 || own == find_thread(nullptr);
}

// Call it after myRef has changed. A missing name gives an empty one, and a title too long for the
// buffer is cut.
void TPeopleWindow::SetFileTitle()
{
    char title[kTextBuffer];
    FormatCut(title, "%s %s - %s", kProgramName, kProgramVersion, myRef && myRef->name ? myRef->name : "");
    SetTitle(title);
}

void TPeopleWindow::SetNewTitle()
{
    char title[kTextBuffer];
    FormatCut(title, "%s %s - New Person", kProgramName, kProgramVersion);
    SetTitle(title);
}

// Throws the editor away and builds one from myRef, so set myRef first and save or discard what
// was typed: it goes with the old view. Pointers to the old editor are dead afterwards. The frame
// follows the present size of myBackTab, as the window may have been resized.
void TPeopleWindow::ReplaceEditor()
{
    Lock();
    BRect bounds = myBackTab->Bounds();
    BRect frame(5, 41, bounds.Width(), bounds.Height());
    if (myPeopleView) {
        myBackTab->RemoveChild(myPeopleView);
        delete myPeopleView;
    }
    myPeopleView = new TPeopleView(frame, kEditorName, myRef);
    myBackTab->AddChild(myPeopleView);
    Unlock();
}

// Shows the person of this file, or leaves all as it was when the present one cannot be left.
// There is no return value; a caller that must know compares myRef afterwards, as RestoreDraft
// does. The ref is copied, but it must not be myRef itself, which is deleted before the copy is
// made. The lock nests, so ReplaceEditor may take it again.
void TPeopleWindow::SetRef(entry_ref* ref)
{
    if (!ref)
        return;
    if (!InOwnThread()) {
        BMessage queued(kQueuedSetRef);
        queued.AddRef("refs", ref);
        PostMessage(&queued, this);
        return;
    }
    Lock();
    if (myRef) {
        if (!LeavePerson()) {
            // The save failed and the user keeps editing: what was typed
            // stays on screen rather than being replaced by the other person.
            Unlock();
            return;
        }
        delete myRef;
        myRef = new entry_ref(*ref);
        ReplaceEditor();
        SetFileTitle();
    } else if (myPeopleView->CheckSave()) {
        // A new person with typed text has no file to save to, so only the save panel opens. myRef
        // stays null and the person asked for is not shown.
        SaveAs();
    } else {
        myRef = new entry_ref(*ref);
        ReplaceEditor();
        SetFileTitle();
    }
    Unlock();
}

// Puts a kept draft back on screen: over its file when that still exists, otherwise as a new
// person. It gives up silently when the person now shown cannot be left, so that no present edits
// are overwritten.
void TPeopleWindow::RestoreDraft(const PersonDraft& draft)
{
    if (!InOwnThread()) {
        BMessage queued(kQueuedRestore);
        // The message holds its own copy of the bytes, so the draft and this string may go as soon
        // as it is posted.
        std::string bytes = EncodeDraft(draft);
        queued.AddData("draft", B_RAW_TYPE, bytes.data(), ssize_t(bytes.size()));
        PostMessage(&queued, this);
        return;
    }
    Lock();
    PersonDraft restore = draft;
    entry_ref ref;
    // A ref can be made for a name that no longer exists as long as its directory does, hence the
    // extra Exists.
    bool hasFile = !draft.path.empty() && get_ref_for_path(draft.path.c_str(), &ref) == B_OK &&
                   BEntry(&ref, false).Exists();
    if (hasFile) {
        SetRef(&ref);
        if (!myRef || *myRef != ref) {
            Unlock();
            return;  // the person shown could not be left
        }
    } else {
        // Its file is gone: every value it had comes back in a new person.
        for (int32 i = 0; i < F_END; i++)
            restore.changed[i] = !restore.value[i].empty();
        // An untouched new person is ready to take the draft as it is; anything else has to make
        // way first.
        if (myRef || myPeopleView->CheckSave())
            NewPerson();
        // Looks again, because NewPerson may have met a failed save, or only opened the save panel
        // and left the typed text in the editor.
        if (myRef || myPeopleView->CheckSave()) {
            Unlock();
            return;
        }
    }
    myPeopleView->RestoreDraft(restore);
    Unlock();
}

// From another thread the paths travel as several strings under one name and are read back by
// index, so their order holds.
void TPeopleWindow::ImportFiles(const std::vector<std::string>& paths)
{
    if (!InOwnThread()) {
        BMessage queued(kQueuedImport);
        for (const std::string& path : paths)
            queued.AddString("path", path.c_str());
        PostMessage(&queued, this);
        return;
    }
    Lock();
    myCards->Import(paths);
    Unlock();
}

// Does nothing for a person without a file. On Cancel or a failed move the editor and its edits
// stay untouched.
void TPeopleWindow::MoveToTrash()
{
    if (!myRef)
        return;
    std::string name = myRef->name ? myRef->name : "";
    if (myPeopleView->CheckSave()) {
        std::string question = "The changes to " + name + " are not saved. Move " + name +
                               " to the Trash and give the changes up?";
        BAlert* alert = new BAlert("", question.c_str(), "Cancel", "Move to Trash", nullptr, B_WIDTH_AS_USUAL,
                                   B_INFO_ALERT);
        // Go gives the index of the button, 0 for Cancel and 1 for Move to Trash; whatever is not
        // 1 counts as a refusal.
        if (alert->Go() != 1)
            return;
    }
    // An empty path means the ref leads nowhere any more; it is reported like a failed move.
    std::string path = BEntry(myRef).EntryPath();
    status_t status = path.empty() ? B_ENTRY_NOT_FOUND : move_to_trash(path.c_str());
    if (status != B_OK) {
        char text[kTextBuffer];
        FormatCut(text, "I couldn't move %s to the Trash: %s.", name.c_str(), status_text(status));
        BAlert* alert = new BAlert("", text, "Sorry!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go();
        return;
    }
    // As when the file is gone: the tree drops it through its live query,
    // and the editor shows nobody.
    myPeopleView->DiscardDraft();
    // The order matters: the draft is discarded while its editor still exists, then myRef becomes
    // null, and only then is the editor rebuilt, now empty of any person.
    delete myRef;
    myRef = nullptr;
    ReplaceEditor();
    SetNewTitle();
}

// With a file, the person is left and an empty editor takes its place. Without one, typed text is
// not thrown away: the save panel opens and the text stays in the editor until SaveRequested gives
// it a file.
void TPeopleWindow::NewPerson()
{
    if (myRef) {
        if (!LeavePerson())
            return;  // a failed save keeps the person and what was typed
        delete myRef;
        myRef = nullptr;
        ReplaceEditor();
    } else if (myPeopleView->CheckSave()) {
        SaveAs();
    }
    SetNewTitle();
}

// Shows why a save failed and returns true only if the user gives the changes up. False means the
// caller must stop and leave the editor alone.
bool TPeopleWindow::DiscardAfterFailure(const std::string& why)
{
    BAlert* alert = new BAlert("", why.c_str(), "Keep editing", "Discard changes", nullptr, B_WIDTH_AS_USUAL,
                               B_INFO_ALERT);
    if (alert->Go() != 1)
        return false;
    // The draft has to go too, or it would keep the discarded text for the next start.
    myPeopleView->DiscardDraft();
    return true;
}

// True means the caller may now delete myRef and replace the editor: nothing needed saving, the
// save worked, or the user discarded the changes. Only for a person with a file; the callers
// handle a new one through SaveAs.
bool TPeopleWindow::LeavePerson()
{
    // Looking is not writing: a person nobody put anything into stays as
    // its file is, name included.
    if (!myPeopleView->CheckSave() && !myPeopleView->Prefilled())
        return true;
    std::string why;
    if (myPeopleView->TrySave(&why) == B_OK)
        return true;
    return DiscardAfterFailure(why);
}

// Builds the file name the save panel suggests from first and last name; name must hold
// kTextBuffer bytes. With both fields empty it is a single blank.
void TPeopleWindow::DefaultName(char* name)
{
    const char* first = myPeopleView->GetField(F_FIRSTNAME);
    const char* last = myPeopleView->GetField(F_LASTNAME);
    FormatCut(name, "%s %s", first ? first : "", last ? last : "");
    for (char* c = name; *c; c++) {
        // A slash would split the name into a path, so "A/B" and "Lee" give "A-B Lee". Going byte
        // by byte is fine in UTF-8, where no part of a longer character equals a slash.
        if (*c == '/')
            *c = '-';
    }
}

void TPeopleWindow::SetField(int32 index, const char* text)
{
    if (!InOwnThread()) {
        BMessage queued(kQueuedSetField);
        queued.AddInt32("index", index);
        queued.AddString("text", text ? text : "");
        PostMessage(&queued, this);
        return;
    }
    // The editor is given a writable copy; a null text counts as empty and so clears the field.
    std::string value(text ? text : "");
    Lock();
    if (myPeopleView)
        myPeopleView->SetField(index, value.data(), true);
    Unlock();
}

// Returns as soon as the panel is up, before anything is saved. The user's choice comes back as
// B_SAVE_REQUESTED, so a caller must not go on as if the person had a file.
void TPeopleWindow::SaveAs()
{
    char name[kTextBuffer];
    DefaultName(name);
    if (!myPanel) {
        BMessenger target(this);
        // Made once and kept: the panel is not modal and hides itself after use. The folder is
        // therefore set only the first time, and later the panel stays where the user left it.
        myPanel = new BFilePanel(B_SAVE_PANEL, &target, nullptr, 0, false, nullptr, nullptr, false, true);
        myPanel->SetSaveText(name);
        BPath home;
        if (find_directory(B_USER_DIRECTORY, &home, true) == B_OK) {
            BDirectory homeDir(home.Path());
            BEntry people;
            // Starts in the folder "people" of the home directory, which is created if missing. If
            // neither works, the panel keeps its default folder.
            if (homeDir.InitCheck() == B_OK && homeDir.FindEntry("people", &people) == B_OK) {
                myPanel->SetPanelDirectory(&people);
            } else if (homeDir.InitCheck() == B_OK) {
                BDirectory made;
                if (homeDir.CreateDirectory("people", &made) == B_OK)
                    myPanel->SetPanelDirectory(&made);
            }
        }
    } else {
        // The panel's window runs its own thread, so it is locked before it is touched. While it
        // is showing it only comes to the front, because a new suggestion would overwrite the name
        // being typed.
        BWindow* panel = myPanel->Window();
        if (panel->Lock()) {
            if (myPanel->IsShowing())
                panel->Activate(true);
            else
                myPanel->SetSaveText(name);
            panel->Unlock();
        }
    }
    if (!myPanel->IsShowing())
        myPanel->Show();
}

// Second half of SaveAs: creates the file, marks it as a person and hands it to the editor. myRef
// changes only after each step before it has worked, so an early return leaves the window with the
// person it had.
void TPeopleWindow::SaveRequested(BMessage* msg)
{
    entry_ref dirRef;
    if (msg->FindRef("directory", &dirRef) != B_OK)
        return;
    const char* name = nullptr;
    if (msg->FindString("name", &name) != B_OK || !name)
        return;
    BDirectory dir(&dirRef);
    if (dir.InitCheck() != B_OK)
        return;
    BFile file;
    // With false, a name that already exists is accepted rather than refused.
    if (dir.CreateFile(name, &file, false) != B_OK) {
        char text[kTextBuffer];
        FormatCut(text, "I couldn't create %s.", name);
        BAlert* alert = new BAlert("", text, "Sorry!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go();
        return;
    }
    BNodeInfo(&file).SetType(kPersonMimeType);
    BEntry entry;
    entry_ref created;
    if (dir.FindEntry(name, &entry, false) != B_OK || entry.GetRef(&created) != B_OK)
        return;
    delete myRef;
    // NewFile needs the finished ref, which is why the editor is told last.
    myRef = new entry_ref(created);
    SetFileTitle();
    myPeopleView->NewFile(myRef);
}

// Opens the person of the invoked row. Row 0, groups and other items without a person are ignored.
void TPeopleWindow::TreeInvoked(BMessage* msg)
{
    int32 index = 0;
    if (msg->FindInt32("index", &index) != B_OK || index <= 0)
        return;
    AbstractItem* item = dynamic_cast<AbstractItem*>(myTreeView->ItemAt(index));
    if (!item || !item->IsPerson())
        return;
    // SetRef gets a copy and so does not depend on how long the tree keeps the item.
    entry_ref ref(*static_cast<PersonItem*>(item)->GetRef());
    SetRef(&ref);
}

// Finds the next match from myLastResult on and shows that person. Indices here count the tree's
// full list, including persons in collapsed groups. A hit at 4 sets myLastResult to 5, where the
// next step goes on; 0 means a search from the start.
void TPeopleWindow::SearchStep()
{
    const char* text = mySearchField->Text();
    std::string search(text ? text : "");
    int32 found = myTreeView->FindIncompletePerson(search.c_str(), myLastResult, 0);
    if (found > 0 && found < myTreeView->GetCount()) {
        AbstractItem* item = dynamic_cast<AbstractItem*>(myTreeView->FullListItemAt(found));
        if (!item || !item->IsPerson())
            return;
        myTreeView->CollapseAllGroups();
        myTreeView->DeselectAll();
        myTreeView->ExpandGroupFromPerson(found);
        // The visible row is known only now, since collapsing and expanding groups shifts it;
        // found is an index into the full list and cannot be used to select.
        int32 row = myTreeView->IndexOf(item);
        if (row >= 0)
            myTreeView->Select(row);
        myTreeView->ScrollToSelection();
        entry_ref ref(*static_cast<PersonItem*>(item)->GetRef());
        SetRef(&ref);
        myLastResult = found + 1;
        return;
    }
    // A value other than 0 means this search has had a hit before, so the notice says "no more"
    // instead of "nothing".
    const char* prefix = myLastResult != 0 ? kNoMorePrefix : kNothingPrefix;
    // The field may still hold the last notice. Without this test each further step would wrap it
    // in another one.
    if (std::strncmp(search.c_str(), prefix, std::strlen(prefix)) != 0) {
        // The prefix, a blank and two quotes leave this much for the text.
        size_t room = kTextBuffer - 1 - std::strlen(prefix) - 3;
        char cut[kTextBuffer];
        // After "nothing appropriate for", 23 bytes, 229 are left for the text, plus one for the
        // ending zero. Cutting here and not in FormatCut keeps the closing quote.
        BUnicodeChar::CopyCut(cut, room + 1, search.c_str());
        char status[kTextBuffer];
        FormatCut(status, "%s \"%s\"", prefix, cut);
        mySearchField->SetText(status);
    }
    mySearchField->MakeFocus(true);
}

void TPeopleWindow::SetSearchEnabled(bool enabled)
{
    // Also called straight from the tree's builder thread.
    if (LockLooper()) {
        // Reached only with the window locked; when the lock fails, the field stays as it is.
        mySearchField->SetEnabled(enabled);
        UnlockLooper();
    }
}

// Sees messages before any view does, which lets it take vCard drops and redirect M_NEW.
void TPeopleWindow::DispatchMessage(BMessage* msg, BHandler* handler)
{
    if (msg->WasDropped()) {
        // Dropped vCard files are imported, wherever on the window they
        // land; any other drop goes on to the view under the pointer.
        std::vector<std::string> cards = TCardWork::CardFilesIn(msg);
        if (!cards.empty()) {
            // One vCard file is enough to claim the whole drop; other files dropped along with it
            // are not passed on.
            myCards->Import(cards);
            return;
        }
    }
    if (msg->what == M_NEW && handler != this) {
        BWindow::DispatchMessage(msg, this);
        return;
    }
    BWindow::DispatchMessage(msg, handler);
}

void TPeopleWindow::MessageReceived(BMessage* msg)
{
    switch (msg->what) {
        case M_NEW:
            NewPerson();
            break;
        case M_SAVE:
            // A person with a file is saved by the editor itself; a new one first needs a name and
            // a folder.
            if (myRef)
                myPeopleView->MessageReceived(msg);
            else
                SaveAs();
            break;
        case M_SAVE_AS:
            SaveAs();
            break;
        case M_REVERT:
        case M_SELECT:
        case M_LAUNCH_HMAIL:
        case M_LAUNCH_WMAIL:
        case M_LAUNCH_IMAIL3:
        case M_LAUNCH_IMAIL4:
        case M_LAUNCH_IMAIL5:
        // The editor opens web addresses in the browser only when it gets
        // these; nothing else in the window acts on them.
        case M_LAUNCH_HURL:
        case M_LAUNCH_WURL:
        case M_LAUNCH_IURL3:
            myPeopleView->MessageReceived(msg);
            break;
        case M_GROUP_MENU: {
            const char* group = nullptr;
            if (msg->FindString("group", &group) == B_OK && group) {
                std::string value(group);
                myPeopleView->SetField(F_GROUPNAME, value.data(), false);
            }
            break;
        }
        // Selecting a row does not change the editor; only invoking it does. That is why
        // SearchStep calls SetRef itself after its selection.
        case M_TREE_SELECT:
            break;
        case M_TREE_INVOKE:
            TreeInvoked(msg);
            break;
        case M_SEARCH:
            // A new search text starts at the top, while M_SEARCH_NEXT goes on behind the last
            // hit.
            myLastResult = 0;
            SearchStep();
            break;
        case M_SEARCH_NEXT:
            SearchStep();
            break;
        case M_SEARCH_ACTIVATE:
            mySearchField->MakeFocus(true);
            // Going back to the field also starts over, so the following Next searches from the
            // top.
            myLastResult = 0;
            break;
        case M_SEARCH_PREVIOUS:
            break;
        case M_SEARCH_ENABLE:
            SetSearchEnabled(true);
            break;
        case M_SEARCH_DISABLE:
            SetSearchEnabled(false);
            break;
        case M_EXPAND_ALL:
            myTreeView->ExpandAllGroups();
            break;
        case M_COLLAPSE_ALL:
            myTreeView->CollapseAllGroups();
            break;
        // Live query updates arrive at the window, but it is the tree that keeps the persons.
        case B_QUERY_UPDATE:
            myTreeView->MessageReceived(msg);
            break;
        case B_SAVE_REQUESTED:
            SaveRequested(msg);
            break;
        case kQueuedSetRef: {
            entry_ref ref;
            if (msg->FindRef("refs", &ref) == B_OK)
                SetRef(&ref);
            break;
        }
        case kQueuedRestore: {
            const void* data = nullptr;
            ssize_t size = 0;
            PersonDraft draft;
            // A draft that is missing or cannot be decoded is dropped without a word, and the
            // editor stays as it is.
            if (msg->FindData("draft", B_RAW_TYPE, &data, &size) == B_OK &&
                DecodeDraft(std::string(static_cast<const char*>(data), size_t(size)), &draft))
                RestoreDraft(draft);
            break;
        }
        case kCardImportChosen:
            myCards->ChooseImport();
            break;
        case kCardExportChosen:
            myCards->ChooseExport();
            break;
        case kMoveToTrash:
            MoveToTrash();
            break;
        case kQueuedImport: {
            std::vector<std::string> paths;
            const char* path = nullptr;
            for (int32 i = 0; msg->FindString("path", i, &path) == B_OK; i++)
                paths.emplace_back(path);
            ImportFiles(paths);
            break;
        }
        case kQueuedSetField: {
            int32 index = F_END;
            const char* text = nullptr;
            if (msg->FindInt32("index", &index) == B_OK && msg->FindString("text", &text) == B_OK)
                SetField(index, text);
            break;
        }
        default:
            // myCards is asked first because the messages of its panels, thread and progress
            // window come here too; it returns false for those that are not its own.
            if (!myCards->MessageReceived(msg))
                BWindow::MessageReceived(msg);
            break;
    }
}

// Counts the windows that hold an editor, recognised by the view's name, so alerts and panels do
// not count. This window is included.
int32 TPeopleWindow::CountMainWindows()
{
    int32 count = 0;
    for (int32 i = 0; be_app; i++) {
        BWindow* window = be_app->WindowAt(i);
        if (!window)
            break;
        // This window is looked at directly; the timed lock is only for the others.
        if (window == this) {
            if (FindView(kEditorName))
                count++;
            continue;
        }
        // Another window runs its own thread: look while it is locked, but
        // never wait long on one that may be waiting on this window.
        if (window->LockWithTimeout(100000) == B_OK) {
            if (window->FindView(kEditorName))
                count++;
            window->Unlock();
        }
    }
    return count;
}

// False keeps the window open. Unsaved changes are settled first, then card work is stopped, and
// only the last main window takes the application with it.
bool TPeopleWindow::QuitRequested()
{
    // Ended from outside (a logout, a lost display): nobody is there to
    // answer, and the draft keeps what was typed for the next start.
    DraftKeeper* keeper = DraftKeeper::Current();
    // Without a keeper the user is asked as usual.
    bool fromOutside = keeper && keeper->EndingFromOutside();
    if (!fromOutside && myPeopleView && myPeopleView->CheckSave()) {
        BAlert* alert = new BAlert("", "Person is modified, what to do ?", "Let me see", "Just quit",
                                   "Save & quit", B_WIDTH_AS_USUAL, B_INFO_ALERT);
        // The buttons count from 0: 2 is "Save & quit", 1 is "Just quit", and the rest, "Let me
        // see" included, stays.
        switch (alert->Go()) {
            case 2:
                if (!myRef) {
                    // The panel has only been opened and nothing is saved yet, so closing now
                    // would lose the text. The user quits again once the file exists.
                    SaveAs();
                    return false;
                }
                {
                    std::string why;
                    if (myPeopleView->TrySave(&why) != B_OK && !DiscardAfterFailure(why))
                        return false;  // not saved: stay, with the edits
                }
                break;
            case 1:
                myPeopleView->DiscardDraft();
                break;
            default:
                return false;
        }
    }
    // Every card imported so far is in its file; the rest are not read.
    myCards->Stop();
    // The count includes this window, so 1 means that no other main window was found. Only then is
    // the position stored for later and the application asked to quit, by message, as it runs in a
    // thread of its own.
    if (CountMainWindows() <= 1) {
        StoreWindowPosition(Frame().LeftTop());
        myTreeView->KillTreeBuilder();
        if (be_app)
            be_app->PostMessage(B_QUIT_REQUESTED);
    }
    return true;
}

// Called just before a menu opens, so the items are matched to the editor's state here and need no
// upkeep while the user types.
void TPeopleWindow::MenusBeginning()
{
    bool changed = myPeopleView->CheckSave();
    mySave->SetEnabled(changed);
    myRevert->SetEnabled(changed);
    myTrash->SetEnabled(myRef != nullptr);
    myUndo->SetEnabled(false);
    bool selected = myPeopleView->TextSelected();
    myCut->SetEnabled(selected);
    myCopy->SetEnabled(selected);
    bool text = false;
    // The clipboard is shared and may be read only while locked. If the lock fails or it holds no
    // plain text, Paste stays disabled.
    if (be_clipboard && be_clipboard->Lock()) {
        BMessage* data = be_clipboard->Data();
        text = data && data->HasData("text/plain", B_MIME_TYPE);
        be_clipboard->Unlock();
    }
    myPaste->SetEnabled(text);
    myPeopleView->BuildGroupMenu();
}

}  // namespace rw
