/*
 * Tests BListView in two ways. The first tests use a bare list without a window to check its
 * items, their ownership and the row geometry. The others put a list into a running headless
 * window, change it by direct calls or injected input, and compare the selection and invocation
 * messages the window recorded. Direct calls on a shown list are made under the window's lock, and
 * Sync() must run after unlocking before messages are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ListTestWindow.h"
#include "platform/interface/ListView.h"
#include "platform/interface/StringItem.h"

namespace {

using listtest::RecordingWindow;
using listtest::WindowFixture;

// Both codes are below 0x1000, so RecordingWindow records them without recordAll being set.
constexpr uint32 kSelect = 601;
constexpr uint32 kInvoke = 602;

// Puts the row texts into one string, each followed by "|", so that order and count are compared
// at once. All rows must be BStringItems.
std::string Rows(const BListView& list)
{
    std::string s;
    for (int32 i = 0; i < list.CountItems(); i++)
        s += std::string(static_cast<BStringItem*>(list.ItemAt(i))->Text()) + "|";
    return s;
}

TEST(ListView, AddAndRemoveByIndexAndItem)
{
    BListView list(BRect(0, 0, 99, 99), "list");
    auto* a = new BStringItem("a");
    auto* c = new BStringItem("c");
    EXPECT_TRUE(list.AddItem(a));
    EXPECT_TRUE(list.AddItem(c));
    EXPECT_TRUE(list.AddItem(new BStringItem("b"), 1));
    EXPECT_TRUE(list.AddItem(new BStringItem("first"), 0));
    EXPECT_EQ(Rows(list), "first|a|b|c|");
    auto* stray = new BStringItem("x");
    // The list has four rows, so 9 is past the end. A refused item still belongs to the caller,
    // which is why stray is deleted below.
    EXPECT_FALSE(list.AddItem(stray, 9));
    EXPECT_FALSE(list.AddItem(stray, -1));
    EXPECT_FALSE(list.AddItem(a));  // already in the list
    EXPECT_EQ(list.IndexOf(c), 3);
    EXPECT_EQ(list.IndexOf(stray), -1);
    EXPECT_FALSE(list.HasItem(stray));
    delete stray;

    // Removing a row, by index or by item, hands the item back to the caller, who has to delete
    // it.
    BListItem* removed = list.RemoveItem(int32(0));
    EXPECT_EQ(std::string(static_cast<BStringItem*>(removed)->Text()), "first");
    delete removed;
    EXPECT_TRUE(list.RemoveItem(a));
    EXPECT_FALSE(list.RemoveItem(a));
    delete a;
    EXPECT_EQ(list.RemoveItem(int32(5)), nullptr);
    EXPECT_EQ(Rows(list), "b|c|");
    EXPECT_EQ(list.ItemAt(2), nullptr);
    EXPECT_EQ(list.LastItem(), c);
    // The rest is deleted with the list.
}

TEST(ListView, RowFramesStackWithoutGaps)
{
    BListView list(BRect(0, 0, 99, 99), "list");
    for (const char* t : {"a", "b", "c"})
        list.AddItem(new BStringItem(t));
    BRect first = list.ItemFrame(0);
    BRect second = list.ItemFrame(1);
    EXPECT_EQ(first.top, 0);
    EXPECT_GT(first.Height(), 8);
    // A frame's bottom is its last pixel row, so the next row starts one further: after 0 to 14
    // comes 15.
    EXPECT_EQ(second.top, first.bottom + 1);
    EXPECT_EQ(first.right, 99);
    EXPECT_EQ(list.IndexOf(BPoint(5, second.top)), 1);
    EXPECT_EQ(list.IndexOf(BPoint(5, 1000)), -1);
    EXPECT_FALSE(list.ItemFrame(3).IsValid());
    // A taller item moves the rows after it.
    list.ItemAt(0)->SetHeight(first.Height() + 10);
    // The row offsets have to follow a changed height without the item being added again.
    EXPECT_EQ(list.ItemFrame(1).top, second.top + 10);
}

class ListWindow : public ::testing::Test, public WindowFixture {
protected:
    // Fills the list and adds it to the window before Start() shows it. The target is set
    // afterwards, when the window is already running, and so under its lock.
    void Open(list_view_type type, int rows)
    {
        auto* w = new RecordingWindow();
        list = new BListView(w->Bounds(), "list", type, B_FOLLOW_ALL_SIDES);
        for (int i = 0; i < rows; i++)
            list->AddItem(new BStringItem(("row " + std::to_string(i)).c_str()));
        list->SetSelectionMessage(new BMessage(kSelect));
        list->SetInvocationMessage(new BMessage(kInvoke));
        w->AddChild(list);
        Start(w);
        ASSERT_TRUE(window->Lock());
        list->SetTarget(window);
        window->Unlock();
    }
    void TearDown() override { Stop(); }

    // Gives list coordinates for use as window coordinates. That works because the list fills the
    // window from its corner, and only while it is not scrolled.
    BPoint Row(int32 row)
    {
        EXPECT_TRUE(window->Lock());
        BRect frame = list->ItemFrame(row);
        window->Unlock();
        return BPoint(20, (frame.top + frame.bottom) / 2);
    }
    // The "index" values of each message of one code, message by message.
    std::vector<std::vector<int32>> Received(uint32 what)
    {
        // A message without any "index" gives an empty inner list, which is how a cleared
        // selection shows up. Messages with other codes are taken out of the record and lost.
        std::vector<std::vector<int32>> out;
        for (BMessage& m : window->Take()) {
            if (m.what != what)
                continue;
            std::vector<int32> indexes;
            int32 v;
            for (int32 i = 0; m.FindInt32("index", i, &v) == B_OK; i++)
                indexes.push_back(v);
            out.push_back(indexes);
        }
        return out;
    }

    BListView* list = nullptr;
};

TEST_F(ListWindow, SingleSelectionSendsOneMessagePerChange)
{
    Open(B_SINGLE_SELECTION_LIST, 5);
    ASSERT_TRUE(window->Lock());
    list->Select(1);
    list->Select(1);   // no change
    list->Select(3);
    list->Select(9);   // out of range
    EXPECT_EQ(list->CurrentSelection(), 3);
    EXPECT_FALSE(list->IsItemSelected(1));
    EXPECT_EQ(list->CurrentSelection(1), -1);
    list->DeselectAll();
    list->DeselectAll();  // nothing left to deselect
    EXPECT_EQ(list->CurrentSelection(), -1);
    list->Select(4);
    // RemoveItem() gives up the item, so the test deletes it.
    delete list->RemoveItem(int32(4));  // the selected row goes
    EXPECT_EQ(list->CurrentSelection(), -1);
    window->Unlock();
    // While the test held the lock, the window could not handle the messages posted to it.
    Sync();
    // Select(1), Select(3), the first DeselectAll(), Select(4) and the removal each send one
    // message; the repeated and out-of-range calls send none.
    EXPECT_EQ(Received(kSelect), (std::vector<std::vector<int32>>{{1}, {3}, {}, {4}, {}}));
}

TEST_F(ListWindow, MultipleSelectionWithShiftAndCommand)
{
    Open(B_MULTIPLE_SELECTION_LIST, 8);
    // The selection grows from 1 to 1-4 by Shift, gains 6 by Command, and then loses 2, leaving 1,
    // 3, 4 and 6.
    Click(Row(1));
    Click(Row(4), 1, B_SHIFT_KEY);
    Click(Row(6), 1, B_COMMAND_KEY);
    Click(Row(2), 1, B_COMMAND_KEY);  // toggles off
    ASSERT_TRUE(window->Lock());
    std::vector<int32> selected;
    // CurrentSelection(i) gives the i-th selected row in ascending order and -1 past the last,
    // which ends the loop.
    for (int32 i = 0, row; (row = list->CurrentSelection(i)) >= 0; i++)
        selected.push_back(row);
    EXPECT_EQ(selected, (std::vector<int32>{1, 3, 4, 6}));
    list->Select(0, 1, false);  // replaces
    EXPECT_EQ(list->CurrentSelection(0), 0);
    EXPECT_EQ(list->CurrentSelection(1), 1);
    EXPECT_EQ(list->CurrentSelection(2), -1);
    window->Unlock();
    Key(platform::kKeyEnter);
    // One Enter sends a single message that lists both selected rows, not one message per row.
    EXPECT_EQ(Received(kInvoke), (std::vector<std::vector<int32>>{{0, 1}}));
}

TEST_F(ListWindow, KeysKeepTheSelectionInSight)
{
    Open(B_SINGLE_SELECTION_LIST, 100);
    Click(Row(0));
    Key(platform::kKeyEnd);
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(list->CurrentSelection(), 99);
    BRect last = list->ItemFrame(99);
    // The list scrolls just far enough: the last row ends at the lower edge of the view.
    EXPECT_EQ(list->Bounds().bottom, last.bottom);
    window->Unlock();
    Key(platform::kKeyHome);
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(list->Bounds().top, 0);
    window->Unlock();
    Key(platform::kKeyUp);  // already at the top
    Key(platform::kKeyPageDown);
    ASSERT_TRUE(window->Lock());
    int32 afterPage = list->CurrentSelection();
    // Kept loose because the number of rows in a page depends on the row height.
    EXPECT_GT(afterPage, 5);
    EXPECT_TRUE(list->ItemFrame(afterPage).Intersects(list->Bounds()));
    window->Unlock();
}

TEST_F(ListWindow, DisabledRowsAreDrawnDimmed)
{
    Open(B_SINGLE_SELECTION_LIST, 2);
    ASSERT_TRUE(window->Lock());
    list->ItemAt(1)->SetEnabled(false);
    list->InvalidateItem(1);
    // Draws at once, so the pixels read below already show the disabled row.
    window->UpdateIfNeeded();
    const platform::Framebuffer& frame = window->platform_framebuffer();
    // Finds the smallest sum of red, green and blue in the row's first 80 columns, from 0 for
    // black to 765 for white. Normal text has to fall below 180, and dimmed text has to lie
    // between 360 and 690.
    auto darkest = [&](int32 row) {
        BRect r = list->ItemFrame(row);
        int best = 255 * 3;
        for (int32 y = int32(r.top); y <= int32(r.bottom); y++)
            for (int32 x = 0; x < 80; x++) {
                uint32 p = frame.PixelAt(x, y);
                best = std::min(best, int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff));
            }
        return best;
    };
    EXPECT_LT(darkest(0), 3 * 60);
    EXPECT_GT(darkest(1), 3 * 120);
    EXPECT_LT(darkest(1), 3 * 230);  // still drawn
    window->Unlock();
}

}  // namespace
