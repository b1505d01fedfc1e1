#include "model/CardMapping.h"

#include <algorithm>
#include <cstring>

#include "model/CardText.h"

namespace rw {

namespace {
constexpr CardShape TX = CardShape::Text;
constexpr CardShape CO = CardShape::Component;
constexpr CardShape LI = CardShape::List;
constexpr CardShape PH = CardShape::Phone;
constexpr CardShape UR = CardShape::Uri;
constexpr CardShape IM = CardShape::Messenger;
}  // namespace

// Choices, where vCard offers several:
// - The title is N's honorific prefix (N:last;first;middle;prefix;suffix),
//   as Google, Apple and Outlook fill it from their "prefix"/"title" box;
//   TITLE is the job title (position) in every exporter.
// - A mobile phone is TYPE=cell without "home": Google, Android and Apple
//   write CELL alone, so a plain cell number is the home cell; a work mobile
//   is work+cell (Android's "Work mobile", Outlook's business cell).
// - The home fax is home+fax as Google and Outlook ("TEL;HOME;FAX") write it.
// - E-mails and URLs of no type are home ones (Thunderbird and Nextcloud
//   write e-mails without TYPE); "other" ones, and a second of a kind, fill
//   the other slots in order.
// - Messengers are written as IMPP (RFC 4770 for 3.0, RFC 6350 for 4.0), the
//   form Apple, Nextcloud and Thunderbird write; the X-ICQ.. forms of Google's
//   and older exports are read too.
// clang-format off
const CardMapping kCardMappings[F_END] = {
    // field           property      kind        comp shape legacy
    {F_FIRSTNAME,     "N",          "",          1,  CO, nullptr},
    {F_LASTNAME,      "N",          "",          0,  CO, nullptr},
    {F_TITLE,         "N",          "",          3,  CO, nullptr},
    {F_NICKNAME,      "NICKNAME",   "",         -1,  TX, nullptr},
    {F_GROUPNAME,     "CATEGORIES", "",         -1,  LI, nullptr},
    {F_HADDRESS,      "ADR",        "home",      2,  CO, nullptr},
    {F_HADDRESS2,     "ADR",        "home",      1,  CO, nullptr},
    {F_HCITY,         "ADR",        "home",      3,  CO, nullptr},
    {F_HSTATE,        "ADR",        "home",      4,  CO, nullptr},
    {F_HZIPCODE,      "ADR",        "home",      5,  CO, nullptr},
    {F_HCOUNTRY,      "ADR",        "home",      6,  CO, nullptr},
    {F_HPHONE,        "TEL",        "home",     -1,  PH, nullptr},
    {F_HFAX,          "TEL",        "home,fax", -1,  PH, nullptr},
    {F_HCPHONE,       "TEL",        "cell",     -1,  PH, nullptr},
    {F_HEMAIL,        "EMAIL",      "home",     -1,  TX, nullptr},
    {F_HURL,          "URL",        "home",     -1,  UR, nullptr},
    {F_WCOMPANYNAME,  "ORG",        "",          0,  CO, nullptr},
    {F_WPOSITION,     "TITLE",      "",         -1,  TX, nullptr},
    {F_WADDRESS,      "ADR",        "work",      2,  CO, nullptr},
    {F_WADDRESS2,     "ADR",        "work",      1,  CO, nullptr},
    {F_WCITY,         "ADR",        "work",      3,  CO, nullptr},
    {F_WSTATE,        "ADR",        "work",      4,  CO, nullptr},
    {F_WZIPCODE,      "ADR",        "work",      5,  CO, nullptr},
    {F_WCOUNTRY,      "ADR",        "work",      6,  CO, nullptr},
    {F_WPHONE,        "TEL",        "work",     -1,  PH, nullptr},
    {F_WFAX,          "TEL",        "work,fax", -1,  PH, nullptr},
    {F_WCPHONE,       "TEL",        "work,cell",-1,  PH, nullptr},
    {F_WPAGER,        "TEL",        "pager",    -1,  PH, nullptr},
    {F_WEMAIL,        "EMAIL",      "work",     -1,  TX, nullptr},
    {F_WURL,          "URL",        "work",     -1,  UR, nullptr},
    {F_IEMAIL3,       "EMAIL",      "other",    -1,  TX, nullptr},
    {F_IEMAIL4,       "EMAIL",      "other",    -1,  TX, nullptr},
    {F_IEMAIL5,       "EMAIL",      "other",    -1,  TX, nullptr},
    {F_IURL3,         "URL",        "other",    -1,  UR, nullptr},
    {F_IICQ,          "IMPP",       "icq",      -1,  IM, "X-ICQ"},
    {F_IAIM,          "IMPP",       "aim",      -1,  IM, "X-AIM"},
    {F_IYAHOO,        "IMPP",       "ymsgr",    -1,  IM, "X-YAHOO"},
    {F_IMSN,          "IMPP",       "msnim",    -1,  IM, "X-MSN"},
    {F_IJABBER,       "IMPP",       "xmpp",     -1,  IM, "X-JABBER"},
    {F_NOTES,         "NOTE",       "",         -1,  TX, nullptr},
};
// clang-format on

int CardComponentCount(std::string_view property)
{
    if (property == "N")
        return 5;
    if (property == "ADR")
        return 7;
    return 1;
}

namespace {
bool Has(const std::vector<std::string>& types, std::string_view t)
{
    return std::find(types.begin(), types.end(), t) != types.end();
}

// Types that say nothing about which field a property belongs to.
bool IsNeutral(std::string_view t)
{
    return t == "pref" || t == "voice" || t == "internet" || t == "main" || t == "x400" ||
           t == "postal" || t == "parcel" || t == "dom" || t == "intl" || t == "msg";
}
}  // namespace

std::string_view CardKind(std::string_view property, const std::vector<std::string>& types)
{
    bool work = Has(types, "work");
    bool home = Has(types, "home");
    bool neutral = std::all_of(types.begin(), types.end(), IsNeutral);
    if (property == "TEL") {
        if (Has(types, "pager"))
            return "pager";
        if (Has(types, "fax"))
            return work ? "work,fax" : "home,fax";
        if (Has(types, "cell") || Has(types, "iphone") || Has(types, "mobile"))
            return work ? "work,cell" : "cell";
        if (work)
            return "work";
        if (home || neutral)
            return "home";
        return "";  // car, isdn, video, textphone, other, ...
    }
    if (property == "EMAIL" || property == "URL") {
        if (work)
            return "work";
        if (home || neutral)
            return "home";
        return "other";
    }
    if (property == "ADR") {
        if (work)
            return "work";
        if (home || neutral)
            return "home";
        return "";
    }
    return "";
}

std::string_view CardLabelType(std::string_view label)
{
    static const struct {
        const char* label;
        const char* type;
    } kLabels[] = {
        {"_$!<Home>!$_", "home"},      {"_$!<Work>!$_", "work"},
        {"_$!<Other>!$_", "other"},    {"_$!<HomePage>!$_", "home"},
        {"_$!<Mobile>!$_", "cell"},    {"_$!<HomeFAX>!$_", "home,fax"},
        {"_$!<WorkFAX>!$_", "work,fax"},    {"_$!<Pager>!$_", "pager"},
        {"_$!<Main>!$_", "main"},
    };
    for (const auto& l : kLabels)
        if (label == l.label)
            return l.type;
    return "";
}

const CardMapping* CardMessengerForScheme(std::string_view scheme)
{
    std::string s = CardText::Lower(scheme);
    if (s == "msn")
        s = "msnim";
    else if (s == "jabber")
        s = "xmpp";
    else if (s == "yahoo")
        s = "ymsgr";
    for (const CardMapping& m : kCardMappings)
        if (m.shape == CardShape::Messenger && s == m.kind)
            return &m;
    return nullptr;
}

const CardMapping* CardMessengerForLegacy(std::string_view property)
{
    for (const CardMapping& m : kCardMappings)
        if (m.legacy && property == m.legacy)
            return &m;
    return nullptr;
}

}  // namespace rw
