/*
 * Checks what InstallPersonType and CreatePersonIndices leave in the type database and on the boot
 * volume. The fixture removes the person type before each of its tests, which then build the
 * earlier registration they need, install over it and read it back. Together they show the rule
 * for an existing registration: it is kept if its attribute list names META:notes, and replaced if
 * the list lacks that name or cannot be read. The index test does not use the fixture and looks at
 * the volume directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "TestHome.h"
#include "model/PersonSchema.h"
#include "app/PersonType.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/volume/MimeType.h"
#include "platform/volume/VolumeEngine.h"

using namespace rw;

namespace {

class PersonTypeTest : public ::testing::Test {
protected:
    // The result is ignored, since the type may not be installed yet.
    void SetUp() override { BMimeType("application/x-person").Delete(); }
    std::string ShortDescription()
    {
        // Starts out empty, so a type without a description gives "" and not leftover bytes.
        char text[B_MIME_TYPE_LENGTH] = "";
        BMimeType("application/x-person").GetShortDescription(text);
        return text;
    }
};

}  // namespace

TEST_F(PersonTypeTest, AttributeInformationHoldsFortyEntriesInColumnOrder)
{
    BMessage info;
    BuildPersonAttrInfo(&info);
    EXPECT_EQ(info.what, 0u);
    type_code type;
    int32 count;
    // These are parallel arrays: entry i of each key describes the same column. One missing value
    // would shift the later ones against their names, so all must hold 40.
    for (const char* key : {"attr:public_name", "attr:name", "attr:type", "attr:viewable", "attr:editable",
                            "attr:width", "attr:alignment", "attr:extra"}) {
        ASSERT_EQ(info.GetInfo(key, &type, &count), B_OK) << key;
        EXPECT_EQ(count, 40) << key;
    }
    // The height is a single value for all the columns, not one per entry.
    ASSERT_EQ(info.GetInfo("attr:height", &type, &count), B_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(info.GetInt32("attr:height", 0), 300);

    const char* name;
    const char* title;
    int32 hidden = 0;
    for (int32 i = 0; i < 40; i++) {
        ASSERT_EQ(info.FindString("attr:name", i, &name), B_OK);
        EXPECT_STRNE(name, "META:wposition");
        bool viewable, editable;
        info.FindBool("attr:viewable", i, &viewable);
        info.FindBool("attr:editable", i, &editable);
        // Exactly one column may be hidden, and it must be META:name, which may not be editable
        // either.
        if (!viewable) {
            hidden++;
            EXPECT_STREQ(name, "META:name");
            EXPECT_FALSE(editable);
        }
    }
    EXPECT_EQ(hidden, 1);
    info.FindString("attr:name", 31, &name);
    info.FindString("attr:public_name", 31, &title);
    EXPECT_STREQ(name, "META:email5");
    EXPECT_STREQ(title, "E-mail 5");
    // Entries 21 and 9 differ only in the capital C, so the two checks fail if the two zip columns
    // are swapped.
    info.FindString("attr:public_name", 21, &title);
    EXPECT_STREQ(title, "Zip Code");
    info.FindString("attr:public_name", 9, &title);
    EXPECT_STREQ(title, "Zip code");
    int32 width;
    info.FindInt32("attr:width", 38, &width);
    EXPECT_EQ(width, 400);
}

TEST_F(PersonTypeTest, FirstStartRegistersAndSecondKeepsTheUsersChanges)
{
    InstallPersonType();
    BMimeType mime("application/x-person");
    ASSERT_TRUE(mime.IsInstalled());
    EXPECT_EQ(ShortDescription(), "Person");
    char text[B_MIME_TYPE_LENGTH];
    ASSERT_EQ(mime.GetLongDescription(text), B_OK);
    EXPECT_STREQ(text, "Personal and Work Contact Information");
    ASSERT_EQ(mime.GetPreferredApp(text), B_OK);
    EXPECT_STREQ(text, "application/x-vnd.Quillmark-PEPL");
    // Bounds are inclusive, so 0 to 31 is 32 pixels and 0 to 15 is 16, the sizes of the large and
    // mini icons.
    BBitmap large(BRect(0, 0, 31, 31), B_CMAP8), mini(BRect(0, 0, 15, 15), B_CMAP8);
    EXPECT_EQ(mime.GetIcon(&large, B_LARGE_ICON), B_OK);
    EXPECT_EQ(mime.GetIcon(&mini, B_MINI_ICON), B_OK);

    // The description is changed by hand, but the attribute list from the first install still
    // names META:notes, so the second install must leave everything alone.
    mime.SetShortDescription("My contacts");
    InstallPersonType();
    EXPECT_EQ(ShortDescription(), "My contacts");
}

TEST_F(PersonTypeTest, ARegistrationWithoutNotesIsReplaced)
{
    BMimeType mime("application/x-person");
    mime.Install();
    mime.SetShortDescription("Old person");
    BMessage old;
    old.AddString("attr:name", "META:firstname");
    // Attribute names are compared with case, so this entry does not count as META:notes and the
    // registration is still treated as outdated.
    old.AddString("attr:name", "META:Notes");  // case matters
    mime.SetAttrInfo(&old);

    InstallPersonType();
    EXPECT_EQ(ShortDescription(), "Person");
    BMessage info;
    ASSERT_EQ(mime.GetAttrInfo(&info), B_OK);
    type_code type;
    int32 count;
    info.GetInfo("attr:name", &type, &count);
    // 40 and not 42: the new list replaces the two old entries instead of being added to them.
    EXPECT_EQ(count, 40);
}

TEST_F(PersonTypeTest, AnInstalledTypeWithoutReadableAttributesIsInstalledOver)
{
    BMimeType mime("application/x-person");
    // Install alone stores no attribute information, so there is no list in which META:notes could
    // be looked up.
    mime.Install();
    mime.SetShortDescription("Old person");
    InstallPersonType();
    EXPECT_EQ(ShortDescription(), "Person");
    BMessage info;
    EXPECT_EQ(mime.GetAttrInfo(&info), B_OK);
}

// The index list and the field table are kept apart; both must name the same
// attributes: the full name and the fields marked as indexed, no others.
TEST(PersonIndicesTest, TheFullNameAndTheMarkedFieldsAreIndexed)
{
    CreatePersonIndices();
    std::shared_ptr<platform::VolumeEngine> volume = platform::VolumeEngine::Boot();
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->IsIndexed(kFullNameAttribute));
    // Beside the marked fields, the two the tree's search text reads (so the
    // tree takes all it shows from the index), and every address and number
    // (which the command line's query and list read).
    for (const PersonField& field : kPersonFields) {
        bool tree = field.field == F_NICKNAME || field.field == F_NOTES;
        bool cli = std::find(kEmailFields.begin(), kEmailFields.end(), field.field) != kEmailFields.end() ||
                   std::find(kPhoneFields.begin(), kPhoneFields.end(), field.field) != kPhoneFields.end();
        // The comparison works in both directions: a field in none of the three groups must have
        // no index, so an extra index fails as well as a missing one.
        EXPECT_EQ(volume->IsIndexed(field.attribute), field.indexed || tree || cli) << field.attribute;
    }
}
