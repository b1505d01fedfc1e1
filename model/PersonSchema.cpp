#include "model/PersonSchema.h"

#include <cstring>

const char* const kFullNameAttribute = "META:name";
const char* const kPersonMimeType = "application/x-person";
const char* const kAppSignature = "application/x-vnd.Quillmark-PEPL";
const char* const kProgramVersion = "3.0dr8";
const char* const kProgramName = "Roster Weaver";

namespace {
constexpr uint32 T = M_WINDOW_UPDATE_TITLE;
constexpr uint32 D = M_DIRTY;
}  // namespace

// clang-format off
const PersonField kPersonFields[F_END] = {
    // field            attribute          message           modif. idx   info   argv   editor label
    {F_FIRSTNAME,     "META:firstname", M_FIRSTNAME,     T, true,  true,  true, "First name"},
    {F_LASTNAME,      "META:lastname",  M_LASTNAME,      T, true,  true,  true, "Last name"},
    {F_TITLE,         "META:title",     M_TITLE,         D, false, true,  true, "Title"},
    {F_NICKNAME,      "META:nickname",  M_NICKNAME,      D, false, true,  true, "Nickname"},
    {F_GROUPNAME,     "META:group",     M_GROUPNAME,     D, true,  true,  true, ""},
    {F_HADDRESS,      "META:address",   M_HADDRESS,      D, true,  true,  true, "Street"},
    {F_HADDRESS2,     "META:address2",  M_HADDRESS2,     D, false, true,  true, "Street(2)"},
    {F_HCITY,         "META:city",      M_HCITY,         D, true,  true,  true, "City"},
    {F_HSTATE,        "META:state",     M_HSTATE,        D, true,  true,  true, "State"},
    {F_HZIPCODE,      "META:zip",       M_HZIPCODE,      D, false, true,  true, "Zip code"},
    {F_HCOUNTRY,      "META:country",   M_HCOUNTRY,      D, true,  true,  true, "Country"},
    {F_HPHONE,        "META:hphone",    M_HPHONE,        D, true,  true,  true, "Phone"},
    {F_HFAX,          "META:fax",       M_HFAX,          D, false, true,  true, "FAX"},
    {F_HCPHONE,       "META:cphone",    M_HCPHONE,       D, true,  true,  true, "Cell Phone"},
    {F_HEMAIL,        "META:email",     M_HEMAIL,        D, true,  true,  true, "E-mail"},
    {F_HURL,          "META:url",       M_HURL,          D, false, true,  true, "URL"},
    {F_WCOMPANYNAME,  "META:company",   M_WCOMPANYNAME,  D, true,  true,  true, "Company"},
    {F_WPOSITION,     "META:wposition", M_WPOSITION,     D, false, false, true, "Position"},
    {F_WADDRESS,      "META:waddress",  M_WADDRESS,      D, false, true,  true, "Street"},
    {F_WADDRESS2,     "META:waddress2", M_WADDRESS2,     D, false, true,  true, "Street(2)"},
    {F_WCITY,         "META:wcity",     M_WCITY,         D, false, true,  true, "City"},
    {F_WSTATE,        "META:wstate",    M_WSTATE,        D, false, true,  true, "State"},
    {F_WZIPCODE,      "META:wzip",      M_WZIPCODE,      D, false, true,  true, "Zip Code"},
    {F_WCOUNTRY,      "META:wcountry",  M_WCOUNTRY,      D, false, true,  true, "Country"},
    {F_WPHONE,        "META:wphone",    M_WPHONE,        D, true,  true,  true, "Phone"},
    {F_WFAX,          "META:wfax",      M_WFAX,          D, false, true,  true, "FAX"},
    {F_WCPHONE,       "META:wcphone",   M_WCPHONE,       D, true,  true,  true, "Cell Phone"},
    {F_WPAGER,        "META:pager",     M_WPAGER,        D, false, true,  true, "Pager"},
    {F_WEMAIL,        "META:email2",    M_WEMAIL,        D, true,  true,  true, "E-mail"},
    {F_WURL,          "META:url2",      M_WURL,          D, false, true,  true, "URL"},
    {F_IEMAIL3,       "META:email3",    M_IEMAIL3,       D, false, true,  true, "E-mail 3"},
    {F_IEMAIL4,       "META:email4",    M_IEMAIL4,       D, false, true,  true, "E-mail 4"},
    {F_IEMAIL5,       "META:email5",    M_IEMAIL5,       D, false, true,  true, "E-mail 5"},
    {F_IURL3,         "META:url3",      M_IURL3,         D, false, true,  true, "Other URL"},
    {F_IICQ,          "META:icq",       M_IICQ,          D, true,  true,  true, "ICQ UIN"},
    {F_IAIM,          "META:aim",       M_IAIM,          D, false, true,  true, "AIM ident"},
    {F_IYAHOO,        "META:yahoo",     M_IYAHOO,        D, false, true,  true, "Yahoo Messenger"},
    {F_IMSN,          "META:msn",       M_IMSN,          D, false, true,  false, "MSN passport"},
    {F_IJABBER,       "META:jabber",    M_IJABBER,       D, true,  true,  true, "Jabber name"},
    {F_NOTES,         "META:notes",     M_NOTES,         D, false, true,  true, ""},
};
// clang-format on

FIELDS FieldForAttribute(const char* name)
{
    if (!name)
        return F_END;
    for (const PersonField& f : kPersonFields)
        if (strcmp(f.attribute, name) == 0)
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
