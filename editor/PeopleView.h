// TPeopleView: the editor of one person. A tab view with the 40 field
// controls on six tabs, bound to at most one person file: it loads the
// fields from the file's attributes when it is attached, tracks changes
// against the loaded values, writes them back and names the file after the
// person.
#pragma once

#include <string>

#include "model/PersonDraft.h"
#include "model/PersonSchema.h"
#include "platform/interface/TabView.h"

class BEntry;
class BFile;
class BPopUpMenu;
struct entry_ref;

namespace rw {

class TTextControl;

class TPeopleView : public BTabView {
public:
    // Bound to `ref` (opened for reading and writing, links not followed)
    // or, with null, to no file. The controls exist once attached.
    TPeopleView(BRect frame, const char* name, entry_ref* ref);
    ~TPeopleView() override;

    void MessageReceived(BMessage* msg) override;
    // Builds the tabs and controls, loading each value as it goes.
    void AttachedToWindow() override;

    // Refills the group menu from every group in use on the boot volume.
    void BuildGroupMenu();
    // Some field differs from its baseline text.
    bool CheckSave();
    // The current text of a field, or null for an index outside the fields.
    const char* GetField(int32 index);
    // Binds the editor to a file just made and saves into it at once.
    void NewFile(entry_ref* ref);
    // Writes every field into the bound file and names it after the person.
    // When a write fails the user is told which file and why; the file is
    // left as it was and every field stays changed.
    void Save();
    // The same save without a word to the user: B_OK, or the failure with
    // a sentence for an alert in `why` (the file is then as it was).
    status_t TrySave(std::string* why);
    // Values came from outside (the command line, a second launch) since
    // the person was loaded or saved; they are written when it is left.
    bool Prefilled() const { return fPrefilled; }
    // Puts the changed fields of a draft back as edits (they count as
    // changes; the baselines stay the file's).
    void RestoreDraft(const PersonDraft& draft);
    // The unsaved changes are given up: their draft goes.
    void DiscardDraft();
    // Puts data into a field, under the window's lock: with update, as its
    // new text and baseline; without, added to what the field holds.
    void SetField(int32 index, char* data, bool update);
    // Some field has a non-empty selection.
    bool TextSelected();

    // Platform-visible for tests and the window: the field controls and the
    // group menu.
    TTextControl* platform_field(int32 index) const;
    BPopUpMenu* platform_group_menu() const { return fGroups; }

private:
    void UpdateTitle();
    // Keeps the draft in step with the fields: written while something is
    // unsaved, removed once nothing is.
    void NoteChange();
    std::string FullNameToWrite() const;
    void LaunchMail(int32 field);
    void LaunchBrowser(int32 field);

    BFile* fFile;
    BEntry* fEntry;
    BPopUpMenu* fGroups;
    TTextControl* fField[F_END];
    // The full name as the file holds it, and the names it was loaded or
    // last saved with: while those names stay, the full name is kept as it
    // is, so a file whose full name says more than its two names keeps it.
    bool fHasFullName;
    std::string fFullName;
    std::string fSavedFirst;
    std::string fSavedLast;
    bool fPrefilled;
    bool fDrafted;
};

}  // namespace rw
