/*
 * Builds the field controls from the person schema, fills them from the bound file and carries
 * edits back to it. Commands arrive in MessageReceived, and edits there and in SetField lead to
 * NoteChange, which compares the controls with their baselines and keeps or drops the draft.
 * TrySave does the writing and resets the baselines only after success; Save adds the alert. The
 * first-name control doubles as the sign that the view has been attached, so much of the code
 * checks it before touching the fields.
 */
#include "editor/PeopleView.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "model/DraftKeeper.h"
#include "model/PersonFile.h"
#include "editor/PersonLaunch.h"
#include "model/GroupNames.h"
#include "editor/TTextControl.h"
#include "platform/app/Message.h"
#include "platform/interface/Alert.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/PopUpMenu.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Path.h"

namespace rw {

namespace {

// Counts the terminating zero: TTextControl lets at most 255 bytes be typed.
constexpr int32 kFieldLength = 256;

struct TabInfo {
    const char* label;
    const char* viewName;
};

// The Notes tab's view shares its name with the Internet tab's.
const TabInfo kTabs[] = {
    {"General", "0"}, {"Personal", "1"}, {"Professional", "2"},
    {"Internet", "3"}, {"Notes", "3"},   {"Preferences", "4"},
};
constexpr int32 kTabCount = int32(sizeof(kTabs) / sizeof(kTabs[0]));

// The label column of a tab: where its left-column labels end.
float LabelColumn(const BFont& font, int32 tab)
{
    switch (tab) {
        case 0:
            return std::max(font.StringWidth("First name"), font.StringWidth("Group") + 30) + 18;
        case 1:
        case 2:
            return font.StringWidth("Cell Phone") + 18;
        case 3:
            return font.StringWidth("Yahoo Messenger") + 18;
        default:
            return 0;
    }
}

// Turns a schema place into a frame inside the tab. The notes area ignores row and right edge:
// shifted by 5 and then inset by 15, it starts 20 from the left and top and ends 10 short of the
// right and bottom.
BRect PlaceFor(const PersonField& field, const BFont& font, float column, BRect bounds)
{
    const FieldPlace& place = field.place;
    if (place.left == kNotesArea) {
        BRect notes = bounds;
        notes.OffsetBy(5, 5);
        notes.InsetBy(15, 15);
        return notes;
    }
    // Rows are 25 apart and 16 high, so row 3 runs from 85 to 101.
    float top = 10 + 25 * place.row;
    float left = 0;
    switch (place.left) {
        case kLabelColumn:
            // Right-aligns the label. TTextControl puts its divider 7 after the label, so with the
            // same font each text starts at column - 4, whatever the label's length.
            left = column - font.StringWidth(field.label) - 11;
            break;
        case kPairRight:
            left = 218;
            break;
        case kZipColumn:
            left = 283;
            break;
        case kNotesArea:
            break;
    }
    return BRect(left, top, place.right, top + 16);
}

}  // namespace

// The view owns both objects made from `ref`. `fField()` sets every control pointer to null, which
// the checks for an unattached view depend on.
TPeopleView::TPeopleView(BRect frame, const char* name, entry_ref* ref)
    : BTabView(frame, name, B_WIDTH_FROM_LABEL, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE),
      fFile(nullptr),
      fEntry(nullptr),
      fGroups(nullptr),
      fField(),
      fHasFullName(false),
      fPrefilled(false),
      fDrafted(false)
{
    if (ref) {
        fFile = new BFile(ref, B_READ_WRITE);
        fEntry = new BEntry(ref, false);
    }
}

TPeopleView::~TPeopleView()
{
    delete fFile;
    delete fEntry;
}

void TPeopleView::AttachedToWindow()
{
    // The tab view's own hook is left out on purpose: the tabs are selected
    // below, once they all exist. Built once, on the first attachment.
    if (fField[F_FIRSTNAME])
        return;
    BFont plain(be_plain_font);
    SetViewColor(216, 216, 216);
    // The tab views get the bounds of the area under the tabs: the tab view
    // sizes each of them to it, and controls that follow the right side
    // would otherwise move by the difference.
    BRect bounds = ContainerView()->Bounds();

    fHasFullName = fFile && ReadPersonText(fFile, kFullNameAttribute, &fFullName);

    std::string value;
    int32 next = 0;
    for (int32 tab = 0; tab < kTabCount; tab++) {
        BView* view = new BView(bounds, kTabs[tab].viewName, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE);
        view->SetViewColor(216, 216, 216);
        float column = LabelColumn(plain, tab);
        // `next` carries on from tab to tab, so the schema has to list its fields grouped by tab
        // in ascending order. A field out of that order would stop the loop, and neither it nor
        // those after it would get a control.
        for (; next < F_END && kPersonFields[next].place.tab == tab; next++) {
            const PersonField& schema = kPersonFields[next];
            ReadPersonText(fFile, schema.attribute, &value);
            TTextControl* control = new TTextControl(PlaceFor(schema, plain, column, bounds), schema.label,
                                                     kFieldLength, value.c_str(), int32(schema.modification),
                                                     int32(schema.message), schema.place.resizingMode);
            control->SetTarget(this);
            view->AddChild(control);
            fField[schema.field] = control;
            // The string is shared by all fields; clearing it keeps one field's text from showing
            // up in the next.
            value.clear();

            // Runs when the last-name control has just been made, so the first name must come
            // earlier in the schema. Both must be empty, otherwise the file's own names win.
            if (schema.field == F_LASTNAME && fHasFullName && !fField[F_FIRSTNAME]->Text()[0] &&
                !fField[F_LASTNAME]->Text()[0]) {
                // A file that knows only the full name (as other programs
                // write them): split it at its last blank. That is what the
                // file says, so it is the baseline, not a change.
                size_t blank = fFullName.rfind(' ');
                // "Mary Ann Lee" has its last blank at 8 and gives "Mary Ann" and "Lee". A name
                // without a blank goes entirely into the first name.
                std::string first = blank == std::string::npos ? fFullName : fFullName.substr(0, blank);
                std::string last = blank == std::string::npos ? std::string() : fFullName.substr(blank + 1);
                fField[F_FIRSTNAME]->SetText(first.c_str());
                fField[F_FIRSTNAME]->Update();
                fField[F_LASTNAME]->SetText(last.c_str());
                fField[F_LASTNAME]->Update();
            }
            if (schema.field == F_GROUPNAME) {
                // The menu takes the place of the field's label: its right edge lies 3 past the
                // control's left edge and it extends leftwards from there.
                BRect menuFrame = control->Frame();
                menuFrame.right = menuFrame.left + 3;
                menuFrame.left = menuFrame.right - plain.StringWidth("Group") - 30;
                menuFrame.top -= 1;
                fGroups = new BPopUpMenu("Group", true, true, B_ITEMS_IN_COLUMN);
                fGroups->SetRadioMode(false);
                BMenuField* field = new BMenuField(menuFrame, "", "", fGroups, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                                                   B_WILL_DRAW | B_NAVIGABLE);
                field->SetDivider(0);
                field->SetFont(&plain, B_FONT_ALL);
                field->SetEnabled(true);
                view->AddChild(field);
            }
        }
        AddTab(view);
        TabAt(tab)->SetLabel(kTabs[tab].label);
    }

    // Taken after any split above, so a full name that was split still counts as matching its two
    // names and is written back unchanged.
    fSavedFirst = fField[F_FIRSTNAME]->Text();
    fSavedLast = fField[F_LASTNAME]->Text();

    Select(1);
    Select(0);
    fField[F_FIRSTNAME]->MakeFocus(true);
}

TTextControl* TPeopleView::platform_field(int32 index) const
{
    return index >= 0 && index < F_END ? fField[index] : nullptr;
}

bool TPeopleView::CheckSave()
{
    for (TTextControl* field : fField) {
        if (field && field->Changed())
            return true;
    }
    return false;
}

const char* TPeopleView::GetField(int32 index)
{
    if (index < 0 || index >= F_END || !fField[index])
        return nullptr;
    return fField[index]->Text();
}

bool TPeopleView::TextSelected()
{
    for (TTextControl* field : fField) {
        if (!field)
            continue;
        int32 start, finish;
        field->TextView()->GetSelection(&start, &finish);
        if (start != finish)
            return true;
    }
    return false;
}

// A null `data` stands for empty text. An index without a control is ignored, so calls before the
// view is attached have no effect.
void TPeopleView::SetField(int32 index, char* data, bool update)
{
    if (index < 0 || index >= F_END || !fField[index])
        return;
    const char* text = data ? data : "";
    BWindow* window = Window();
    bool locked = window && window->Lock();
    TTextControl* field = fField[index];
    if (update) {
        field->SetText(text);
        field->Update();
        // Update makes the new text the baseline, so CheckSave won't report it; this flag is what
        // remembers that the value has yet to be written.
        fPrefilled = true;
    } else {
        BTextView* box = field->TextView();
        int32 start, finish;
        box->GetSelection(&start, &finish);
        // A selection is replaced; otherwise the text is appended after a comma, so "Work" plus
        // "Family" becomes "Work,Family". An empty field takes the text without a comma.
        if (start != finish) {
            box->Delete();
            box->Insert(text);
        } else if (box->TextLength() > 0) {
            box->Select(box->TextLength(), box->TextLength());
            box->Insert(",");
            box->Insert(text);
            box->Select(box->TextLength(), box->TextLength());
        } else {
            field->SetText(text);
        }
        NoteChange();
    }
    if (locked)
        window->Unlock();
}

// A file with full name "Dr. Ann Lee" and names "Ann" and "Lee" keeps its title until either name
// is edited; from then on the full name is built from the two fields.
std::string TPeopleView::FullNameToWrite() const
{
    const char* first = fField[F_FIRSTNAME]->Text();
    const char* last = fField[F_LASTNAME]->Text();
    if (fHasFullName && fSavedFirst == first && fSavedLast == last)
        return fFullName;
    return PersonFullName(first, last);
}

status_t TPeopleView::TrySave(std::string* why)
{
    // Before the controls exist there is nothing to save, and writing would
    // empty the file.
    if (!fFile || !fEntry || !fField[F_FIRSTNAME])
        return B_OK;
    // These point into the controls' own text, so no control may have its text changed until the
    // last use of `values` below.
    const char* values[F_END];
    for (int32 i = 0; i < F_END; i++)
        values[i] = fField[i] ? fField[i]->Text() : "";
    std::string fullName = FullNameToWrite();
    const char* failed = nullptr;
    // The file pointer goes in by address, so SavePerson can put another open file in its place;
    // use fFile afterwards, not an earlier copy of it.
    status_t status = SavePerson(&fFile, fEntry, values, fullName, &failed);
    if (status != B_OK) {
        if (why) {
            BPath path;
            std::string where =
                path.SetTo(fEntry) == B_OK ? path.Path() : (fEntry->Name() ? fEntry->Name() : "?");
            *why = "I couldn't save " + where + ": " + status_text(status);
            if (failed)
                *why += std::string(" (writing ") + failed + ")";
            *why += ". The file is as it was; what you typed is kept.";
        }
        return status;
    }

    // Reached only after a successful write. Moving the baselines earlier would make a failed save
    // look like a finished one, and the unsaved text would no longer count as changed.
    for (TTextControl* field : fField)
        field->Update();
    fHasFullName = true;
    fFullName = fullName;
    fSavedFirst = values[F_FIRSTNAME];
    fSavedLast = values[F_LASTNAME];
    fPrefilled = false;
    // With the baselines moved nothing is changed any more, so this drops the draft.
    NoteChange();
    return B_OK;
}

void TPeopleView::Save()
{
    std::string why;
    if (TrySave(&why) == B_OK)
        return;
    BAlert* alert = new BAlert("", why.c_str(), "Sorry!", nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
    alert->Go();
}

// Without a current keeper no draft is kept. The draft holds all fields with their changed marks,
// and its path stays unset when no file is bound.
void TPeopleView::NoteChange()
{
    DraftKeeper* keeper = DraftKeeper::Current();
    if (!keeper || !fField[F_FIRSTNAME])
        return;
    if (CheckSave()) {
        PersonDraft draft;
        BPath path;
        if (fEntry && path.SetTo(fEntry) == B_OK)
            draft.path = path.Path();
        for (int32 i = 0; i < F_END; i++) {
            draft.value[i] = fField[i]->Text();
            draft.changed[i] = fField[i]->Changed();
        }
        keeper->Note(draft);
        fDrafted = true;
    } else if (fDrafted) {
        keeper->Forget();
        fDrafted = false;
    }
}

// Leaves the fields alone, so a later NoteChange writes a new draft if they still differ from
// their baselines.
void TPeopleView::DiscardDraft()
{
    DraftKeeper* keeper = DraftKeeper::Current();
    if (keeper && fDrafted)
        keeper->Forget();
    fDrafted = false;
}

void TPeopleView::RestoreDraft(const PersonDraft& draft)
{
    if (!fField[F_FIRSTNAME])
        return;
    for (int32 i = 0; i < F_END; i++) {
        // Unmarked fields keep what the file holds now, even if the draft recorded an older text
        // for them.
        if (draft.changed[i])
            fField[i]->SetText(draft.value[i].c_str());
    }
    // Notes the restored edits as this view's own draft, so that a later save or revert removes
    // it.
    NoteChange();
}

// `ref` must not be null. The old file is let go first, and the fields keep their text, which Save
// then writes to the new one.
void TPeopleView::NewFile(entry_ref* ref)
{
    delete fFile;
    fFile = nullptr;
    delete fEntry;
    fEntry = nullptr;
    fFile = new BFile(ref, B_READ_WRITE);
    fEntry = new BEntry(ref, false);
    Save();
}

void TPeopleView::BuildGroupMenu()
{
    if (!fGroups)
        return;
    // RemoveItem hands the item over to the caller, hence the delete. The cast picks the overload
    // that takes an index, since a plain 0 could also be a null pointer.
    while (BMenuItem* item = fGroups->RemoveItem(int32(0)))
        delete item;
    const char* key = "group";
    for (const std::string& name : CollectGroupNames()) {
        BMessage* message = new BMessage(M_GROUP_MENU);
        message->AddString(key, name.c_str());
        fGroups->AddItem(new BMenuItem(name.c_str(), message));
    }
    // A disabled entry keeps the menu from opening empty and cannot be chosen.
    if (fGroups->CountItems() == 0) {
        BMenuItem* none = new BMenuItem("none", new BMessage(M_GROUP_MENU));
        fGroups->AddItem(none);
        none->SetEnabled(false);
    }
}

void TPeopleView::UpdateTitle()
{
    BWindow* window = Window();
    if (!window)
        return;
    const char* first = fField[F_FIRSTNAME]->Text();
    const char* last = fField[F_LASTNAME]->Text();
    std::string title = std::string(kProgramName) + " " + kProgramVersion + " - ";
    if (first[0] || last[0]) {
        title += first;
        title += ' ';
        title += last;
    } else {
        title += "Unknown person";
    }
    window->SetTitle(title.c_str());
}

void TPeopleView::LaunchMail(int32 field)
{
    StartWithArgument(kMailProgram, MailtoArgument(fField[field]->Text()));
}

// Text that BrowserArgument refuses starts nothing, and the user gets no message.
void TPeopleView::LaunchBrowser(int32 field)
{
    std::string url;
    if (BrowserArgument(fField[field]->Text(), &url))
        StartWithArgument(kBrowserProgram, url);
}

void TPeopleView::MessageReceived(BMessage* msg)
{
    if (!fField[F_FIRSTNAME]) {
        // Not attached yet: there is nothing to act on.
        return;
    }
    switch (msg->what) {
        case M_SAVE:
            Save();
            return;
        case M_REVERT:
            for (TTextControl* field : fField)
                field->Revert();
            // All fields are back at their baselines, so this drops the draft too.
            NoteChange();
            return;
        case M_SELECT:
            for (TTextControl* field : fField) {
                BTextView* box = field->TextView();
                // Only the field with the focus is selected; without one the command does nothing.
                if (box->IsFocus()) {
                    box->Select(0, box->TextLength());
                    return;
                }
            }
            return;
        case M_DIRTY:
            NoteChange();
            return;
        case M_WINDOW_UPDATE_TITLE:
            UpdateTitle();
            NoteChange();
            return;
        default:
            break;
    }
    // F_END means the code is no launch command. The others come from a click on a field's label,
    // which TTextControl hands to the window.
    FIELDS launched = FieldForLaunch(msg->what);
    if (launched != F_END) {
        if (IsMailLaunch(msg->what))
            LaunchMail(launched);
        else
            LaunchBrowser(launched);
        return;
    }
    if (msg->WasDropped()) {
        BAlert* alert = new BAlert("Message dropped", "soon i will do something with what you dropped :)", "OK",
                                   nullptr, nullptr, B_WIDTH_AS_USUAL, B_INFO_ALERT);
        alert->Go();
    }
}

}  // namespace rw
