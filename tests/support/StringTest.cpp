/*
 * Checks the string, rectangle and list classes with small fixed values. The string tests cover
 * searching without regard to letter case, editing in place and comparing; the rectangle test
 * walks one rectangle through a move and an inset; the list test follows three pointers through
 * insertion, sorting and removal.
 */
#include <gtest/gtest.h>

#include "platform/support/List.h"
#include "platform/support/Rect.h"
#include "platform/support/String.h"

TEST(BStringTest, IFindFirstIgnoresCaseInUtf8)
{
    // Expected positions are byte offsets, not characters: in "Zoë Ærø" the "ë" takes two bytes,
    // so "Æ" is at 1 + 1 + 2 + 1 = 5. The five Cyrillic letters and a blank put "Петрова" at 11.
    struct Case {
        const char* hay;
        const char* needle;
        int32 expected;
    } cases[] = {
        {"Ann Lee", "lee", 4},
        {"Acme Corp", "ACME", 0},
        {"Ann LeeAnnie", "LeeAnn", 4},
        {"Zoë Ærø", "ÆRØ", 5},
        {"Zoë Ærø", "zOË", 0},
        {"Ирина Петрова", "петр", 11},
        {"abc", "", 0},
        {"abc", "abcd", -1},
        {"", "a", -1},
        {"x\xff\xfey", "\xff\xfe", 1},  // invalid bytes match only themselves
        {"x\xffy", "\xfe", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BString(c.hay).IFindFirst(c.needle), c.expected) << c.hay << " / " << c.needle;
}

TEST(BStringTest, EditingAndFormatting)
{
    BString s("Ann");
    s.Append(" Lee");
    EXPECT_STREQ(s.String(), "Ann Lee");
    // There is no slash in the text, so it stays as it is.
    s.ReplaceAll('/', '-');
    s.Insert("Dr ", 0);
    EXPECT_STREQ(s.String(), "Dr Ann Lee");
    s.Truncate(2);
    EXPECT_EQ(s.Length(), 2);
    BString f;
    f.SetToFormat("%s %d", "Ann Lee", 2);
    EXPECT_EQ(f, "Ann Lee 2");
    EXPECT_EQ(BString("ab").Compare("ab"), 0);
    // The blank (0x20) sorts before the digit 2 (0x32), which decides at the fifth character.
    EXPECT_LT(BString("Work (2)").Compare("Work2 (1)"), 0);
    EXPECT_EQ(BString("Zoë").CountChars(), 3);
}

TEST(BRectTest, EdgesIncluded)
{
    BRect r(6, 25, 633, 440);
    // Width is right minus left, 633 - 6 = 627, with no 1 added although both edges belong to the
    // rectangle.
    EXPECT_EQ(r.Width(), 627);
    EXPECT_EQ(r.Height(), 415);
    EXPECT_TRUE(r.Contains(BPoint(633, 440)));
    EXPECT_FALSE(r.Contains(BPoint(633.5, 440)));
    // Moving keeps the size: 100 + 627 = 727 and 200 + 415 = 615. The inset then takes 15 off
    // every side.
    r.OffsetTo(100, 200);
    EXPECT_EQ(r, BRect(100, 200, 727, 615));
    r.InsetBy(15, 15);
    EXPECT_EQ(r, BRect(115, 215, 712, 600));
    EXPECT_FALSE(BRect().IsValid());
    EXPECT_TRUE((BRect(0, 0, 10, 10) & BRect(5, 5, 20, 20)) == BRect(5, 5, 10, 10));
}

TEST(BListTest, InsertRemoveSort)
{
    int a = 3, b = 1, c = 2;
    BList list;
    list.AddItem(&a);
    // Index 0 puts b in front of a, so the order is b, a, c.
    list.AddItem(&b, 0);
    list.AddItem(&c);
    EXPECT_EQ(list.CountItems(), 3);
    EXPECT_EQ(list.ItemAt(0), &b);
    EXPECT_EQ(list.IndexOf(&c), 2);
    EXPECT_EQ(list.ItemAt(3), nullptr);
    // The comparison gets pointers to the list's slots, not the items, hence two dereferences to
    // reach the int. Sorted by value the order is b (1), c (2), a (3).
    list.SortItems([](const void* x, const void* y) {
        return **static_cast<int* const*>(x) - **static_cast<int* const*>(y);
    });
    EXPECT_EQ(list.ItemAt(0), &b);
    EXPECT_EQ(list.ItemAt(2), &a);
    EXPECT_TRUE(list.RemoveItem(&b));
    // The int32 picks removal by index; past the end it returns null and removes nothing.
    EXPECT_EQ(list.RemoveItem(int32(5)), nullptr);
    EXPECT_EQ(list.CountItems(), 2);
}
