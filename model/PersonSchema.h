// The vocabulary every part of the program shares: the 40 person fields, the
// message codes, and one table that says for each field which attribute holds
// it and how the rest of the program treats it. Everything else reads this
// table instead of repeating attribute names.
#pragma once

#include <array>

#include "platform/support/SupportDefs.h"

namespace rw {

enum FIELDS : int32 {
    F_FIRSTNAME = 0,
    F_LASTNAME,
    F_TITLE,
    F_NICKNAME,
    F_GROUPNAME,
    F_HADDRESS,
    F_HADDRESS2,
    F_HCITY,
    F_HSTATE,
    F_HZIPCODE,
    F_HCOUNTRY,
    F_HPHONE,
    F_HFAX,
    F_HCPHONE,
    F_HEMAIL,
    F_HURL,
    F_WCOMPANYNAME,
    F_WPOSITION,
    F_WADDRESS,
    F_WADDRESS2,
    F_WCITY,
    F_WSTATE,
    F_WZIPCODE,
    F_WCOUNTRY,
    F_WPHONE,
    F_WFAX,
    F_WCPHONE,
    F_WPAGER,
    F_WEMAIL,
    F_WURL,
    F_IEMAIL3,
    F_IEMAIL4,
    F_IEMAIL5,
    F_IURL3,
    F_IICQ,
    F_IAIM,
    F_IYAHOO,
    F_IMSN,
    F_IJABBER,
    F_NOTES,
    F_END
};

enum MESSAGES : uint32 {
    M_NEW = 128,
    M_SAVE,
    M_SAVE_AS,
    M_REVERT,
    M_UNDO,
    M_SELECT,
    M_GROUP_MENU,
    M_DIRTY,
    M_WINDOW_UPDATE_TITLE,
    M_FIRSTNAME,  // 137
    M_LASTNAME,
    M_TITLE,
    M_NICKNAME,
    M_GROUPNAME,
    M_HADDRESS,
    M_HADDRESS2,
    M_HCITY,
    M_HSTATE,
    M_HZIPCODE,
    M_HCOUNTRY,
    M_HPHONE,
    M_HFAX,
    M_HCPHONE,
    M_HEMAIL,
    M_HURL,
    M_WCOMPANYNAME,
    M_WPOSITION,
    M_WADDRESS,
    M_WADDRESS2,
    M_WCITY,
    M_WSTATE,
    M_WZIPCODE,
    M_WCOUNTRY,
    M_WPHONE,
    M_WFAX,
    M_WCPHONE,
    M_WPAGER,
    M_WEMAIL,
    M_WURL,
    M_IEMAIL3,
    M_IEMAIL4,
    M_IEMAIL5,
    M_IURL3,
    M_IICQ,
    M_IAIM,
    M_IJABBER,  // 173
    M_IYAHOO,   // 174
    M_IMSN,     // 175
    M_NOTES,    // 176
    M_LAUNCH_HMAIL,
    M_LAUNCH_WMAIL,
    M_LAUNCH_IMAIL3,
    M_LAUNCH_IMAIL4,
    M_LAUNCH_IMAIL5,
    M_LAUNCH_HURL,
    M_LAUNCH_WURL,
    M_LAUNCH_IURL3,
    M_TREE_SELECT,
    M_TREE_INVOKE,
    M_SEARCH,
    M_SEARCH_ACTIVATE,
    M_SEARCH_NEXT,
    M_SEARCH_PREVIOUS,
    M_EXPAND_ALL,
    M_COLLAPSE_ALL,
    M_SEARCH_ENABLE,
    M_SEARCH_DISABLE,
    M_PEOPLE_ACTIVATE,
    M_PREFS_ACTIVATE  // 196
};

static_assert(M_FIRSTNAME == 137 && M_IJABBER == 173 && M_IYAHOO == 174 && M_IMSN == 175);
static_assert(M_NOTES == 176 && M_LAUNCH_HMAIL == 177 && M_TREE_INVOKE == 186);
static_assert(M_SEARCH_ENABLE == 193 && M_PREFS_ACTIVATE == 196);

// Where the left edge of a field's text box in the editor comes from.
enum FieldLeftEdge : uint8 {
    kLabelColumn,  // the tab's label column less the label: a tab's text boxes line up
    kPairRight,    // 218, the second box of a pair on one row
    kZipColumn,    // 283, the zip code beside a state
    kNotesArea,    // the whole tab, inset
};

// A field's place in the editor: its tab, its row (25 pixels apart), its
// left and right edges, and how it follows the editor's resizing.
struct FieldPlace {
    int32 tab;
    int32 row;
    FieldLeftEdge left;
    float right;
    uint32 resizingMode;
};

// One row per field, indexed by FIELDS.
struct PersonField {
    FIELDS field;
    const char* attribute;   // "META:..."
    uint32 message;          // invocation code of the field's control
    uint32 modification;     // modification code of the field's control
    bool indexed;            // an index is requested at start-up
    bool inAttrInfo;         // listed in the Person type's attribute information
    bool commandLine;        // can be set from the command line
    int32 saveRank;          // its place in the order a save writes (kPersonSaveOrder)
    const char* label;       // the editor's label ("" for the group and notes fields)
    uint32 launch;           // M_LAUNCH_* for the mail and web address fields, else 0
    FieldPlace place;        // the editor's place for it
};

extern const PersonField kPersonFields[F_END];

// Every e-mail address and every phone number field, each in the order a
// person's first one is looked for.
extern const std::array<FIELDS, 5> kEmailFields;
extern const std::array<FIELDS, 7> kPhoneFields;

// The order in which a save writes the 41 attributes, read from the table's
// save ranks: field indices, with F_END standing for the full name
// ("META:name").
extern const std::array<FIELDS, F_END + 1> kPersonSaveOrder;

// The full-name attribute: written on every save, no field of its own.
extern const char* const kFullNameAttribute;  // "META:name"
// The type of every person file.
extern const char* const kPersonMimeType;     // "application/x-person"
// The application's signature.
extern const char* const kAppSignature;       // "application/x-vnd.Quillmark-PEPL"

// The program's version, as the window's title and the command line tool
// print it.
extern const char* const kProgramVersion;  // "3.0dr8"
// The program's name, as titles and alerts show it.
extern const char* const kProgramName;     // "Roster Weaver"

// The field's label outside the editor: its editor label, and "Group" and
// "Notes" for the two fields the editor leaves unlabelled.
const char* PersonFieldTitle(FIELDS field);

// The field whose attribute is exactly `name` (case-sensitive), or F_END.
FIELDS FieldForAttribute(const char* name);

// The field that `launch` (an M_LAUNCH_* code) opens, or F_END.
FIELDS FieldForLaunch(uint32 launch);
// True for the launch codes that write mail (the others open a browser).
constexpr bool IsMailLaunch(uint32 launch)
{
    return launch >= M_LAUNCH_HMAIL && launch <= M_LAUNCH_IMAIL5;
}

}  // namespace rw
