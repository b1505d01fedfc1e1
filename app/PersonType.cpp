/*
 * Tells the system how to find and show person files, through indices on the boot volume and the
 * Person file type. The two jobs are independent; TPeopleApp runs both at each start, after its
 * window is shown. InstallPersonType leaves a type that is up to date alone and otherwise builds
 * it from the icon arrays and the list that BuildPersonAttrInfo makes out of kAttrInfo.
 */
#include "app/PersonType.h"

#include <cstring>

#include "app/PersonIcons.h"
#include "model/PersonFile.h"
#include "model/PersonSchema.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/volume/MimeType.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/fs_index.h"

namespace rw {

namespace {

// One attribute as a column of the file browser. Home and work fields share headings such as
// "Street" and "City", so only `field` tells those rows apart.
struct AttrInfoEntry {
    const char* publicName;
    FIELDS field;  // F_END for the full name
    int32 width;
};

// The order of the file browser's columns, which differs from the field order.
const AttrInfoEntry kAttrInfo[] = {
    {"First name", F_FIRSTNAME, 120},      {"Last name", F_LASTNAME, 120},
    {"Nickname", F_NICKNAME, 120},         {"Title", F_TITLE, 120},
    {"Group", F_GROUPNAME, 120},           {"Street", F_HADDRESS, 120},
    {"Street(2)", F_HADDRESS2, 120},       {"City", F_HCITY, 90},
    {"State", F_HSTATE, 50},               {"Zip code", F_HZIPCODE, 50},
    {"Country", F_HCOUNTRY, 120},          {"Phone", F_HPHONE, 90},
    {"FAX", F_HFAX, 90},                   {"Cell Phone", F_HCPHONE, 90},
    {"E-mail", F_HEMAIL, 120},             {"URL", F_HURL, 120},
    {"Company", F_WCOMPANYNAME, 120},      {"Street", F_WADDRESS, 120},
    {"Street(2)", F_WADDRESS2, 120},       {"City", F_WCITY, 90},
    {"State", F_WSTATE, 50},               {"Zip Code", F_WZIPCODE, 50},
    {"Country", F_WCOUNTRY, 120},          {"Phone", F_WPHONE, 90},
    {"FAX", F_WFAX, 90},                   {"Cell Phone", F_WCPHONE, 90},
    {"E-mail", F_WEMAIL, 120},             {"URL", F_WURL, 120},
    {"Pager", F_WPAGER, 90},               {"E-mail 3", F_IEMAIL3, 120},
    {"E-mail 4", F_IEMAIL4, 120},          {"E-mail 5", F_IEMAIL5, 120},
    {"ICQ UIN", F_IICQ, 120},              {"AIM ident", F_IAIM, 120},
    {"MSN passport", F_IMSN, 120},         {"Jabber name", F_IJABBER, 120},
    {"Yahoo Messenger", F_IYAHOO, 120},    {"Other URL", F_IURL3, 120},
    {"Notes", F_NOTES, 400},               {"Complete name", F_END, 120},
};
// Stops the build when a row is added or lost without this count, which the header also states,
// being changed.
static_assert(sizeof kAttrInfo / sizeof kAttrInfo[0] == 40);

}  // namespace

// The loops may name an attribute more than once, which does no harm because creating an existing
// index changes nothing.
void CreatePersonIndices()
{
    BVolumeRoster roster;
    BVolume volume;
    roster.GetBootVolume(&volume);
    fs_create_index(volume.Device(), kFullNameAttribute, B_STRING_TYPE, 0);
    for (const PersonField& field : kPersonFields) {
        // The tree's search text also reads the nickname and the notes: kept
        // in the index too, the tree takes every value it shows from there.
        if (field.indexed || field.field == F_NICKNAME || field.field == F_NOTES)
            fs_create_index(volume.Device(), field.attribute, B_STRING_TYPE, 0);
    }
    // So do roster's query and list (every address and number): while the
    // window keeps the index, they answer from it instead of every file.
    for (FIELDS f : kEmailFields)
        fs_create_index(volume.Device(), kPersonFields[f].attribute, B_STRING_TYPE, 0);
    for (FIELDS f : kPhoneFields)
        fs_create_index(volume.Device(), kPersonFields[f].attribute, B_STRING_TYPE, 0);
}

// The entries are parallel lists: the value at index i under each name describes row i of
// kAttrInfo.
void BuildPersonAttrInfo(BMessage* info)
{
    for (const AttrInfoEntry& entry : kAttrInfo) {
        // The full name is listed but neither shown as a column nor editable.
        const bool shown = entry.field != F_END;
        info->AddString("attr:public_name", entry.publicName);
        info->AddString("attr:name", PersonAttributeName(entry.field));
        info->AddInt32("attr:type", int32(B_STRING_TYPE));
        info->AddBool("attr:viewable", shown);
        info->AddBool("attr:editable", shown);
        info->AddInt32("attr:width", entry.width);
        // The exception to the parallel lists: "attr:height" has a single value, at index 0,
        // although the notes are not the first row.
        if (entry.field == F_NOTES)
            info->AddInt32("attr:height", 300);
        info->AddInt32("attr:alignment", 0);  // left
        info->AddBool("attr:extra", false);
    }
}

// The notes attribute serves as the mark of a current type. A later change to other rows of
// kAttrInfo therefore does not reach a system whose installed type already lists the notes.
void InstallPersonType()
{
    bool valid = false;
    BMimeType mime;
    mime.SetType(kPersonMimeType);

    BMessage info;
    if (mime.IsInstalled() && mime.GetAttrInfo(&info) == B_OK) {
        const char* name;
        for (int32 index = 0; info.FindString("attr:name", index, &name) == B_OK; index++) {
            if (strcmp(name, kPersonFields[F_NOTES].attribute) == 0) {
                valid = true;
                break;
            }
        }
        // Reached only when the attribute list could be read and lacks the notes; a type that is
        // absent or has no list goes straight to Install.
        if (!valid)
            mime.Delete();
    }
    if (valid)
        return;

    mime.Install();
    // BRect includes both edges, so 0 to 31 is 32 pixels.
    BBitmap large(BRect(0, 0, 31, 31), B_CMAP8);
    BBitmap mini(BRect(0, 0, 15, 15), B_CMAP8);
    // At one byte per pixel and rows of 32 and 16 bytes, which need no padding, the bitmaps hold
    // 1024 and 256 bytes, exactly the sizes of the icon arrays.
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

}  // namespace rw
