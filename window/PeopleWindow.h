// TPeopleWindow: the one main window. A menu bar over a split pane that holds
// the people tree on the left and, on the right, the search field above the
// editor of the current person. The window opens, starts and saves persons,
// drives the search through the tree, keeps its menus' states current and,
// when it closes as the last main window, stores its position and quits the
// application.
#pragma once

#include <string>
#include <vector>

#include "model/PersonSchema.h"
#include "platform/interface/Window.h"
#include "platform/support/Rect.h"

class BFilePanel;
class BMenuItem;
class BScrollView;
class BTextControl;
class BView;
struct entry_ref;

namespace rw {

struct PersonDraft;
class SplitPane;
class TCardWork;
class TPeopleTreeView;
class TPeopleView;

class TPeopleWindow : public BWindow {
public:
    // `ref` is the person to open (copied) or null for a new person. The
    // window is not shown.
    TPeopleWindow(BRect frame, char* title, entry_ref* ref);
    ~TPeopleWindow() override;

    void MessageReceived(BMessage* msg) override;
    bool QuitRequested() override;
    void MenusBeginning() override;
    // "New Person" is aimed at the focused view; it is taken here wherever
    // the focus is, so that it also works from inside the editor.
    void DispatchMessage(BMessage* msg, BHandler* handler) override;
    // Command keys go to the items of the menu bar first.

    // Writes the default file name ("first last", "/" made "-") into `name`,
    // which has room for 256 bytes.
    void DefaultName(char* name);
    void NewPerson();
    // Puts `text` into an editor field as its text and baseline.
    void SetField(int32 index, const char* text);
    void SaveAs();
    // Opens the person file `ref` (kept as a copy). Safe from any thread:
    // outside the window's own thread the request is queued to the window,
    // so that saving the current person (which may ask the user) happens
    // there, in order with the values given to SetField.
    void SetRef(entry_ref* ref);
    // Opens the person of a draft (a new person when it has no file, or
    // its file is gone) and puts its unsaved edits back. Safe from any
    // thread, like SetRef.
    void RestoreDraft(const PersonDraft& draft);
    // Imports .vcf files (with a summary alert at the end). Safe from any
    // thread, like SetRef.
    void ImportFiles(const std::vector<std::string>& paths);
    // Moves the person shown into the desktop's trash, asking first when it
    // has unsaved changes; afterwards the editor shows a new person.
    void MoveToTrash();

    // Platform-visible for tests: the parts of the window.
    TPeopleView* platform_editor() const { return myPeopleView; }
    TPeopleTreeView* platform_tree() const { return myTreeView; }
    BTextControl* platform_search_field() const { return mySearchField; }
    SplitPane* platform_split_pane() const { return mySplitPane; }
    BFilePanel* platform_panel() const { return myPanel; }
    const entry_ref* platform_ref() const { return myRef; }
    int32 platform_last_result() const { return myLastResult; }
    TCardWork* platform_cards() const { return myCards; }

private:
    // Before the person with a file is left: writes it when something was
    // put into it (an edit, or values from outside), and otherwise leaves
    // the file untouched. When the save fails the user chooses to keep
    // editing (false) or to give the changes up (true).
    bool LeavePerson();
    // After a failed save: true when the user gives the changes up.
    bool DiscardAfterFailure(const std::string& why);
    void ReplaceEditor();
    void SetFileTitle();
    void SetNewTitle();
    void SaveRequested(BMessage* msg);
    void TreeInvoked(BMessage* msg);
    void SearchStep();
    void SetSearchEnabled(bool enabled);
    bool InOwnThread() const;
    int32 CountMainWindows();

    BFilePanel* myPanel;
    BMenuItem* myCopy;
    BMenuItem* myCut;
    BMenuItem* myPaste;
    BMenuItem* myRevert;
    BMenuItem* mySave;
    BMenuItem* myUndo;
    BMenuItem* myTrash;
    TCardWork* myCards;
    SplitPane* mySplitPane;
    TPeopleView* myPeopleView;
    TPeopleTreeView* myTreeView;
    BScrollView* myTreeScrollView;
    BView* myBackTab;
    BTextControl* mySearchField;
    entry_ref* myRef;
    int32 myLastResult;
};

}  // namespace rw
