#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "model/GroupList.h"
#include "model/PersonSchema.h"

using namespace rw;

TEST(PersonSchemaTest, TableMatchesFieldOrderAndCodes)
{
    std::set<std::string> attributes;
    int indexed = 0;
    for (int i = 0; i < F_END; i++) {
        const PersonField& f = kPersonFields[i];
        EXPECT_EQ(f.field, i);
        EXPECT_EQ(strncmp(f.attribute, "META:", 5), 0);
        attributes.insert(f.attribute);
        indexed += f.indexed;
    }
    EXPECT_EQ(attributes.size(), size_t(F_END));
    EXPECT_EQ(indexed + 1, 17);  // with the full name
    // The messenger codes run in another order than the fields.
    EXPECT_EQ(kPersonFields[F_IYAHOO].message, 174u);
    EXPECT_EQ(kPersonFields[F_IMSN].message, 175u);
    EXPECT_EQ(kPersonFields[F_IJABBER].message, 173u);
    EXPECT_STREQ(kPersonFields[F_WEMAIL].attribute, "META:email2");
    EXPECT_STREQ(kPersonFields[F_WPAGER].attribute, "META:pager");
    EXPECT_STREQ(kPersonFields[F_IYAHOO].attribute, "META:yahoo");
    EXPECT_EQ(kPersonFields[F_FIRSTNAME].modification, uint32(M_WINDOW_UPDATE_TITLE));
    EXPECT_EQ(kPersonFields[F_TITLE].modification, uint32(M_DIRTY));
    EXPECT_FALSE(kPersonFields[F_WPOSITION].inAttrInfo);
    EXPECT_FALSE(kPersonFields[F_IMSN].commandLine);
}

TEST(GroupListTest, SplitsAtCommasSkippingBlanksAfterThem)
{
    struct Case {
        std::string value;
        std::vector<std::string> names;
    } cases[] = {
        {"Friends", {"Friends"}},
        {"Friends, Work", {"Friends", "Work"}},
        {"Friends,Work", {"Friends", "Work"}},
        {"Friends ,Work", {"Friends ", "Work"}},
        {" Friends", {" Friends"}},
        {"Friends,", {"Friends", ""}},
        {"A,,B", {"A", "", "B"}},
        {"A,   ,B", {"A", "", "B"}},
        {"A,\tB", {"A", "\tB"}},  // only blanks are skipped
        {"", {""}},
    };
    for (const Case& c : cases) {
        auto got = SplitGroupList(c.value);
        std::vector<std::string> names(got.begin(), got.end());
        EXPECT_EQ(names, c.names) << '"' << c.value << '"';
    }
}

TEST(GroupListTest, AttributeTextEndsAtFirstZeroOrSize)
{
    EXPECT_EQ(AttributeText("Work\0junk", 9), "Work");
    EXPECT_EQ(AttributeText("Work", 4), "Work");
    EXPECT_EQ(AttributeText("", 0), "");
    EXPECT_EQ(AttributeText(nullptr, 5), "");
}
