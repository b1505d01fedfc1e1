// A card person as attributes of a person file, and fitting it into the
// attribute room of one file.
#include <gtest/gtest.h>

#include <set>

#include "CardCorpus.h"
#include "model/CardRoom.h"

using namespace rw;

TEST(CardPersonTest, AttributesAreTheMetaOnesThenOursWhenSet)
{
    CardPerson p;
    p.values[F_HEMAIL] = "a@b";
    CardAttributes attributes = ToAttributes(p);
    // Empty fields are written too, so a single set value still gives the full count: one
    // attribute per field plus META:name.
    ASSERT_EQ(attributes.size(), size_t(F_END + 1));
    std::set<std::string> names;
    for (const auto& [name, value] : attributes) {
        EXPECT_EQ(name.rfind("META:", 0), 0u) << name;
        names.insert(name);
    }
    // A set as large as the list shows that no attribute name occurs twice.
    EXPECT_EQ(names.size(), size_t(F_END + 1));
    EXPECT_TRUE(names.count("META:name"));
    EXPECT_TRUE(names.count("META:email2"));
    EXPECT_EQ(attributes[F_HEMAIL], (std::pair<std::string, std::string>{"META:email", "a@b"}));

    p.uid = "u";
    p.rev = "r";
    p.extra = "BDAY:2000";
    attributes = ToAttributes(p);
    // uid, rev and extra add one attribute each once they are set, in this fixed order behind the
    // META ones.
    ASSERT_EQ(attributes.size(), size_t(F_END + 4));
    EXPECT_EQ(attributes[F_END + 1].first, "rosterweaver.uid");
    EXPECT_EQ(attributes[F_END + 2].first, "rosterweaver.rev");
    EXPECT_EQ(attributes[F_END + 3].first, "rosterweaver.vcard");
    EXPECT_EQ(FromAttributes(attributes), p);
}

TEST(CardPersonTest, FromAttributesEndsValuesAtZeroAndIgnoresOthers)
{
    // The length of 8 is given because a string built from the literal alone would already stop at
    // the zero, and the cut would not be tested.
    CardPerson p = FromAttributes({{"META:firstname", std::string("Ann\0junk", 8)},
                                   {"META:name", "Ann"},
                                   {"user.mime_type", "application/x-person"},
                                   {"META:unknown", "x"}});
    EXPECT_EQ(p.values[F_FIRSTNAME], "Ann");
    EXPECT_EQ(p.fullName, "Ann");
    CardPerson expected;
    expected.values[F_FIRSTNAME] = "Ann";
    expected.fullName = "Ann";
    // Comparing whole persons shows that the unknown names left no trace in any compared member.
    EXPECT_EQ(p, expected);
}

TEST(CardRoomTest, APhotoThatDoesNotFitIsDroppedAndNamed)
{
    CardPerson p = cardtest::ReadAll(cardtest::ReadCorpus("photo.vcf")).at(0);
    // The card must start out too large, or the test would pass without anything being dropped.
    ASSERT_GT(CardPersonCost(p), kCardAttributeRoom);
    CardRoomReport report = FitToRoom(p);
    EXPECT_TRUE(report.fits);
    EXPECT_EQ(report.dropped, std::vector<std::string>{"PHOTO"});
    EXPECT_EQ(report.Message(), "dropped 1 property that did not fit: PHOTO");
    EXPECT_LE(CardPersonCost(p), kCardAttributeRoom);
    // The reported size is the one after dropping, not the one the person came with.
    EXPECT_EQ(report.bytes, CardPersonCost(p));
    // The small leftovers and the fields stay.
    EXPECT_NE(p.extra.find("X-PHONETIC-FIRST-NAME"), std::string::npos);
    EXPECT_EQ(p.values[F_HEMAIL], "yuki@example.jp");
}

TEST(CardRoomTest, LargestLeftoversGoFirstUntilItFits)
{
    CardPerson p;
    p.fullName = "X";
    // The lines are 9, 1706, 1606 and 1407 bytes long. Dropping goes by size and not by position:
    // without X-BIG about 3000 bytes are left, which is still too much, and without X-MID about
    // 1400, which fits, so X-MID2 stays.
    p.SetExtraLines({"X-SMALL:1", "X-BIG:" + std::string(1700, 'b'), "X-MID:" + std::string(1600, 'm'),
                     "X-MID2:" + std::string(1400, 'n')});
    CardRoomReport report = FitToRoom(p);
    ASSERT_TRUE(report.fits);
    EXPECT_EQ(report.dropped, (std::vector<std::string>{"X-BIG", "X-MID"}));
    EXPECT_EQ(p.ExtraLines(), (std::vector<std::string>{"X-SMALL:1", "X-MID2:" + std::string(1400, 'n')}));
    EXPECT_EQ(report.Message(), "dropped 2 properties that did not fit: X-BIG, X-MID");

    // A person that fits loses nothing.
    CardPerson small;
    small.extra = "X-A:1";
    report = FitToRoom(small);
    EXPECT_TRUE(report.fits);
    EXPECT_TRUE(report.dropped.empty());
    EXPECT_EQ(report.Message(), "");
    EXPECT_EQ(small.extra, "X-A:1");
}

TEST(CardRoomTest, FieldsTooLargeForTheRoomAreReported)
{
    CardPerson p;
    p.values[F_NOTES] = std::string(5000, 'n');
    p.extra = "X-A:1";
    CardRoomReport report = FitToRoom(p);
    EXPECT_FALSE(report.fits);
    // Fields are not dropped to make room, so the 5000-byte note stays. The leftover is still
    // given up before the person is reported as not fitting.
    EXPECT_EQ(report.dropped, std::vector<std::string>{"X-A"});
    EXPECT_NE(report.Message().find("the fields alone take"), std::string::npos);
}

TEST(CardRoomTest, CostCountsEntryNameAndValuePadded)
{
    // 16 + "META:name" (9 -> 12) + "Ann" and its zero (4).
    EXPECT_EQ(CardAttributeCost("META:name", "Ann"), 32u);
    // A name of exactly 8 bytes needs no padding, while "Ann1" with its zero is 5 bytes and is
    // padded to 8.
    EXPECT_EQ(CardAttributeCost("META:nam", "Ann1"), 16u + 8 + 8);
    // The 41 empty META attributes alone.
    size_t empty = CardPersonCost(CardPerson());
    // An empty attribute costs 16, its padded name and 4 for the zero, so META:name takes 32. The
    // bounds allow padded names averaging between 4 and 20 bytes, so the test need not repeat the
    // name table.
    EXPECT_GT(empty, 41u * 24);
    EXPECT_LT(empty, 41u * 40);
}
