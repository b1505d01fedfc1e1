/*
 * Checks the outline list view in three settings: a bare list built by hand, a list of some 40000
 * rows for the search, and a list inside a window that gets clicks and keys. Two row numbers run
 * through it all: the full-list index counts hidden rows, the visible index skips them, and
 * several tests pick rows where the two differ. The bare-list tests mostly turn the list into one
 * string and compare that. The window tests send input, then read the messages the window
 * recorded, and take the window's lock before asking the list anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ListTestWindow.h"
#include "platform/interface/OutlineListView.h"
#include "platform/interface/StringItem.h"
#include "platform/support/Json.h"

namespace {

using listtest::RecordingWindow;
using listtest::WindowFixture;

// Orders by byte value, so capitals come before small letters. The casts are unchecked: each item
// sorted with it must be a BStringItem.
int CompareText(const BListItem* a, const BListItem* b)
{
    return std::strcmp(static_cast<const BStringItem*>(a)->Text(),
                       static_cast<const BStringItem*>(b)->Text());
}

// The people tree's shape, built the way the tree builds it (AddItem for the
// roots, AddUnder for everything else, so later rows come first):
//
//   Groups (expanded)
//     Work (expanded)
//       Carl
//     Friends (collapsed)
//       Bob
//       Ann
//   Orphans (collapsed)
//     Dora
class OutlineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        list = new BOutlineListView(BRect(0, 0, 199, 99), "tree");
        groups = Add("Groups", nullptr);
        orphans = Add("Orphans", nullptr);
        friends = Add("Friends", groups);
        Add("Ann", friends);
        Add("Bob", friends);
        work = Add("Work", groups);
        Add("Carl", work);
        Add("Dora", orphans);
        list->Collapse(friends);
        list->Collapse(orphans);
    }
    void TearDown() override { delete list; }

    BStringItem* Add(const char* text, BStringItem* super)
    {
        auto* item = new BStringItem(text);
        EXPECT_TRUE(super ? list->AddUnder(item, super) : list->AddItem(item));
        return item;
    }
    std::string Text(BListItem* item) { return item ? static_cast<BStringItem*>(item)->Text() : "-"; }
    // One string for the outline: a space per level, the text, then a bar. Carl at level 2 reads "
    // Carl|", so one comparison checks order and levels together.
    std::string FullList()
    {
        std::string s;
        for (int32 i = 0; i < list->FullListCountItems(); i++) {
            BListItem* item = list->FullListItemAt(i);
            s += std::string(item->OutlineLevel(), ' ') + Text(item) + "|";
        }
        return s;
    }
    std::string VisibleList()
    {
        std::string s;
        for (int32 i = 0; i < list->CountItems(); i++)
            s += Text(list->ItemAt(i)) + "|";
        return s;
    }
    // Searches hidden rows too and returns the first row with that text, which matters once a test
    // adds a second Ann.
    BStringItem* Find(const char* text)
    {
        for (int32 i = 0; i < list->FullListCountItems(); i++)
            if (Text(list->FullListItemAt(i)) == text)
                return static_cast<BStringItem*>(list->FullListItemAt(i));
        return nullptr;
    }

    BOutlineListView* list = nullptr;
    BStringItem *groups, *orphans, *friends, *work;
};

TEST_F(OutlineFixture, AddUnderInsertsTheFirstSubitemOneLevelDown)
{
    EXPECT_EQ(FullList(), "Groups| Work|  Carl| Friends|  Bob|  Ann|Orphans| Dora|");
    // Under a collapsed superitem: in the full list at once, not shown.
    BStringItem* eve = Add("Eve", friends);
    // Friends is row 3, so its new first subitem is row 4, ahead of Bob.
    EXPECT_EQ(list->FullListIndexOf(eve), 4);
    EXPECT_EQ(eve->OutlineLevel(), 2u);
    EXPECT_EQ(list->IndexOf(eve), -1);
    EXPECT_FALSE(eve->IsItemVisible());
    EXPECT_EQ(list->Superitem(eve), friends);
    // AddUnder refuses what the list cannot place.
    auto* stray = new BStringItem("stray");
    EXPECT_FALSE(list->AddUnder(stray, nullptr));
    BOutlineListView other(BRect(0, 0, 9, 9), "other");
    EXPECT_FALSE(other.AddUnder(stray, groups));  // the superitem is in another list
    EXPECT_FALSE(list->AddUnder(eve, work));      // already in this list
    delete stray;
}

TEST_F(OutlineFixture, FullAndVisibleIndexes)
{
    // What is expected of one row; `direct` counts the next level only, `all` counts every level
    // below. Orphans is row 6 in full but visible row 4, because Bob and Ann are hidden above it.
    struct Case {
        const char* text;
        int32 full;
        int32 visible;  // -1: hidden
        const char* super;
        int32 direct;
        int32 all;
    };
    const Case cases[] = {
        {"Groups", 0, 0, "-", 2, 5},  {"Work", 1, 1, "Groups", 1, 1}, {"Carl", 2, 2, "Work", 0, 0},
        {"Friends", 3, 3, "Groups", 2, 2}, {"Bob", 4, -1, "Friends", 0, 0}, {"Ann", 5, -1, "Friends", 0, 0},
        {"Orphans", 6, 4, "-", 1, 1}, {"Dora", 7, -1, "Orphans", 0, 0},
    };
    EXPECT_EQ(list->FullListCountItems(), 8);
    EXPECT_EQ(list->CountItems(), 5);
    EXPECT_EQ(VisibleList(), "Groups|Work|Carl|Friends|Orphans|");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BStringItem* item = Find(c.text);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(list->FullListIndexOf(item), c.full);
        EXPECT_EQ(list->FullListItemAt(c.full), item);
        EXPECT_EQ(list->IndexOf(item), c.visible);
        if (c.visible >= 0) {
            EXPECT_EQ(list->ItemAt(c.visible), item);
        }
        EXPECT_EQ(Text(list->Superitem(item)), c.super);
        EXPECT_EQ(list->CountItemsUnder(item, true), c.direct);
        EXPECT_EQ(list->CountItemsUnder(item, false), c.all);
        EXPECT_EQ(item->HasSubitems(), c.all > 0);
    }
    EXPECT_EQ(list->ItemAt(5), nullptr);
    EXPECT_EQ(list->FullListItemAt(8), nullptr);
    EXPECT_EQ(list->FullListItemAt(-1), nullptr);
    // ItemUnderAt: direct subitems in order, or every level.
    EXPECT_EQ(Text(list->ItemUnderAt(groups, true, 0)), "Work");
    EXPECT_EQ(Text(list->ItemUnderAt(groups, true, 1)), "Friends");
    EXPECT_EQ(list->ItemUnderAt(groups, true, 2), nullptr);
    // Every level is counted in full-list order, hidden rows included: Work 0, Carl 1, Friends 2,
    // Bob 3.
    EXPECT_EQ(Text(list->ItemUnderAt(groups, false, 3)), "Bob");
    EXPECT_EQ(Text(list->ItemUnderAt(nullptr, true, 1)), "Orphans");
    EXPECT_EQ(list->CountItemsUnder(nullptr, true), 2);
    EXPECT_TRUE(list->IsExpanded(0));
    EXPECT_FALSE(list->IsExpanded(3));
}

TEST_F(OutlineFixture, CollapseHidesEveryLevelBelowAndExpandShowsWhatWasOpen)
{
    list->Collapse(groups);
    EXPECT_EQ(VisibleList(), "Groups|Orphans|");
    EXPECT_EQ(list->IndexOf(orphans), 1);
    list->Expand(groups);
    // Friends stayed collapsed inside.
    EXPECT_EQ(VisibleList(), "Groups|Work|Carl|Friends|Orphans|");
    list->Expand(friends);
    list->Expand(orphans);
    EXPECT_EQ(VisibleList(), "Groups|Work|Carl|Friends|Bob|Ann|Orphans|Dora|");
    // Expanding what is expanded, or an item of no list, changes nothing.
    list->Expand(friends);
    BStringItem loose("loose");
    list->Collapse(&loose);
    EXPECT_EQ(list->CountItems(), 8);
}

TEST_F(OutlineFixture, CollapsingTheSelectedRowsSuperitemDeselectsIt)
{
    // Ann needs a visible row before she can be selected by index. With nothing above her hidden,
    // both numberings give 5.
    list->Expand(friends);
    list->Select(list->IndexOf(Find("Ann")));
    EXPECT_EQ(list->CurrentSelection(), 5);
    EXPECT_EQ(list->FullListCurrentSelection(), 5);
    list->Collapse(groups);
    EXPECT_EQ(list->CurrentSelection(), -1);
    EXPECT_FALSE(Find("Ann")->IsSelected());
}

TEST_F(OutlineFixture, SortItemsUnderSortsEveryLevelBelow)
{
    Add("Adam", work);
    Add("Zed", work);
    Add("Aaron", orphans);
    Add("Ann", groups);  // a group named like a person
    EXPECT_EQ(FullList(), "Groups| Ann| Work|  Zed|  Adam|  Carl| Friends|  Bob|  Ann|Orphans| Aaron| Dora|");
    // One level only: Work and Friends change places as blocks, and the rows inside each block
    // keep their order, Bob still ahead of Ann.
    list->SortItemsUnder(groups, true, CompareText);
    EXPECT_EQ(FullList(), "Groups| Ann| Friends|  Bob|  Ann| Work|  Zed|  Adam|  Carl|Orphans| Aaron| Dora|");
    // Now every level below Groups is sorted too, so Ann passes Bob, and Adam and Carl pass Zed.
    list->SortItemsUnder(groups, false, CompareText);
    EXPECT_EQ(FullList(), "Groups| Ann| Friends|  Ann|  Bob| Work|  Adam|  Carl|  Zed|Orphans| Aaron| Dora|");
    // Outline state travels with the items: Friends is still collapsed.
    EXPECT_EQ(VisibleList(), "Groups|Ann|Friends|Work|Adam|Carl|Zed|Orphans|");
    EXPECT_EQ(list->Superitem(Find("Zed")), work);
}

// The search from a row on finds what a row-by-row scan finds, in a list
// long enough to be searched in parts on several threads: the first match
// wins across parts, the start may fall inside any part, and no match or a
// start past the end gives -1.
TEST(OutlineFind, FindsTheFirstMatchFromTheStartAsARowByRowScan)
{
    BOutlineListView list(BRect(0, 0, 199, 99), "tree");
    std::vector<BStringItem*> groups;
    // Forty groups of 1000 persons make 40040 rows, since each group row counts as well. With
    // persons in the order given, number n of group g is row n + g + 1, so "person 20000" is row
    // 20021, one of the starts below.
    for (int g = 0; g < 40; g++) {
        auto* group = new BStringItem(("group " + std::to_string(g)).c_str());
        ASSERT_TRUE(list.AddItem(group));
        std::vector<BListItem*> persons;
        for (int p = 0; p < 1000; p++) {
            // A few rare texts, some in far apart rows.
            int n = g * 1000 + p;
            // The remainder 5 comes up for 5, 9978, 19951, 29924 and 39897, so the rare text has
            // five matches and the answer depends on the start.
            std::string text = n % 9973 == 5 ? "rare" : n == 39990 ? "last" : "person " + std::to_string(n);
            persons.push_back(new BStringItem(text.c_str()));
        }
        ASSERT_TRUE(list.AddListUnder(persons, group));
        if (g % 3 == 0)
            list.Collapse(group);  // hidden rows are searched all the same
    }
    // The plain answer to compare with. A negative start counts as 0, and a start past the end
    // finds nothing. Both returns are int32 because the return types of a lambda must agree.
    auto scan = [&](int32 start, const std::string& text) {
        for (int32 i = std::max(start, 0); i < list.FullListCountItems(); i++)
            if (static_cast<BStringItem*>(list.FullListItemAt(i))->Text() == text)
                return i;
        return int32(-1);
    };
    const int32 count = list.FullListCountItems();
    for (const char* text : {"rare", "last", "group 0", "group 39", "person 20000", "none"})
        for (int32 start : {-5, 0, 1, 6, 5000, 9980, 20000, 20021, 30000, 39000, count - 1, count, count + 7}) {
            // The std::string makes == compare characters; two char pointers would compare
            // addresses.
            int32 found = list.FullListFindFrom(
                start, [&](BListItem* item) { return static_cast<BStringItem*>(item)->Text() == std::string(text); });
            EXPECT_EQ(found, scan(start, text)) << text << " from " << start;
        }
}

TEST_F(OutlineFixture, RemovingAGroupTakesItsPersonsAlong)
{
    // Looked up first, because Find() cannot reach them once their group is gone.
    BListItem* bob = Find("Bob");
    BListItem* ann = Find("Ann");
    EXPECT_TRUE(list->RemoveItem(friends));
    EXPECT_EQ(FullList(), "Groups| Work|  Carl|Orphans| Dora|");
    EXPECT_FALSE(list->FullListHasItem(bob));
    EXPECT_EQ(list->Superitem(bob), nullptr);
    EXPECT_FALSE(list->RemoveItem(friends));  // no longer in the list
    // Removal takes the items out without deleting them, subitems too, so the test frees all
    // three, after the last check that uses their addresses.
    delete friends;
    delete bob;
    delete ann;
    // By full-list index: the removed item is returned to the caller.
    BListItem* carl = list->RemoveItem(2);
    EXPECT_EQ(Text(carl), "Carl");
    delete carl;
    EXPECT_EQ(list->RemoveItem(10), nullptr);
    EXPECT_EQ(FullList(), "Groups| Work|Orphans| Dora|");
    EXPECT_EQ(list->CountItemsUnder(work, true), 0);
    EXPECT_EQ(list->CountItems(), 3);
}

TEST_F(OutlineFixture, TheProbeSeesEveryRowWithItsOutlineState)
{
    friends->SetEnabled(false);
    list->Select(2);  // Carl
    platform::Json out = platform::Json::MakeObject();
    list->platform_describe(out);
    EXPECT_EQ(out.get("count").AsInt(), 8);
    EXPECT_EQ(out.get("visibleCount").AsInt(), 5);
    EXPECT_EQ(out.get("selection").AsInt(), 2);
    const platform::Json& rows = out.get("rows");
    // The loop below indexes `expected`, which has eight entries, so another count must stop the
    // test here.
    ASSERT_EQ(rows.size(), 8u);
    // One expected row. `row` is the visible index, -1 when hidden. Bob and Ann are expanded yet
    // not visible: the first is their own flag, the second depends on Friends.
    struct Row {
        const char* text;
        int level;
        bool expanded, enabled, selected, visible;
        int row;
    };
    const Row expected[] = {
        {"Groups", 0, true, true, false, true, 0},   {"Work", 1, true, true, false, true, 1},
        {"Carl", 2, true, true, true, true, 2},      {"Friends", 1, false, false, false, true, 3},
        {"Bob", 2, true, true, false, false, -1},    {"Ann", 2, true, true, false, false, -1},
        {"Orphans", 0, false, true, false, true, 4}, {"Dora", 1, true, true, false, false, -1},
    };
    for (size_t i = 0; i < rows.size(); i++) {
        const platform::Json& r = rows.at(i);
        const Row& e = expected[i];
        SCOPED_TRACE(e.text);
        EXPECT_EQ(r.get("text").AsString(), e.text);
        EXPECT_EQ(r.get("level").AsInt(), e.level);
        EXPECT_EQ(r.get("expanded").AsBool(), e.expanded);
        EXPECT_EQ(r.get("enabled").AsBool(), e.enabled);
        EXPECT_EQ(r.get("selected").AsBool(), e.selected);
        EXPECT_EQ(r.get("visible").AsBool(), e.visible);
        EXPECT_EQ(r.get("row").AsInt(), e.row);
    }
}

// Rows the window shows and the messages they send.
class OutlineWindow : public ::testing::Test, public WindowFixture {
protected:
    static constexpr uint32 kSelect = 501;
    static constexpr uint32 kInvoke = 502;

    void SetUp() override
    {
        // The list is filled before Start() without a lock; from then on the calls into it are
        // made with the window locked.
        auto* w = new RecordingWindow();
        list = new BOutlineListView(w->Bounds(), "tree", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES);
        groups = new BStringItem("Groups");
        list->AddItem(groups);
        // Added in reverse, since AddUnder puts each group first: the rows become Groups, A, B, C,
        // four visible out of seven.
        for (const char* name : {"C", "B", "A"}) {
            auto* group = new BStringItem(name);
            list->AddUnder(group, groups);
            list->AddUnder(new BStringItem((std::string(name) + "1").c_str()), group);
            list->Collapse(group);
        }
        list->SetSelectionMessage(new BMessage(kSelect));
        list->SetInvocationMessage(new BMessage(kInvoke));
        w->AddChild(list);
        Start(w);
        ASSERT_TRUE(window->Lock());
        list->SetTarget(window);
        window->Unlock();
    }
    void TearDown() override { Stop(); }

    // Middle of a visible row. The default x lies beyond the latch, so a click there selects
    // instead of toggling. The point goes stale once rows above it open or close.
    BPoint RowCenter(int32 row, float x = 60)
    {
        EXPECT_TRUE(window->Lock());
        BRect frame = list->ItemFrame(row);
        window->Unlock();
        return BPoint(x, (frame.top + frame.bottom) / 2);
    }
    // Rows named by the recorded messages of one kind; messages of other kinds are taken out as
    // well and dropped. -99 marks a message without an index, as no row has that number.
    std::vector<int32> Indexes(uint32 what)
    {
        std::vector<int32> out;
        for (BMessage& m : window->Take())
            if (m.what == what)
                out.push_back(m.GetInt32("index", -99));
        return out;
    }

    BOutlineListView* list = nullptr;
    BStringItem* groups = nullptr;
};

TEST_F(OutlineWindow, DoubleClickInvokesWithTheVisibleRowIndex)
{
    // Rows: Groups, A, B, C, with A's person hidden; in the full list B
    // comes after A's person.
    ASSERT_TRUE(window->Lock());
    BListItem* b = list->FullListItemAt(3);
    EXPECT_EQ(list->IndexOf(b), 2);
    window->Unlock();
    window->Take();
    Click(RowCenter(2), 1);
    // The second argument is the click count. This click must send the invocation but no second
    // selection message, though the row was clicked twice.
    Click(RowCenter(2), 2);
    std::vector<int32> selected, invoked;
    for (BMessage& m : window->Take())
        (m.what == kSelect ? selected : invoked).push_back(m.GetInt32("index", -99));
    EXPECT_EQ(selected, std::vector<int32>{2});
    EXPECT_EQ(invoked, std::vector<int32>{2});
    // A second click elsewhere is no double click.
    Click(RowCenter(1), 1);
    // The count says 2, but the click before was on another row, so nothing may be invoked.
    Click(RowCenter(3), 2);
    EXPECT_EQ(Indexes(kInvoke), std::vector<int32>{});
}

TEST_F(OutlineWindow, KeysMoveTheSelectionAndEnterInvokes)
{
    // The click selects row 0, the keys then go to 1, 2 and back to 1, with one message per step,
    // and Enter acts on row 1.
    Click(RowCenter(0));
    Key(platform::kKeyDown);
    Key(platform::kKeyDown);
    Key(platform::kKeyUp);
    Key(platform::kKeyEnter);
    Sync();
    std::vector<int32> selected, invoked;
    for (BMessage& m : window->Take())
        (m.what == kSelect ? selected : invoked).push_back(m.GetInt32("index", -99));
    EXPECT_EQ(selected, (std::vector<int32>{0, 1, 2, 1}));
    EXPECT_EQ(invoked, std::vector<int32>{1});
    // Right opens the selected group, Left closes it again.
    Key(platform::kKeyRight);
    ASSERT_TRUE(window->Lock());
    // Row 1 is A, and its one person turns four visible rows into five.
    EXPECT_EQ(list->CountItems(), 5);
    window->Unlock();
    Key(platform::kKeyLeft);
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(list->CountItems(), 4);
    window->Unlock();
}

TEST_F(OutlineWindow, TheLatchTogglesWithoutSelecting)
{
    ASSERT_TRUE(window->Lock());
    BRect latch = list->platform_latch_frame(1);
    EXPECT_TRUE(latch.IsValid());
    EXPECT_FALSE(list->platform_latch_frame(4).IsValid());  // no row 4
    window->Unlock();
    // The same point serves for both clicks: A's person appears below A, so the latch stays where
    // it was.
    BPoint at((latch.left + latch.right) / 2, (latch.top + latch.bottom) / 2);
    Click(at);
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(list->CountItems(), 5);
    EXPECT_EQ(list->CurrentSelection(), -1);
    window->Unlock();
    Click(at);
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(list->CountItems(), 4);
    window->Unlock();
}

// Counts the rows drawn.
class CountingItem : public BStringItem {
public:
    CountingItem(const char* text, int* counter) : BStringItem(text), fCounter(counter) {}
    // Counts first, then draws as usual, so a row drawn twice counts twice.
    void DrawItem(BView* owner, BRect frame, bool complete) override
    {
        (*fCounter)++;
        BStringItem::DrawItem(owner, frame, complete);
    }

private:
    int* fCounter;
};

TEST_F(OutlineWindow, OnlyTheRowsInSightAreDrawn)
{
    int drawn = 0;
    // The lock is held to the end, so the window's own thread cannot draw between the reset of the
    // counter and the checks.
    ASSERT_TRUE(window->Lock());
    BListItem* a = list->FullListItemAt(1);
    for (int i = 0; i < 20000; i++)
        list->AddUnder(new CountingItem("person", &drawn), a);
    list->Expand(a);
    list->platform_scroll_to(14 * 1000);
    // Lets pending drawing happen first; only the redraw asked for by Invalidate() after the reset
    // is to be counted.
    window->UpdateIfNeeded();
    drawn = 0;
    list->Invalidate();
    window->UpdateIfNeeded();
    float rowHeight = list->ItemAt(0)->Height() + 1;
    // Whole rows that fit, plus two for rows cut off at the upper and lower edge. A height of 100
    // with rows of 15 gives 6 + 2 = 8.
    int screen = int(list->Bounds().Height() / rowHeight) + 2;
    EXPECT_GT(drawn, 0);
    EXPECT_LE(drawn, screen);
    window->Unlock();
}

}  // namespace
