/*
 * BMimeType keeps what it knows of a type in a record file below the test home, and these tests
 * drive it through its setters and getters while looking at that file directly where needed.
 * Objects for the same type share state through the record alone, so a value set through one is
 * read through another. The fixture removes the records before each test, which therefore starts
 * with no type installed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "TestHome.h"
#include "platform/app/Message.h"
#include "platform/interface/Bitmap.h"
#include "platform/volume/MimeType.h"

namespace {

// The slash in the type becomes a folder: "application/x-person" is the file x-person in
// types/application.
std::string RecordFile(const char* type)
{
    return rw_test_home() + "/.config/rosterweaver/types/" + type;
}

class MimeTypeTest : public ::testing::Test {
protected:
    // Done before the test rather than after it, so records left by a run that broke off do no
    // harm. A folder that does not exist is no error for remove_all.
    void SetUp() override { std::filesystem::remove_all(rw_test_home() + "/.config/rosterweaver"); }
};

}  // namespace

TEST_F(MimeTypeTest, TypeNamesAreValidatedAndLowered)
{
    struct Case {
        const char* type;
        bool valid;
    } cases[] = {
        {"application/x-person", true},
        {"Application/X-Person", true},
        {"text/plain", true},
        {"application", false},
        {"a/b/c", false},
        {"../x", false},
        {"application/..", false},
        {"application/x person", false},
        {"/x", false},
        {"", false},
        {nullptr, false},
    };
    // The name becomes a path, so exactly one slash with a proper name on both sides is accepted:
    // "application/.." would otherwise lead back to the types folder itself. Capitals are valid
    // and are lowered, so both spellings reach one record.
    for (const Case& c : cases)
        EXPECT_EQ(BMimeType(c.type).InitCheck() == B_OK, c.valid) << (c.type ? c.type : "null");
    EXPECT_STREQ(BMimeType("Application/X-Person").Type(), "application/x-person");
}

TEST_F(MimeTypeTest, InstallSetGetDelete)
{
    BMimeType type("application/x-person");
    EXPECT_FALSE(type.IsInstalled());
    BMessage info;
    EXPECT_NE(type.GetAttrInfo(&info), B_OK);

    EXPECT_EQ(type.Install(), B_OK);
    EXPECT_TRUE(type.IsInstalled());
    EXPECT_EQ(type.Install(), B_FILE_EXISTS);
    EXPECT_NE(type.GetAttrInfo(&info), B_OK);  // installed, but no attribute list yet

    EXPECT_EQ(type.SetShortDescription("Person"), B_OK);
    EXPECT_EQ(type.SetLongDescription("Personal and Work Contact Information"), B_OK);
    EXPECT_EQ(type.SetPreferredApp("application/x-vnd.Quillmark-PEPL", B_OPEN), B_OK);
    BMessage attrs;
    // Adding under the same name again appends, so attr:name holds two values, and HasSameData
    // below compares both.
    attrs.AddString("attr:name", "META:firstname");
    attrs.AddString("attr:name", "META:notes");
    attrs.AddInt32("attr:height", 300);
    EXPECT_EQ(type.SetAttrInfo(&attrs), B_OK);

    BBitmap large(BRect(0, 0, 31, 31), B_CMAP8);
    // The edges of a BRect are inclusive, so 0 to 31 is 32 pixels, and 32 * 32 at one byte each is
    // 1024. The one differing pixel makes sure that a uniformly filled icon does not pass for the
    // stored one.
    std::vector<uint8> pixels(1024, 255);
    pixels[5] = 12;
    large.SetBits(pixels.data(), 1024, 0, B_CMAP8);
    EXPECT_EQ(type.SetIcon(&large, B_LARGE_ICON), B_OK);
    BBitmap wrongSize(BRect(0, 0, 15, 15), B_CMAP8);
    // The refused bitmap must also leave the stored icon alone, which the memcmp below confirms.
    EXPECT_EQ(type.SetIcon(&wrongSize, B_LARGE_ICON), B_BAD_VALUE);

    // A second object sees what the first stored.
    BMimeType again("application/x-person");
    // The getters are given no buffer size, so the caller must provide B_MIME_TYPE_LENGTH bytes.
    char text[B_MIME_TYPE_LENGTH];
    ASSERT_EQ(again.GetShortDescription(text), B_OK);
    EXPECT_STREQ(text, "Person");
    ASSERT_EQ(again.GetLongDescription(text), B_OK);
    EXPECT_STREQ(text, "Personal and Work Contact Information");
    ASSERT_EQ(again.GetPreferredApp(text), B_OK);
    EXPECT_STREQ(text, "application/x-vnd.Quillmark-PEPL");
    BMessage read;
    ASSERT_EQ(again.GetAttrInfo(&read), B_OK);
    EXPECT_TRUE(read.HasSameData(attrs));
    BBitmap icon(BRect(0, 0, 31, 31), B_CMAP8);
    ASSERT_EQ(again.GetIcon(&icon, B_LARGE_ICON), B_OK);
    EXPECT_EQ(memcmp(icon.Bits(), pixels.data(), 1024), 0);
    BBitmap mini(BRect(0, 0, 15, 15), B_CMAP8);
    // Only the large icon was set; the small one is not scaled from it.
    EXPECT_EQ(again.GetIcon(&mini, B_MINI_ICON), B_ENTRY_NOT_FOUND);

    struct stat st;
    ASSERT_EQ(stat(RecordFile("application/x-person").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Deleted through one object and asked through the other: IsInstalled has to look at the
    // record, not at something remembered from Install.
    EXPECT_EQ(again.Delete(), B_OK);
    EXPECT_FALSE(type.IsInstalled());
}

TEST_F(MimeTypeTest, UnreadableRecordIsInstalledButHasNoAttrInfoAndIsReplacedBySetters)
{
    BMimeType type("application/x-person");
    ASSERT_EQ(type.Install(), B_OK);
    {
        // The inner block closes the stream, so the garbage is on disk before the type is asked
        // again.
        std::ofstream garbage(RecordFile("application/x-person"), std::ios::trunc);
        garbage << "not a record";
    }
    EXPECT_TRUE(type.IsInstalled());
    BMessage info;
    EXPECT_NE(type.GetAttrInfo(&info), B_OK);
    EXPECT_EQ(type.SetShortDescription("Person"), B_OK);
    char text[B_MIME_TYPE_LENGTH];
    ASSERT_EQ(type.GetShortDescription(text), B_OK);
    EXPECT_STREQ(text, "Person");
}

TEST_F(MimeTypeTest, SettersInstallAMissingType)
{
    BMimeType type("text/x-example");
    ASSERT_FALSE(type.IsInstalled());
    EXPECT_EQ(type.SetShortDescription("Example"), B_OK);
    EXPECT_TRUE(type.IsInstalled());
    // An invalid name is refused by the setter too, instead of being installed like a missing
    // type.
    EXPECT_EQ(BMimeType("bad").SetShortDescription("x"), B_BAD_VALUE);
}
