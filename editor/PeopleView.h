// TPeopleView: the editor of one person. A tab view with the 40 field
// controls on six tabs, bound to at most one person file: it loads the
// fields from the file's attributes when it is attached, tracks changes
// against the loaded values, writes them back and names the file after the
// person.
#pragma once

#include "model/PersonSchema.h"
#include "platform/interface/TabView.h"

class BEntry;
class BFile;
class BPopUpMenu;
class TTextControl;
struct entry_ref;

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
    // When a write fails the user is told which file and why, and the fields
    // not written stay changed.
    void Save();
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
    void LaunchMail(int32 field);
    void LaunchBrowser(int32 field);

    BFile* fFile;
    BEntry* fEntry;
    BPopUpMenu* fGroups;
    TTextControl* fField[F_END];
};
