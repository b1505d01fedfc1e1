#include "model/PersonSchema.h"

#include <cstring>

#include "platform/interface/InterfaceDefs.h"

namespace rw {

const char* const kFullNameAttribute = "META:name";
const char* const kPersonMimeType = "application/x-person";
const char* const kAppSignature = "application/x-vnd.Quillmark-PEPL";
const char* const kProgramVersion = "3.0dr8";
const char* const kProgramName = "Roster Weaver";

namespace {
// The modification codes: a first or last name changes the window's title.
constexpr uint32 T = M_WINDOW_UPDATE_TITLE;
constexpr uint32 D = M_DIRTY;
// How a text box follows the editor's resizing: S stretches with it (the
// default), R keeps to its right side, L to its left, LR stretches without
// the top rule.
constexpr uint32 S = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP;
constexpr uint32 R = B_FOLLOW_RIGHT;
constexpr uint32 L = B_FOLLOW_LEFT;
constexpr uint32 LR = B_FOLLOW_LEFT_RIGHT;
// The full name has no row: a save writes it third, after the first and
// last names it is made of.
constexpr int32 kFullNameSaveRank = 2;
}  // namespace

// m is the modification code, ord the save rank, launch the message a click
// on the label sends, rt the right edge.
// clang-format off
constexpr PersonField kPersonFields[F_END] = {
    //  field        attribute         message         m  idx    info   argv   ord label              launch          tab row left edge     rt   mode
    {F_FIRSTNAME,    "META:firstname", M_FIRSTNAME,    T, true,  true,  true,  0,  "First name",      0,              {0, 0,  kLabelColumn, 207, S}},
    {F_LASTNAME,     "META:lastname",  M_LASTNAME,     T, true,  true,  true,  1,  "Last name",       0,              {0, 0,  kPairRight,   404, R}},
    {F_TITLE,        "META:title",     M_TITLE,        D, false, true,  true,  4,  "Title",           0,              {0, 1,  kLabelColumn, 207, L}},
    {F_NICKNAME,     "META:nickname",  M_NICKNAME,     D, false, true,  true,  5,  "Nickname",        0,              {0, 1,  kPairRight,   404, LR}},
    {F_GROUPNAME,    "META:group",     M_GROUPNAME,    D, true,  true,  true,  3,  "",                0,              {0, 2,  kLabelColumn, 405, S}},
    {F_HADDRESS,     "META:address",   M_HADDRESS,     D, true,  true,  true,  6,  "Street",          0,              {1, 0,  kLabelColumn, 405, S}},
    {F_HADDRESS2,    "META:address2",  M_HADDRESS2,    D, false, true,  true,  7,  "Street(2)",       0,              {1, 1,  kLabelColumn, 405, S}},
    {F_HCITY,        "META:city",      M_HCITY,        D, true,  true,  true,  8,  "City",            0,              {1, 2,  kLabelColumn, 405, S}},
    {F_HSTATE,       "META:state",     M_HSTATE,       D, true,  true,  true,  9,  "State",           0,              {1, 3,  kLabelColumn, 272, S}},
    {F_HZIPCODE,     "META:zip",       M_HZIPCODE,     D, false, true,  true,  10, "Zip code",        0,              {1, 3,  kZipColumn,   403, R}},
    {F_HCOUNTRY,     "META:country",   M_HCOUNTRY,     D, true,  true,  true,  11, "Country",         0,              {1, 4,  kLabelColumn, 405, S}},
    {F_HPHONE,       "META:hphone",    M_HPHONE,       D, true,  true,  true,  12, "Phone",           0,              {1, 5,  kLabelColumn, 207, S}},
    {F_HFAX,         "META:fax",       M_HFAX,         D, false, true,  true,  13, "FAX",             0,              {1, 5,  kPairRight,   404, R}},
    {F_HCPHONE,      "META:cphone",    M_HCPHONE,      D, true,  true,  true,  14, "Cell Phone",      0,              {1, 6,  kLabelColumn, 207, S}},
    {F_HEMAIL,       "META:email",     M_HEMAIL,       D, true,  true,  true,  15, "E-mail",          M_LAUNCH_HMAIL, {1, 7,  kLabelColumn, 405, S}},
    {F_HURL,         "META:url",       M_HURL,         D, false, true,  true,  16, "URL",             M_LAUNCH_HURL,  {1, 8,  kLabelColumn, 405, S}},
    {F_WCOMPANYNAME, "META:company",   M_WCOMPANYNAME, D, true,  true,  true,  17, "Company",         0,              {2, 0,  kLabelColumn, 405, S}},
    {F_WPOSITION,    "META:wposition", M_WPOSITION,    D, false, false, true,  18, "Position",        0,              {2, 1,  kLabelColumn, 405, S}},
    {F_WADDRESS,     "META:waddress",  M_WADDRESS,     D, false, true,  true,  19, "Street",          0,              {2, 2,  kLabelColumn, 405, S}},
    {F_WADDRESS2,    "META:waddress2", M_WADDRESS2,    D, false, true,  true,  20, "Street(2)",       0,              {2, 3,  kLabelColumn, 405, S}},
    {F_WCITY,        "META:wcity",     M_WCITY,        D, false, true,  true,  21, "City",            0,              {2, 4,  kLabelColumn, 405, S}},
    {F_WSTATE,       "META:wstate",    M_WSTATE,       D, false, true,  true,  22, "State",           0,              {2, 5,  kLabelColumn, 272, S}},
    {F_WZIPCODE,     "META:wzip",      M_WZIPCODE,     D, false, true,  true,  23, "Zip Code",        0,              {2, 5,  kZipColumn,   403, R}},
    {F_WCOUNTRY,     "META:wcountry",  M_WCOUNTRY,     D, false, true,  true,  24, "Country",         0,              {2, 6,  kLabelColumn, 405, S}},
    {F_WPHONE,       "META:wphone",    M_WPHONE,       D, true,  true,  true,  25, "Phone",           0,              {2, 7,  kLabelColumn, 207, S}},
    {F_WFAX,         "META:wfax",      M_WFAX,         D, false, true,  true,  26, "FAX",             0,              {2, 7,  kPairRight,   404, R}},
    {F_WCPHONE,      "META:wcphone",   M_WCPHONE,      D, true,  true,  true,  27, "Cell Phone",      0,              {2, 8,  kLabelColumn, 207, S}},
    {F_WPAGER,       "META:pager",     M_WPAGER,       D, false, true,  true,  28, "Pager",           0,              {2, 8,  kPairRight,   404, R}},
    {F_WEMAIL,       "META:email2",    M_WEMAIL,       D, true,  true,  true,  29, "E-mail",          M_LAUNCH_WMAIL, {2, 9,  kLabelColumn, 405, S}},
    {F_WURL,         "META:url2",      M_WURL,         D, false, true,  true,  30, "URL",             M_LAUNCH_WURL,  {2, 10, kLabelColumn, 405, S}},
    {F_IEMAIL3,      "META:email3",    M_IEMAIL3,      D, false, true,  true,  31, "E-mail 3",        M_LAUNCH_IMAIL3,{3, 0,  kLabelColumn, 405, S}},
    {F_IEMAIL4,      "META:email4",    M_IEMAIL4,      D, false, true,  true,  32, "E-mail 4",        M_LAUNCH_IMAIL4,{3, 1,  kLabelColumn, 405, S}},
    {F_IEMAIL5,      "META:email5",    M_IEMAIL5,      D, false, true,  true,  33, "E-mail 5",        M_LAUNCH_IMAIL5,{3, 2,  kLabelColumn, 405, S}},
    {F_IURL3,        "META:url3",      M_IURL3,        D, false, true,  true,  39, "Other URL",       M_LAUNCH_IURL3, {3, 3,  kLabelColumn, 405, S}},
    {F_IICQ,         "META:icq",       M_IICQ,         D, true,  true,  true,  34, "ICQ UIN",         0,              {3, 4,  kLabelColumn, 207, S}},
    {F_IAIM,         "META:aim",       M_IAIM,         D, false, true,  true,  35, "AIM ident",       0,              {3, 4,  kPairRight,   404, S}},
    {F_IYAHOO,       "META:yahoo",     M_IYAHOO,       D, false, true,  true,  38, "Yahoo Messenger", 0,              {3, 5,  kLabelColumn, 207, S}},
    {F_IMSN,         "META:msn",       M_IMSN,         D, false, true,  false, 37, "MSN passport",    0,              {3, 5,  kPairRight,   404, S}},
    {F_IJABBER,      "META:jabber",    M_IJABBER,      D, true,  true,  true,  36, "Jabber name",     0,              {3, 6,  kLabelColumn, 405, S}},
    {F_NOTES,        "META:notes",     M_NOTES,        D, false, true,  true,  40, "",                0,              {4, 0,  kNotesArea,   0,   S}},
};
// clang-format on

namespace {

// Every row in its field's place, and the save ranks with the full name's a
// permutation of 0..F_END: checked here, so a new row cannot break either.
constexpr bool RowsInFieldOrder()
{
    for (int32 i = 0; i < F_END; i++)
        if (kPersonFields[i].field != FIELDS(i))
            return false;
    return true;
}
static_assert(RowsInFieldOrder(), "kPersonFields is indexed by FIELDS");

// The editor fills its tabs one after the other, in field order.
constexpr bool TabsInFieldOrder()
{
    for (int32 i = 1; i < F_END; i++)
        if (kPersonFields[i].place.tab < kPersonFields[i - 1].place.tab)
            return false;
    return true;
}
static_assert(TabsInFieldOrder(), "the fields of a tab follow one another");

constexpr std::array<FIELDS, F_END + 1> SaveOrderFromRanks()
{
    std::array<FIELDS, F_END + 1> order{};
    std::array<bool, F_END + 1> taken{};
    order[kFullNameSaveRank] = F_END;
    taken[kFullNameSaveRank] = true;
    for (const PersonField& f : kPersonFields) {
        if (f.saveRank < 0 || f.saveRank > F_END || taken[f.saveRank])
            throw "each save rank is used once, from 0 to F_END";
        order[f.saveRank] = f.field;
        taken[f.saveRank] = true;
    }
    return order;
}

}  // namespace

constexpr std::array<FIELDS, F_END + 1> kPersonSaveOrder = SaveOrderFromRanks();

const std::array<FIELDS, 5> kEmailFields = {F_HEMAIL, F_WEMAIL, F_IEMAIL3, F_IEMAIL4, F_IEMAIL5};
const std::array<FIELDS, 7> kPhoneFields = {F_HPHONE, F_HCPHONE, F_WPHONE, F_WCPHONE, F_HFAX, F_WFAX, F_WPAGER};

FIELDS FieldForAttribute(const char* name)
{
    if (!name)
        return F_END;
    for (const PersonField& f : kPersonFields)
        if (strcmp(f.attribute, name) == 0)
            return f.field;
    return F_END;
}

FIELDS FieldForLaunch(uint32 launch)
{
    if (launch == 0)
        return F_END;
    for (const PersonField& f : kPersonFields)
        if (f.launch == launch)
            return f.field;
    return F_END;
}

const char* PersonFieldTitle(FIELDS field)
{
    if (field < 0 || field >= F_END)
        return "";
    // The two fields the editor shows without a label of their own: the
    // group field sits beside its menu, the notes fill their own tab.
    if (field == F_GROUPNAME)
        return "Group";
    if (field == F_NOTES)
        return "Notes";
    return kPersonFields[field].label;
}

}  // namespace rw
