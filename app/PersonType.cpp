#include "app/PersonType.h"

#include <cstring>

#include "app/PersonIcons.h"
#include "model/PersonSchema.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/volume/MimeType.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/fs_index.h"

namespace {

const char* const kIndexedAttributes[] = {
    "META:name",    "META:firstname", "META:lastname", "META:address", "META:city",
    "META:state",   "META:country",   "META:hphone",   "META:cphone",  "META:email",
    "META:company", "META:wphone",    "META:wcphone",  "META:email2",  "META:group",
    "META:icq",     "META:jabber",
};
static_assert(sizeof kIndexedAttributes / sizeof kIndexedAttributes[0] == 17);

struct AttrInfoEntry {
    const char* publicName;
    const char* name;
    int32 width;
};

// The order of the file browser's columns, which differs from the field order.
const AttrInfoEntry kAttrInfo[] = {
    {"First name", "META:firstname", 120}, {"Last name", "META:lastname", 120},
    {"Nickname", "META:nickname", 120},    {"Title", "META:title", 120},
    {"Group", "META:group", 120},          {"Street", "META:address", 120},
    {"Street(2)", "META:address2", 120},   {"City", "META:city", 90},
    {"State", "META:state", 50},           {"Zip code", "META:zip", 50},
    {"Country", "META:country", 120},      {"Phone", "META:hphone", 90},
    {"FAX", "META:fax", 90},               {"Cell Phone", "META:cphone", 90},
    {"E-mail", "META:email", 120},         {"URL", "META:url", 120},
    {"Company", "META:company", 120},      {"Street", "META:waddress", 120},
    {"Street(2)", "META:waddress2", 120},  {"City", "META:wcity", 90},
    {"State", "META:wstate", 50},          {"Zip Code", "META:wzip", 50},
    {"Country", "META:wcountry", 120},     {"Phone", "META:wphone", 90},
    {"FAX", "META:wfax", 90},              {"Cell Phone", "META:wcphone", 90},
    {"E-mail", "META:email2", 120},        {"URL", "META:url2", 120},
    {"Pager", "META:pager", 90},           {"E-mail 3", "META:email3", 120},
    {"E-mail 4", "META:email4", 120},      {"E-mail 5", "META:email5", 120},
    {"ICQ UIN", "META:icq", 120},          {"AIM ident", "META:aim", 120},
    {"MSN passport", "META:msn", 120},     {"Jabber name", "META:jabber", 120},
    {"Yahoo Messenger", "META:yahoo", 120}, {"Other URL", "META:url3", 120},
    {"Notes", "META:notes", 400},          {"Complete name", "META:name", 120},
};
static_assert(sizeof kAttrInfo / sizeof kAttrInfo[0] == 40);

}  // namespace

void CreatePersonIndices()
{
    BVolumeRoster roster;
    BVolume volume;
    roster.GetBootVolume(&volume);
    for (const char* name : kIndexedAttributes)
        fs_create_index(volume.Device(), name, B_STRING_TYPE, 0);
}

void BuildPersonAttrInfo(BMessage* info)
{
    for (const AttrInfoEntry& entry : kAttrInfo) {
        const bool shown = strcmp(entry.name, kFullNameAttribute) != 0;
        info->AddString("attr:public_name", entry.publicName);
        info->AddString("attr:name", entry.name);
        info->AddInt32("attr:type", int32(B_STRING_TYPE));
        info->AddBool("attr:viewable", shown);
        info->AddBool("attr:editable", shown);
        info->AddInt32("attr:width", entry.width);
        if (strcmp(entry.name, "META:notes") == 0)
            info->AddInt32("attr:height", 300);
        info->AddInt32("attr:alignment", 0);  // left
        info->AddBool("attr:extra", false);
    }
}

void InstallPersonType()
{
    bool valid = false;
    BMimeType mime;
    mime.SetType(kPersonMimeType);

    BMessage info;
    if (mime.IsInstalled() && mime.GetAttrInfo(&info) == B_OK) {
        const char* name;
        for (int32 index = 0; info.FindString("attr:name", index, &name) == B_OK; index++) {
            if (strcmp(name, "META:notes") == 0) {
                valid = true;
                break;
            }
        }
        if (!valid)
            mime.Delete();
    }
    if (valid)
        return;

    mime.Install();
    BBitmap large(BRect(0, 0, 31, 31), B_CMAP8);
    BBitmap mini(BRect(0, 0, 15, 15), B_CMAP8);
    large.SetBits(kLargePersonIcon, large.BitsLength(), 0, B_CMAP8);
    mini.SetBits(kSmallPersonIcon, mini.BitsLength(), 0, B_CMAP8);
    mime.SetShortDescription("Person");
    mime.SetLongDescription("Personal and Work Contact Information");
    mime.SetIcon(&large, B_LARGE_ICON);
    mime.SetIcon(&mini, B_MINI_ICON);
    mime.SetPreferredApp(kAppSignature, B_OPEN);

    BMessage msg;
    BuildPersonAttrInfo(&msg);
    mime.SetAttrInfo(&msg);
}
