#include "model/PersonSchema.h"

#include <cstring>

const char* const kFullNameAttribute = "META:name";
const char* const kPersonMimeType = "application/x-person";
const char* const kAppSignature = "application/x-vnd.Quillmark-PEPL";

namespace {
constexpr uint32 T = M_WINDOW_UPDATE_TITLE;
constexpr uint32 D = M_DIRTY;
}  // namespace

// clang-format off
const PersonField kPersonFields[F_END] = {
    // field            attribute          message           modif. idx   info   argv
    {F_FIRSTNAME,     "META:firstname", M_FIRSTNAME,     T, true,  true,  true},
    {F_LASTNAME,      "META:lastname",  M_LASTNAME,      T, true,  true,  true},
    {F_TITLE,         "META:title",     M_TITLE,         D, false, true,  true},
    {F_NICKNAME,      "META:nickname",  M_NICKNAME,      D, false, true,  true},
    {F_GROUPNAME,     "META:group",     M_GROUPNAME,     D, true,  true,  true},
    {F_HADDRESS,      "META:address",   M_HADDRESS,      D, true,  true,  true},
    {F_HADDRESS2,     "META:address2",  M_HADDRESS2,     D, false, true,  true},
    {F_HCITY,         "META:city",      M_HCITY,         D, true,  true,  true},
    {F_HSTATE,        "META:state",     M_HSTATE,        D, true,  true,  true},
    {F_HZIPCODE,      "META:zip",       M_HZIPCODE,      D, false, true,  true},
    {F_HCOUNTRY,      "META:country",   M_HCOUNTRY,      D, true,  true,  true},
    {F_HPHONE,        "META:hphone",    M_HPHONE,        D, true,  true,  true},
    {F_HFAX,          "META:fax",       M_HFAX,          D, false, true,  true},
    {F_HCPHONE,       "META:cphone",    M_HCPHONE,       D, true,  true,  true},
    {F_HEMAIL,        "META:email",     M_HEMAIL,        D, true,  true,  true},
    {F_HURL,          "META:url",       M_HURL,          D, false, true,  true},
    {F_WCOMPANYNAME,  "META:company",   M_WCOMPANYNAME,  D, true,  true,  true},
    {F_WPOSITION,     "META:wposition", M_WPOSITION,     D, false, false, true},
    {F_WADDRESS,      "META:waddress",  M_WADDRESS,      D, false, true,  true},
    {F_WADDRESS2,     "META:waddress2", M_WADDRESS2,     D, false, true,  true},
    {F_WCITY,         "META:wcity",     M_WCITY,         D, false, true,  true},
    {F_WSTATE,        "META:wstate",    M_WSTATE,        D, false, true,  true},
    {F_WZIPCODE,      "META:wzip",      M_WZIPCODE,      D, false, true,  true},
    {F_WCOUNTRY,      "META:wcountry",  M_WCOUNTRY,      D, false, true,  true},
    {F_WPHONE,        "META:wphone",    M_WPHONE,        D, true,  true,  true},
    {F_WFAX,          "META:wfax",      M_WFAX,          D, false, true,  true},
    {F_WCPHONE,       "META:wcphone",   M_WCPHONE,       D, true,  true,  true},
    {F_WPAGER,        "META:pager",     M_WPAGER,        D, false, true,  true},
    {F_WEMAIL,        "META:email2",    M_WEMAIL,        D, true,  true,  true},
    {F_WURL,          "META:url2",      M_WURL,          D, false, true,  true},
    {F_IEMAIL3,       "META:email3",    M_IEMAIL3,       D, false, true,  true},
    {F_IEMAIL4,       "META:email4",    M_IEMAIL4,       D, false, true,  true},
    {F_IEMAIL5,       "META:email5",    M_IEMAIL5,       D, false, true,  true},
    {F_IURL3,         "META:url3",      M_IURL3,         D, false, true,  true},
    {F_IICQ,          "META:icq",       M_IICQ,          D, true,  true,  true},
    {F_IAIM,          "META:aim",       M_IAIM,          D, false, true,  true},
    {F_IYAHOO,        "META:yahoo",     M_IYAHOO,        D, false, true,  true},
    {F_IMSN,          "META:msn",       M_IMSN,          D, false, true,  false},
    {F_IJABBER,       "META:jabber",    M_IJABBER,       D, true,  true,  true},
    {F_NOTES,         "META:notes",     M_NOTES,         D, false, true,  true},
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
