/*
 * Checks that a scroll view wraps its target without changing the target's size, and that its bar
 * and the target stay in step. The first test compares geometry with no window at all. The others
 * put a list of 100 rows in a headless window, inject mouse and wheel events, wait for the window
 * to handle them, then compare the list's top with the bar's value. Positions are measured from
 * the live views, so few depend on a fixed row height or bar size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ListTestWindow.h"
#include "platform/interface/ListView.h"
#include "platform/interface/ScrollView.h"
#include "platform/interface/StringItem.h"

namespace {

using listtest::RecordingWindow;
using listtest::WindowFixture;

// The scroll view grows outward around the target. With a border of 2, a target at (10, 20, 109,
// 119) gives left 8, top 18 and bottom 121, and the right edge is 109 + 2 plus the bar's width.
TEST(ScrollView, TakesTheTargetsPlaceWithBorderAndBars)
{
    struct Case {
        border_style border;
        bool horizontal;
        bool vertical;
        BRect frame;
    };
    const Case cases[] = {
        {B_FANCY_BORDER, false, true, BRect(8, 18, 111 + B_V_SCROLL_BAR_WIDTH, 121)},
        {B_PLAIN_BORDER, true, true, BRect(9, 19, 110 + B_V_SCROLL_BAR_WIDTH, 120 + B_H_SCROLL_BAR_HEIGHT)},
        {B_NO_BORDER, false, false, BRect(10, 20, 109, 119)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.border));
        // The target is on the heap because the scroll view adopts it as a child and deletes it
        // when it leaves scope.
        auto* target = new BView(BRect(10, 20, 109, 119), "target", B_FOLLOW_ALL_SIDES, 0);
        BScrollView scroll("scroll", target, B_FOLLOW_ALL_SIDES, 0, c.horizontal, c.vertical, c.border);
        float b = BScrollView::BorderSize(c.border);
        EXPECT_EQ(scroll.Frame(), c.frame);
        EXPECT_EQ(target->Parent(), &scroll);
        EXPECT_EQ(target->Frame(), BRect(b, b, b + 99, b + 99));
        EXPECT_EQ(scroll.ScrollBar(B_HORIZONTAL) != nullptr, c.horizontal);
        // Fatal, unlike the check above, because the block below dereferences the bar.
        ASSERT_EQ(scroll.ScrollBar(B_VERTICAL) != nullptr, c.vertical);
        if (c.vertical) {
            BRect bar = scroll.ScrollBar(B_VERTICAL)->Frame();
            EXPECT_EQ(bar.left, target->Frame().right + 1);
            EXPECT_EQ(bar.right, scroll.Bounds().right - b);
            EXPECT_EQ(bar.top, b);
            EXPECT_EQ(scroll.ScrollBar(B_VERTICAL)->Target(), target);
        }
    }
}

class ScrolledList : public ::testing::Test, public WindowFixture {
protected:
    // The list is inset by 2 and narrowed by the bar's width, so that border and bar around it
    // fill the window exactly. Row and page are read after Start, under the lock; the + 1 turns a
    // height between edges into a count of pixels.
    void SetUp() override
    {
        auto* w = new RecordingWindow(BRect(40, 40, 339, 239));
        BRect frame = w->Bounds();
        frame.InsetBy(2, 2);
        frame.right -= B_V_SCROLL_BAR_WIDTH;
        list = new BListView(frame, "list", B_SINGLE_SELECTION_LIST, B_FOLLOW_ALL_SIDES);
        for (int i = 0; i < 100; i++)
            list->AddItem(new BStringItem(("row " + std::to_string(i)).c_str()));
        scroll = new BScrollView("scroll", list, B_FOLLOW_ALL_SIDES, 0, false, true);
        bar = scroll->ScrollBar(B_VERTICAL);
        w->AddChild(scroll);
        Start(w);
        ASSERT_TRUE(window->Lock());
        row = list->ItemAt(0)->Height() + 1;
        page = list->Bounds().Height() + 1;
        window->Unlock();
    }
    void TearDown() override { Stop(); }

    // Reads the scroll position and checks on the way that the bar agrees with the list.
    float Top()
    {
        EXPECT_TRUE(window->Lock());
        float top = list->Bounds().top;
        EXPECT_EQ(bar->Value(), top);
        window->Unlock();
        return top;
    }
    // Injected events use window coordinates. The point counts from the view's visible corner, so
    // it means the same place however far the list is scrolled.
    BPoint InWindow(BView* view, BPoint p)
    {
        EXPECT_TRUE(window->Lock());
        BRect frame = view->platform_frame_in_window();
        window->Unlock();
        return BPoint(frame.left + p.x, frame.top + p.y);
    }

    BListView* list = nullptr;
    BScrollView* scroll = nullptr;
    BScrollBar* bar = nullptr;
    float row = 0, page = 0;
};

// The maximum is all rows less one page, so at the end the last row touches the bottom edge. With
// five rows left everything fits: the range shrinks to 0 and the proportion becomes 1.
TEST_F(ScrolledList, RangeAndProportionFollowTheRows)
{
    ASSERT_TRUE(window->Lock());
    float min, max;
    bar->GetRange(&min, &max);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 100 * row - page);
    EXPECT_FLOAT_EQ(bar->Proportion(), page / (100 * row));
    float small, big;
    bar->GetSteps(&small, &big);
    EXPECT_EQ(small, row);
    EXPECT_GT(big, small);
    // Scrolled to the end, then rows go: the view follows the shorter range.
    list->platform_scroll_to(max);
    // RemoveItem hands the item back to the caller, who deletes it. The cast picks the overload
    // that takes an index.
    for (int i = 0; i < 95; i++)
        delete list->RemoveItem(int32(0));
    bar->GetRange(&min, &max);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(bar->Proportion(), 1);
    EXPECT_EQ(list->Bounds().top, 0);
    window->Unlock();
}

TEST_F(ScrolledList, ArrowsPagesThumbAndWheel)
{
    ASSERT_TRUE(window->Lock());
    BRect down = bar->platform_arrow_frame(false);
    BRect up = bar->platform_arrow_frame(true);
    // Released before clicking, since the window's own thread needs the lock to handle the events.
    window->Unlock();
    Click(InWindow(bar, BPoint(7, (down.top + down.bottom) / 2)));
    EXPECT_EQ(Top(), row);
    Click(InWindow(bar, BPoint(7, (up.top + up.bottom) / 2)));
    Click(InWindow(bar, BPoint(7, (up.top + up.bottom) / 2)));  // stays at 0
    EXPECT_EQ(Top(), 0);
    // A click on the track below the thumb pages down.
    ASSERT_TRUE(window->Lock());
    BRect thumb = bar->platform_thumb_frame();
    window->Unlock();
    Click(InWindow(bar, BPoint(7, thumb.bottom + 5)));
    float big;
    bar->GetSteps(nullptr, &big);
    EXPECT_EQ(Top(), big);
    // Dragging the thumb by half the free track scrolls half the range.
    ASSERT_TRUE(window->Lock());
    thumb = bar->platform_thumb_frame();
    // The free track runs between the two arrows; room is what remains of it beside the thumb, the
    // distance the thumb can travel.
    float start = up.bottom + 1, length = down.top - start;
    float room = length - (thumb.Height() + 1);
    float min, max;
    bar->GetRange(&min, &max);
    window->Unlock();
    // The thumb moves by as much as the pointer does, so the spot where it is grabbed doesn't
    // enter the result.
    BPoint grab = InWindow(bar, BPoint(7, thumb.top + 2));
    display->InjectMouseDown(id, grab);
    display->InjectMouseMoved(id, BPoint(grab.x + 30, grab.y + room / 2));  // off the bar
    display->InjectMouseUp(id, BPoint(grab.x + 30, grab.y + room / 2));
    Sync();
    // The list was already paged down, so the thumb's starting offset counts too. With an offset
    // of 20, room 100 and max 1000, the result is (20 + 50) / 100 * 1000 = 700.
    float expected = std::round((thumb.top - start + room / 2) / room * max);
    // One pixel of track stands for max / room units of scrolling; the extra 1 allows for
    // rounding.
    EXPECT_NEAR(Top(), expected, max / room + 1);
    // The wheel over the list, and over the bar, scrolls the list.
    float before = Top();
    // The wheel event carries no position, so the pointer is moved first to choose the view that
    // gets it.
    display->InjectMouseMoved(id, InWindow(list, BPoint(40, 40)));
    display->InjectWheel(id, 0, 1);
    Sync();
    EXPECT_EQ(Top(), before + 3 * row);
    display->InjectMouseMoved(id, InWindow(bar, BPoint(7, 40)));
    display->InjectWheel(id, 0, -2);
    Sync();
    // One notch is three rows, so two notches back from before + 3 rows end at before - 3 rows.
    EXPECT_EQ(Top(), before - 3 * row);
}

}  // namespace
