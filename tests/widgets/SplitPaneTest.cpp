/*
 * Checks a view that divides its area between two child panes with a bar: its settings, the layout
 * arithmetic, its saved state, and its drawing and mouse handling. The tests up to the state
 * archive use a split pane without a window, where setters store values and a direct Update() call
 * runs the layout. The later ones use a fixture with a real window on a headless display, inject
 * mouse input, and read back positions, frames and pixels. There the window handles messages on
 * its own, so a test injects or posts, waits with Settle() or WaitUntil, and then reads under the
 * window lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <type_traits>
#include <string>

#include "interface/WindowTestUtils.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "widgets/SplitPane.h"

using namespace rw;

namespace {

// Gives frames as text so that a failed comparison prints its edges. The casts drop fractions, so
// a right edge of 246.5 compares equal to 246; a test that cares about the half pixel must compare
// the float itself.
std::string Str(BRect r)
{
    return "(" + std::to_string(int(r.left)) + "," + std::to_string(int(r.top)) + "," +
           std::to_string(int(r.right)) + "," + std::to_string(int(r.bottom)) + ")";
}

// A split pane with two plain panes, not attached to any window.
struct Loose {
    BView* one = new BView(BRect(0, 0, 20, 20), "one", B_FOLLOW_NONE, B_WILL_DRAW);
    BView* two = new BView(BRect(0, 0, 30, 30), "two", B_FOLLOW_NONE, B_WILL_DRAW);
    // Declared after the two panes because members are initialised in this order and its
    // constructor takes both pointers.
    SplitPane* pane;

    explicit Loose(BRect frame = BRect(0, 0, 400, 200))
        : pane(new SplitPane(frame, one, two, B_FOLLOW_ALL_SIDES))
    {
    }
    ~Loose() { delete pane; }  // deletes the panes with it
};

TEST(SplitPaneTest, DefaultsAndNoLayoutBeforeAttachment)
{
    // The frame starts away from the origin and has odd extents: 411 - 10 = 401 wide and 221 - 20
    // = 201 high. The bar's default position is half of each, 200.5 and 100.5, so it is counted
    // from the pane's own corner and is not rounded.
    Loose l(BRect(10, 20, 411, 221));
    SplitPane* p = l.pane;
    EXPECT_EQ(p->GetAlignment(), uint(B_VERTICAL));
    EXPECT_EQ(p->GetBarPosition(), BPoint(200.5f, 100.5f));
    EXPECT_EQ(p->GetBarThickness(), BPoint(10, 10));
    EXPECT_EQ(p->GetJump(), BPoint(1, 1));
    EXPECT_EQ(p->GetViewInsetBy(), BPoint(3, 3));
    EXPECT_EQ(p->GetMinSizeOne(), BPoint(0, 0));
    EXPECT_EQ(p->GetMinSizeTwo(), BPoint(0, 0));
    EXPECT_FALSE(p->IsBarLocked());
    EXPECT_FALSE(p->IsBarAlignmentLocked());
    EXPECT_FALSE(p->IsViewOneDetachable());
    EXPECT_FALSE(p->IsViewTwoDetachable());
    // Both start as true so that reading false afterwards proves the getter wrote to them.
    bool rx = true, ry = true;
    p->GetResizeViewOne(rx, ry);
    EXPECT_FALSE(rx);
    EXPECT_FALSE(ry);
    EXPECT_TRUE(p->IsEditable());
    // The setter has no effect on what IsEditable() reports: it stays true.
    p->SetEditable(false);
    EXPECT_TRUE(p->IsEditable());

    EXPECT_STREQ(p->Name(), "");
    EXPECT_EQ(p->ResizingMode(), uint32(B_FOLLOW_ALL_SIDES));
    EXPECT_EQ(p->Flags(), uint32(B_WILL_DRAW | B_FRAME_EVENTS));
    // This grey lasts until the pane is attached; in a window it takes its parent's colour, as
    // AttachingLaysOutAndTakesTheParentsColour checks.
    EXPECT_EQ(p->ViewColor(), make_color(216, 216, 216, 255));
    ASSERT_EQ(p->CountChildren(), 2);
    EXPECT_EQ(p->ChildAt(0), l.one);
    EXPECT_EQ(p->ChildAt(1), l.two);
    EXPECT_TRUE(p->HasViewOne());
    EXPECT_TRUE(p->HasViewTwo());

    // Not attached: the setters store, nothing moves.
    p->SetBarPosition(BPoint(50, 50));
    p->SetAlignment(B_HORIZONTAL);
    p->SetViewInsetBy(BPoint(7, 9));
    p->SetBarThickness(BPoint(4, 5));
    // The horizontal and vertical flags get different values, so a getter that swapped them would
    // fail below.
    p->SetResizeViewOne(true, false);
    p->SetJump(BPoint(3, 4));
    EXPECT_EQ(l.one->Frame(), BRect(0, 0, 20, 20));
    EXPECT_EQ(l.two->Frame(), BRect(0, 0, 30, 30));
    EXPECT_EQ(l.one->ResizingMode(), uint32(B_FOLLOW_NONE));
    EXPECT_EQ(p->GetBarPosition(), BPoint(50, 50));
    EXPECT_EQ(p->GetAlignment(), uint(B_HORIZONTAL));
    EXPECT_EQ(p->GetViewInsetBy(), BPoint(7, 9));
    EXPECT_EQ(p->GetBarThickness(), BPoint(4, 5));
    EXPECT_EQ(p->GetJump(), BPoint(3, 4));
    p->GetResizeViewOne(rx, ry);
    EXPECT_TRUE(rx);
    EXPECT_FALSE(ry);
}

// Ownership follows the parent link. A pane that is replaced loses its parent and must be deleted
// by the caller, while the one put in its place is deleted with the split pane by ~Loose().
TEST(SplitPaneTest, ReplacingAPaneHandsTheOldOneBack)
{
    Loose l;
    BView* other = new BView(BRect(0, 0, 5, 5), "other", B_FOLLOW_NONE, 0);
    l.pane->AddChildOne(other);
    EXPECT_EQ(l.one->Parent(), nullptr);
    EXPECT_EQ(other->Parent(), l.pane);
    EXPECT_EQ(l.pane->CountChildren(), 2);
    delete l.one;  // it belongs to the caller again

    // Null empties the slot. With one pane missing there is no gap between two panes, so no point
    // counts as lying on the bar, not even the middle of the view.
    l.pane->AddChildTwo(nullptr);
    EXPECT_FALSE(l.pane->HasViewTwo());
    EXPECT_EQ(l.two->Parent(), nullptr);
    delete l.two;
    EXPECT_FALSE(l.pane->IsInDraggerBounds(BPoint(200, 100)));
}

// The layout on a 401 x 201 split pane (W 400, H 200), run directly.
TEST(SplitPaneTest, LayoutTable)
{
    // Points hold a value for each alignment: x counts for a vertical bar and y for a horizontal
    // one. Just the coordinate in use is limited, so {150, 190} becomes {150, 141} with x
    // untouched.
    struct Case {
        const char* what;
        uint align;
        BPoint pos, thick, pad, min1, min2;
        bool locked;
        BPoint expectPos;
        BRect one, two;
    };
    // The lower limit is the minimum size of pane one; the upper one is the extent less the
    // minimum size of pane two and the thickness, as in 400 - 100 - 7 = 293. A vertical bar at 150
    // puts pane one's right edge on 150 and pane two's left edge on 150 + 7 = 157. A horizontal
    // bar at 80 ends pane one a pad higher, at 80 - 3 = 77, and starts pane two at 80 + 7 = 87.
    const Case cases[] = {
        {"vertical within limits", B_VERTICAL, {150, 50}, {7, 7}, {3, 3}, {100, 0}, {100, 0}, false,
         {150, 50}, {3, 3, 150, 197}, {157, 3, 397, 197}},
        {"vertical below the lower limit", B_VERTICAL, {40, 50}, {7, 7}, {3, 3}, {100, 0}, {100, 0},
         false, {100, 50}, {3, 3, 100, 197}, {107, 3, 397, 197}},
        {"vertical above the upper limit", B_VERTICAL, {390, 50}, {7, 7}, {3, 3}, {100, 0}, {100, 0},
         false, {293, 50}, {3, 3, 293, 197}, {300, 3, 397, 197}},
        {"crossed limits: the lower one wins", B_VERTICAL, {250, 50}, {10, 10}, {3, 3}, {300, 0},
         {200, 0}, false, {300, 50}, {3, 3, 300, 197}, {310, 3, 397, 197}},
        {"locked beyond the limits", B_VERTICAL, {390, 50}, {7, 7}, {3, 3}, {100, 0}, {100, 0}, true,
         {390, 50}, {3, 3, 390, 197}, {397, 3, 397, 197}},
        {"vertical uses pad.x on every side", B_VERTICAL, {150, 50}, {7, 7}, {5, 1}, {0, 0}, {0, 0},
         false, {150, 50}, {5, 5, 150, 195}, {157, 5, 395, 195}},
        {"horizontal within limits, gap above the bar", B_HORIZONTAL, {150, 80}, {7, 7}, {3, 3},
         {0, 50}, {0, 50}, false, {150, 80}, {3, 3, 397, 77}, {3, 87, 397, 197}},
        {"horizontal above the upper limit", B_HORIZONTAL, {150, 190}, {7, 9}, {2, 2}, {0, 50},
         {0, 50}, false, {150, 141}, {2, 2, 398, 139}, {2, 150, 398, 198}},
        {"horizontal below the lower limit", B_HORIZONTAL, {150, 10}, {7, 7}, {3, 3}, {0, 50},
         {0, 50}, false, {150, 50}, {3, 3, 397, 47}, {3, 57, 397, 197}},
        {"other alignment values lay out as horizontal", 7, {150, 80}, {7, 7}, {3, 3}, {0, 0}, {0, 0},
         false, {150, 80}, {3, 3, 397, 77}, {3, 87, 397, 197}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loose l;
        SplitPane* p = l.pane;
        p->SetAlignment(c.align);
        p->SetBarPosition(c.pos);
        p->SetBarThickness(c.thick);
        p->SetViewInsetBy(c.pad);
        p->SetMinSizeOne(c.min1);
        p->SetMinSizeTwo(c.min2);
        p->SetBarLocked(c.locked);
        // Runs the layout by hand, after all the settings are in, because it writes the limited
        // position back into the bar position that is checked next.
        p->Update();
        EXPECT_EQ(p->GetBarPosition(), c.expectPos);
        EXPECT_EQ(Str(l.one->Frame()), Str(c.one));
        EXPECT_EQ(Str(l.two->Frame()), Str(c.two));
    }
}

// The main window's splitter: thickness 7, position 180, minimum sizes 180
// and 440. At a width of 627 or less the bar has no room and stays at 180.
TEST(SplitPaneTest, MainWindowSettingsPinTheBarWhenNarrow)
{
    // The upper limit is width - 440 - 7. At 627 that is 180, equal to the lower limit; at 500 it
    // is 53, below it, and the lower limit wins; at 700 it is 253, so 300 comes back to 253 while
    // 100 is raised to 180.
    const struct {
        float width;
        float startPos;
        float expectPos;
    } cases[] = {
        {627, 180, 180}, {627, 300, 180}, {500, 300, 180}, {700, 300, 253}, {700, 100, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The right edge is 5 + width, so that Width() is exactly the width in the table. The bar
        // is vertical by default, so the y values set below play no part in the expected x.
        Loose l(BRect(5, 5, 5 + c.width, 400));
        l.pane->SetBarThickness(BPoint(7, 7));
        l.pane->SetBarPosition(BPoint(c.startPos, 180));
        l.pane->SetMinSizeOne(BPoint(180, 180));
        l.pane->SetMinSizeTwo(BPoint(440, 440));
        l.pane->Update();
        EXPECT_EQ(l.pane->GetBarPosition().x, c.expectPos);
    }
}

// Which edges each pane follows, and who takes a change of size.
TEST(SplitPaneTest, ResizeModesAndWhoTakesAChangeOfSize)
{
    // Across the bar's direction of travel both panes follow both edges. Along it, the pane that
    // takes the change follows both edges and the other keeps to its outer edge, so its size stays
    // the same.
    const struct {
        uint align;
        bool resizeOne;
        uint32 modeOne, modeTwo;
        BPoint posAfterGrowing;
    } cases[] = {
        {B_VERTICAL, false, B_FOLLOW_TOP_BOTTOM | B_FOLLOW_LEFT, B_FOLLOW_TOP_BOTTOM | B_FOLLOW_LEFT_RIGHT,
         {150, 80}},
        {B_VERTICAL, true, B_FOLLOW_TOP_BOTTOM | B_FOLLOW_LEFT_RIGHT, B_FOLLOW_TOP_BOTTOM | B_FOLLOW_RIGHT,
         {200, 80}},
        {B_HORIZONTAL, false, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM,
         {150, 80}},
        {B_HORIZONTAL, true, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP_BOTTOM, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
         {150, 110}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.align) + (c.resizeOne ? " resize one" : " keep"));
        Loose l;
        SplitPane* p = l.pane;
        p->SetAlignment(c.align);
        p->SetBarPosition(BPoint(150, 80));
        // Both flags get the same value, yet just the one along the bar's travel counts: with a
        // vertical bar x grows from 150 to 200 while y stays 80, although the height grew by 30 as
        // well.
        p->SetResizeViewOne(c.resizeOne, c.resizeOne);
        p->Update();
        EXPECT_EQ(l.one->ResizingMode(), c.modeOne);
        EXPECT_EQ(l.two->ResizingMode(), c.modeTwo);
        EXPECT_EQ(p->GetBarPosition(), BPoint(150, 80));  // the first layout moves nothing
        // The second layout has a size change to share out. If pane one takes it, the bar moves by
        // the full growth, 50 across or 30 down; otherwise pane two absorbs it and the bar stays.
        p->ResizeBy(50, 30);
        p->Update();
        EXPECT_EQ(p->GetBarPosition(), c.posAfterGrowing);
    }
}

// Each alignment reads its own coordinate and leaves the other alone, so turning the bar and
// turning it back restores the first layout. Horizontally, y = 60 gives pane one a bottom of 60 -
// 3 = 57 and pane two a top of 60 + 7 = 67.
TEST(SplitPaneTest, SwitchingAlignmentKeepsBothCoordinates)
{
    Loose l;
    SplitPane* p = l.pane;
    p->SetBarThickness(BPoint(7, 7));
    p->SetBarPosition(BPoint(120, 60));
    p->Update();
    EXPECT_EQ(Str(l.one->Frame()), Str(BRect(3, 3, 120, 197)));
    p->SetAlignment(B_HORIZONTAL);
    p->Update();
    EXPECT_EQ(p->GetBarPosition(), BPoint(120, 60));
    EXPECT_EQ(Str(l.one->Frame()), Str(BRect(3, 3, 397, 57)));
    EXPECT_EQ(Str(l.two->Frame()), Str(BRect(3, 67, 397, 197)));
    p->SetAlignment(B_VERTICAL);
    p->Update();
    EXPECT_EQ(Str(l.one->Frame()), Str(BRect(3, 3, 120, 197)));
    EXPECT_EQ(Str(l.two->Frame()), Str(BRect(127, 3, 397, 197)));
}

TEST(SplitPaneTest, DraggerBoundsLieStrictlyBetweenThePanes)
{
    Loose l;
    l.pane->SetBarThickness(BPoint(7, 7));
    l.pane->SetBarPosition(BPoint(150, 80));
    l.pane->Update();  // one ends at column 150, two starts at 157
    // Both edges are excluded, and fractions count: 150 is outside, 150.5 inside, 157 outside.
    // Just the axis across the bar is tested, so {153, 1} is inside although it lies in the top
    // margin. For the horizontal bar at 80 the gap runs from 77 to 87 and so includes the pad
    // above the bar.
    const struct {
        uint align;
        BPoint pt;
        bool inside;
    } cases[] = {
        {B_VERTICAL, {150, 50}, false}, {B_VERTICAL, {150.5f, 50}, true}, {B_VERTICAL, {156, 50}, true},
        {B_VERTICAL, {157, 50}, false}, {B_VERTICAL, {1, 50}, false},     {B_VERTICAL, {153, 1}, true},
        {B_HORIZONTAL, {50, 77}, false}, {B_HORIZONTAL, {50, 78}, true},  {B_HORIZONTAL, {50, 86}, true},
        {B_HORIZONTAL, {50, 87}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.align) + " " + std::to_string(c.pt.x) + "," + std::to_string(c.pt.y));
        // The bounds come from the panes' frames, so a new alignment needs a layout before the
        // next point is tested.
        if (l.pane->GetAlignment() != c.align) {
            l.pane->SetAlignment(c.align);
            l.pane->Update();
        }
        EXPECT_EQ(l.pane->IsInDraggerBounds(c.pt), c.inside);
    }
}

// ---- The state archive -------------------------------------------------

void Scramble(SplitPane* p)
{
    // Each value differs from the default, and the points have different x and y, so a field that
    // is lost, mixed up with another or swapped within itself shows in the state tests. Keep this
    // so when adding a setting.
    p->SetViewOneDetachable(true);
    p->SetViewTwoDetachable(true);
    p->SetAlignment(B_HORIZONTAL);
    p->SetBarPosition(BPoint(123, 45));
    p->SetBarThickness(BPoint(6, 8));
    p->SetJump(BPoint(2, 3));
    p->SetViewInsetBy(BPoint(4, 5));
    p->SetMinSizeOne(BPoint(11, 12));
    p->SetMinSizeTwo(BPoint(13, 14));
    p->SetBarLocked(true);
    p->SetBarAlignmentLocked(true);
    p->SetResizeViewOne(true, true);
}

TEST(SplitPaneTest, StateHasThirteenFieldsInOrder)
{
    Loose l;
    Scramble(l.pane);
    // An arbitrary code, to show that GetState() adds its fields and leaves the message's own code
    // alone.
    BMessage state(rw_fourcc("xyzw"));
    l.pane->GetState(state);
    EXPECT_EQ(state.what, rw_fourcc("xyzw"));
    const struct {
        const char* name;
        type_code type;
    } fields[] = {
        {"onedetachable", B_BOOL_TYPE}, {"twodetachable", B_BOOL_TYPE}, {"align", B_INT32_TYPE},
        {"pos", B_POINT_TYPE},          {"thick", B_POINT_TYPE},        {"jump", B_POINT_TYPE},
        {"pad", B_POINT_TYPE},          {"minsizeone", B_POINT_TYPE},   {"minsizetwo", B_POINT_TYPE},
        {"poslock", B_BOOL_TYPE},       {"alignlock", B_BOOL_TYPE},     {"resizeonex", B_BOOL_TYPE},
        {"resizeoney", B_BOOL_TYPE},
    };
    EXPECT_EQ(state.CountNames(B_ANY_TYPE), 13);
    // Looks the fields up by index rather than by name, which is what makes their order part of
    // the test.
    for (int32 i = 0; i < 13; i++) {
        const char* name = nullptr;
        type_code type = 0;
        ASSERT_EQ(state.GetInfo(B_ANY_TYPE, i, &name, &type), B_OK);
        EXPECT_STREQ(name, fields[i].name);
        EXPECT_EQ(type, fields[i].type) << name;
    }
    BPoint pt;
    ASSERT_EQ(state.FindPoint("pos", &pt), B_OK);
    EXPECT_EQ(pt, BPoint(123, 45));
    int32 align = -1;
    ASSERT_EQ(state.FindInt32("align", &align), B_OK);
    EXPECT_EQ(align, B_HORIZONTAL);

    // A second call adds second values; the first ones are read back.
    Loose other;
    // This state comes from a pane with default settings. If SetState() below read the last value
    // instead of the first, the target would end up unlocked and at the default position.
    other.pane->GetState(state);
    type_code type;
    int32 count = 0;
    ASSERT_EQ(state.GetInfo("pos", &type, &count), B_OK);
    EXPECT_EQ(count, 2);
    Loose target;
    target.pane->SetState(&state);
    EXPECT_EQ(target.pane->GetBarPosition(), BPoint(123, 45));
    EXPECT_TRUE(target.pane->IsBarLocked());
}

// Compares through the getters and leaves frames out, since loading a state into an unattached
// pane does not lay it out. A setting added to the state needs a line here, or the round trip will
// not notice its loss.
void ExpectSameSettings(SplitPane* a, SplitPane* b)
{
    EXPECT_EQ(a->IsViewOneDetachable(), b->IsViewOneDetachable());
    EXPECT_EQ(a->IsViewTwoDetachable(), b->IsViewTwoDetachable());
    EXPECT_EQ(a->GetAlignment(), b->GetAlignment());
    EXPECT_EQ(a->GetBarPosition(), b->GetBarPosition());
    EXPECT_EQ(a->GetBarThickness(), b->GetBarThickness());
    EXPECT_EQ(a->GetJump(), b->GetJump());
    EXPECT_EQ(a->GetViewInsetBy(), b->GetViewInsetBy());
    EXPECT_EQ(a->GetMinSizeOne(), b->GetMinSizeOne());
    EXPECT_EQ(a->GetMinSizeTwo(), b->GetMinSizeTwo());
    EXPECT_EQ(a->IsBarLocked(), b->IsBarLocked());
    EXPECT_EQ(a->IsBarAlignmentLocked(), b->IsBarAlignmentLocked());
    bool ax, ay, bx, by;
    a->GetResizeViewOne(ax, ay);
    b->GetResizeViewOne(bx, by);
    EXPECT_EQ(ax, bx);
    EXPECT_EQ(ay, by);
}

// The way back matters as much as the way there: the target then holds scrambled values, so it
// proves that false flags and zero sizes in a state overwrite what was set.
TEST(SplitPaneTest, StateRoundTripBetweenTwoSplitPanes)
{
    Loose from, to;
    Scramble(from.pane);
    BMessage state;
    from.pane->GetState(state);
    to.pane->SetState(&state);
    ExpectSameSettings(from.pane, to.pane);
    EXPECT_TRUE(to.pane->IsViewOneDetachable());
    EXPECT_EQ(to.pane->GetBarThickness(), BPoint(6, 8));
    // Not attached: stored only, the panes stay where they were.
    EXPECT_EQ(to.one->Frame(), BRect(0, 0, 20, 20));

    // And back: a default pane's state undoes every setting.
    Loose fresh;
    BMessage defaults;
    fresh.pane->GetState(defaults);
    to.pane->SetState(&defaults);
    ExpectSameSettings(fresh.pane, to.pane);
}

// Flags and values are treated differently when a field cannot be read: a flag becomes false, a
// value stays as it was. Scramble() first sets all flags to true and all values off their
// defaults, so both outcomes are visible.
TEST(SplitPaneTest, MissingOrMistypedFieldsClearFlagsAndKeepValues)
{
    BMessage empty;
    BMessage mistyped;
    // A non-zero integer under a flag's name is not converted to true; the type must match, so the
    // flag is cleared as if the field were absent.
    mistyped.AddInt32("poslock", 1);
    mistyped.AddInt32("resizeonex", 1);
    mistyped.AddBool("align", false);
    mistyped.AddInt32("pos", 5);
    mistyped.AddBool("onedetachable", true);  // the one well-typed field
    for (BMessage* state : {&empty, &mistyped}) {
        SCOPED_TRACE(state == &empty ? "empty" : "mistyped");
        Loose l;
        Scramble(l.pane);
        l.pane->SetState(state);
        EXPECT_EQ(l.pane->IsViewOneDetachable(), state == &mistyped);
        EXPECT_FALSE(l.pane->IsViewTwoDetachable());
        EXPECT_FALSE(l.pane->IsBarLocked());
        EXPECT_FALSE(l.pane->IsBarAlignmentLocked());
        bool rx = true, ry = true;
        l.pane->GetResizeViewOne(rx, ry);
        EXPECT_FALSE(rx);
        EXPECT_FALSE(ry);
        EXPECT_EQ(l.pane->GetAlignment(), uint(B_HORIZONTAL));
        EXPECT_EQ(l.pane->GetBarPosition(), BPoint(123, 45));
        EXPECT_EQ(l.pane->GetBarThickness(), BPoint(6, 8));
        EXPECT_EQ(l.pane->GetJump(), BPoint(2, 3));
        EXPECT_EQ(l.pane->GetViewInsetBy(), BPoint(4, 5));
        EXPECT_EQ(l.pane->GetMinSizeOne(), BPoint(11, 12));
        EXPECT_EQ(l.pane->GetMinSizeTwo(), BPoint(13, 14));
    }
    Loose l;
    l.pane->SetState(nullptr);  // ignored
    EXPECT_EQ(l.pane->GetBarThickness(), BPoint(10, 10));
}

// ---- In a window ---------------------------------------------------------

constexpr rgb_color kBack = {200, 210, 220, 255};
// The panes' red and blue differ from the back colour and from the greys and white of the bar, so
// a single pixel tells which of them was painted there.
constexpr rgb_color kOne = {250, 0, 0, 255};
constexpr rgb_color kTwo = {0, 0, 250, 255};
constexpr float kOffset = 10;  // the split pane's left-top in the window

// A 600 x 300 window: a back view filling it and, at (10, 10), a split pane
// of W 579 and H 279 with a red pane one and a blue pane two. Thickness 7,
// bar at 200, minimum sizes 100: the bar moves between 100 and 472.
class SplitPaneWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = new BWindow(BRect(50, 50, 649, 349), "split", B_TITLED_WINDOW, 0);
        back = new BView(window->Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        // Set before the split pane is attached, because that is when the pane picks up its
        // parent's colour.
        back->SetViewColor(kBack);
        one = new BView(BRect(0, 0, 10, 10), "one", B_FOLLOW_NONE, B_WILL_DRAW);
        one->SetViewColor(kOne);
        two = new BView(BRect(0, 0, 10, 10), "two", B_FOLLOW_NONE, B_WILL_DRAW);
        two->SetViewColor(kTwo);
        BRect frame = back->Bounds();
        frame.left += kOffset;
        frame.top += kOffset;
        frame.right -= kOffset;
        frame.bottom -= kOffset;
        pane = new SplitPane(frame, one, two, B_FOLLOW_ALL_SIDES);
        pane->SetBarThickness(BPoint(7, 7));
        pane->SetBarPosition(BPoint(200, 120));
        pane->SetMinSizeOne(BPoint(100, 50));
        pane->SetMinSizeTwo(BPoint(100, 50));
        // The pane joins a view that has no window yet, so its settings are still merely stored.
        // Adding the back view to the window attaches both, and the first layout already uses
        // these limits and this position.
        back->AddChild(pane);
        window->Lock();
        window->AddChild(back);
        window->Unlock();
        window->Show();
        display = platform::CurrentHeadlessDisplay();
        ASSERT_NE(display, nullptr);
        // The tests read pixels and inject input by window id, so they must not start before the
        // window has an id and has presented a first frame.
        ASSERT_TRUE(rwtest::WaitUntil([&] { return Id() > 0 && display->PresentedCount(Id()) > 0; }));
    }
    void TearDown() override
    {
        // Quit() needs the window locked and destroys it together with the views inside, so there
        // is no Unlock() and the view pointers are dead from here on.
        if (window->Lock())
            window->Quit();
    }

    int32 Id()
    {
        window->Lock();
        int32 id = window->platform_display_id();
        window->Unlock();
        return id;
    }
    // Runs `fn` with the window locked.
    template <typename F>
    auto Locked(F fn)
    {
        // Hands back whatever the function returns. Do not wait for the window inside it: the
        // window cannot handle messages while a test holds its lock.
        return rwtest::Locked(window, fn);
    }
    BPoint Pos()
    {
        return Locked([&] { return pane->GetBarPosition(); });
    }
    uint Align()
    {
        return Locked([&] { return pane->GetAlignment(); });
    }
    // Waits until every message posted so far has been handled.
    void Settle()
    {
        // Messages are handled in the order they were posted, so once this one has set the flag,
        // the earlier ones are done. The flag is atomic because it is set from the window's side
        // while the test polls it.
        std::atomic<int32> flag{0};
        BMessage sync(platform::kMsgSync);
        sync.AddPointer("flag", &flag);
        ASSERT_EQ(window->PostMessage(&sync), B_OK);
        ASSERT_TRUE(rwtest::WaitUntil([&] { return flag.load() != 0; }));
    }
    // The colour on screen at a point of the split pane, once the window has
    // presented it.
    rgb_color PixelAt(float x, float y)
    {
        // Reads the frame as it is now and does not wait itself, so a test that has just changed
        // something must poll for the new picture first.
        platform::Framebuffer frame;
        display->ReadFrame(Id(), &frame);
        // The pixel holds alpha in the top byte, then red, green and blue: 0xFFFA0000 unpacks to
        // 250, 0, 0 with alpha 255, the colour of pane one.
        uint32 p = frame.PixelAt(int32(x + kOffset), int32(y + kOffset));
        return make_color(uint8(p >> 16), uint8(p >> 8), uint8(p), uint8(p >> 24));
    }
    // The split pane's points, given in its own coordinates.
    void Down(BPoint p, uint32 button = platform::kButtonPrimary, int32 clicks = 1)
    {
        // Injected input is in window coordinates, hence the shift: the point (203, 100) on the
        // bar goes in as (213, 110). The same holds for Move() and Up().
        display->InjectMouseDown(Id(), p + BPoint(kOffset, kOffset), button, clicks);
    }
    void Move(BPoint p) { display->InjectMouseMoved(Id(), p + BPoint(kOffset, kOffset)); }
    void Up(BPoint p, uint32 button = platform::kButtonPrimary)
    {
        display->InjectMouseUp(Id(), p + BPoint(kOffset, kOffset), button);
    }

    BWindow* window = nullptr;
    BView* back = nullptr;
    BView* one = nullptr;
    BView* two = nullptr;
    SplitPane* pane = nullptr;
    platform::HeadlessDisplay* display = nullptr;
};

TEST_F(SplitPaneWindowTest, AttachingLaysOutAndTakesTheParentsColour)
{
    Locked([&] {
        EXPECT_EQ(pane->ViewColor(), kBack);
        // Shows that attaching alone runs the layout, without a call to Update(). The extents 579
        // and 279 less the pad of 3 give 576 and 276, and pane two starts at 200 + 7 = 207.
        EXPECT_EQ(Str(one->Frame()), Str(BRect(3, 3, 200, 276)));
        EXPECT_EQ(Str(two->Frame()), Str(BRect(207, 3, 576, 276)));
    });
}

TEST_F(SplitPaneWindowTest, DrawsTheFiveStripsOfAVerticalBar)
{
    // Bar at column 200: pane one covers the first grey column.
    const struct {
        // The seven columns from 200 to 206 make up the thickness: one grey, one white, three in
        // the back colour and two darker greys. Column 200 shows red because a frame's right edge
        // belongs to the pane.
        float x;
        rgb_color colour;
    } columns[] = {
        {199, kOne}, {200, kOne}, {201, {255, 255, 255, 255}}, {202, kBack}, {203, kBack}, {204, kBack},
        {205, {145, 145, 145, 255}}, {206, {96, 96, 96, 255}}, {207, kTwo},
    };
    for (const auto& c : columns) {
        SCOPED_TRACE(c.x);
        // Rows 4 and 275 are the first and last of the bar, 3 + 1 and 279 - 3 - 1; row 140 stands
        // for the stretch between.
        EXPECT_EQ(PixelAt(c.x, 4), c.colour);
        EXPECT_EQ(PixelAt(c.x, 140), c.colour);
        EXPECT_EQ(PixelAt(c.x, 275), c.colour);
    }
    // The bar spans rows pad + 1 to H - pad - 1; the margins around it
    // show the split pane's own colour.
    for (float y : {0.f, 2.f, 3.f, 276.f, 277.f, 279.f})
        EXPECT_EQ(PixelAt(201, y), kBack) << y;
    EXPECT_EQ(PixelAt(205, 3), kBack);
    EXPECT_EQ(PixelAt(206, 276), kBack);
}

TEST_F(SplitPaneWindowTest, DrawsTheFiveStripsOfAHorizontalBar)
{
    // In a window the setter lays out and redraws by itself, so no Update() follows.
    Locked([&] {
        pane->SetAlignment(B_HORIZONTAL);
    });
    // Bar at row 120: pane one ends 3 rows above it, so all five show.
    const struct {
        float y;
        rgb_color colour;
    } rows[] = {
        {117, kOne}, {118, kBack}, {119, kBack}, {120, {145, 145, 145, 255}}, {121, {255, 255, 255, 255}},
        {122, kBack}, {123, kBack}, {124, kBack}, {125, {145, 145, 145, 255}}, {126, {96, 96, 96, 255}},
        {127, kTwo},
    };
    // Under the old vertical layout this point is the blue of pane two, so the grey of the bar's
    // last row can only come from the new picture. Without this wait the loop could read the old
    // one.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return PixelAt(300, 126) == make_color(96, 96, 96); }));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.y);
        EXPECT_EQ(PixelAt(4, r.y), r.colour);
        EXPECT_EQ(PixelAt(300, r.y), r.colour);
        EXPECT_EQ(PixelAt(575, r.y), r.colour);
    }
    for (float x : {0.f, 3.f, 576.f, 579.f})
        EXPECT_EQ(PixelAt(x, 120), kBack) << x;
}

TEST_F(SplitPaneWindowTest, DragFollowsThePointerWithinTheLimits)
{
    Down(BPoint(203, 100));
    // The bar is centred on the pointer: position = pointer - 7 / 2, so 320 gives 316.5. It is
    // then limited to 100 and 472: 20 would give 16.5 and ends at 100, 560 would give 556.5 and
    // ends at 472.
    const struct {
        float pointerX;
        float expect;
    } steps[] = {
        {320, 316.5f},  // the middle of the bar under the pointer, over pane two
        {20, 100},      // the lower limit
        {-40, 100},     // outside the window: still captured
        {560, 472},     // the upper limit
        {700, 472},
        {250, 246.5f},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.pointerX);
        Move(BPoint(s.pointerX, 100));
        Settle();
        EXPECT_EQ(Pos().x, s.expect);
    }
    Locked([&] {
        // Str() cuts the right edge of 246.5 to 246; the next check compares pane two's left edge
        // as a float, 246.5 + 7 = 253.5.
        EXPECT_EQ(Str(one->Frame()), Str(BRect(3, 3, 246, 276)));
        EXPECT_EQ(two->Frame().left, 253.5f);
    });
    Up(BPoint(250, 100));
    Move(BPoint(300, 100));
    Settle();
    EXPECT_EQ(Pos().x, 246.5f);  // released: the bar stays
}

TEST_F(SplitPaneWindowTest, PressesThatStartNoDrag)
{
    // The margins belong to the split pane itself, so it does receive these presses, but they lie
    // outside the bar. Had a drag begun, the move to 300 would put the bar at 296.5 instead of
    // leaving it at 200.
    const struct {
        const char* what;
        BPoint press;
        bool locked;
    } cases[] = {
        {"a press on the left margin", {1, 100}, false},
        {"a press on the top margin", {400, 1}, false},
        {"a press on the bar while it is locked", {203, 100}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Locked([&] {
            pane->SetBarLocked(c.locked);
        });
        Down(c.press);
        Move(BPoint(300, 100));
        Up(BPoint(300, 100));
        Settle();
        EXPECT_EQ(Pos().x, 200);
    }
}

TEST_F(SplitPaneWindowTest, DoubleClickOnTheBarActsAsOnePress)
{
    Down(BPoint(203, 100), platform::kButtonPrimary, 1);
    Up(BPoint(203, 100));
    // A click count of 2 marks the second press of a double click. It must start a drag like a
    // single press, which the move then shows: 150 - 3.5 = 146.5.
    Down(BPoint(203, 100), platform::kButtonPrimary, 2);
    Move(BPoint(150, 100));
    Settle();
    EXPECT_EQ(Pos().x, 146.5f);
    Up(BPoint(150, 100));
}

TEST_F(SplitPaneWindowTest, SecondaryButtonSwitchesTheAlignmentUnlessLocked)
{
    // On the bar, then on a margin; each press switches.
    Down(BPoint(203, 100), platform::kButtonSecondary);
    Up(BPoint(203, 100), platform::kButtonSecondary);
    Settle();
    EXPECT_EQ(Align(), uint(B_HORIZONTAL));
    Locked([&] {
        EXPECT_EQ(Str(one->Frame()), Str(BRect(3, 3, 576, 117)));
        EXPECT_EQ(Str(two->Frame()), Str(BRect(3, 127, 576, 276)));
    });
    // Unlike a drag, the switch does not need the bar under the pointer: a press in the corner
    // margin turns it back, with both coordinates of the position kept.
    Down(BPoint(1, 1), platform::kButtonSecondary);
    Up(BPoint(1, 1), platform::kButtonSecondary);
    Settle();
    EXPECT_EQ(Align(), uint(B_VERTICAL));
    EXPECT_EQ(Pos(), BPoint(200, 120));

    Locked([&] {
        pane->SetBarAlignmentLocked(true);
    });
    Down(BPoint(203, 100), platform::kButtonSecondary);
    Up(BPoint(203, 100), platform::kButtonSecondary);
    Settle();
    EXPECT_EQ(Align(), uint(B_VERTICAL));
}

TEST_F(SplitPaneWindowTest, WideningMovesTheBarOnlyWhenPaneOneTakesTheChange)
{
    const struct {
        bool resizeOneX;
        float expectPos;
    } cases[] = {{false, 200}, {true, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resizeOneX);
        Locked([&] {
            // Puts the bar back before each case, so the outcome does not depend on where the
            // previous case left it.
            pane->SetBarPosition(BPoint(200, 120));
            pane->SetResizeViewOne(c.resizeOneX, false);
            window->ResizeBy(50, 0);
        });
        // The new size arrives some time after ResizeBy(), so the test first waits for the width,
        // 579 + 50 = 629, and then lets the remaining messages run before it reads the layout.
        ASSERT_TRUE(rwtest::WaitUntil([&] { return Locked([&] { return pane->Bounds().Width() == 629; }); }));
        Settle();
        Locked([&] {
            EXPECT_EQ(pane->GetBarPosition().x, c.expectPos);
            EXPECT_EQ(one->Frame().right, c.expectPos);
            EXPECT_EQ(two->Frame().right, 626);
            // Back to the starting width, since each case expects to grow from 579 to 629.
            window->ResizeBy(-50, 0);
        });
        ASSERT_TRUE(rwtest::WaitUntil([&] { return Locked([&] { return pane->Bounds().Width() == 579; }); }));
        Settle();
    }
}

// A state sent as a 'spst' message through the window reaches SetState,
// which lays out at once.
TEST_F(SplitPaneWindowTest, StateMessageThroughTheWindow)
{
    // The messages carry three fields. The values they leave out, such as thickness and minimum
    // sizes, keep what SetUp() gave them, so the limits are still 100 and 472 across; the flags
    // they leave out become false.
    const struct {
        const char* what;
        int32 align;
        BPoint pos;
        bool poslock;
        BPoint expectPos;
        BRect expectOne;
    } cases[] = {
        {"stacked", B_HORIZONTAL, {200, 150}, false, {200, 150}, {3, 3, 576, 147}},
        {"locked beyond the limits stays", B_VERTICAL, {540, 120}, true, {540, 120}, {3, 3, 540, 276}},
        {"unlocked beyond the limits comes back", B_VERTICAL, {540, 120}, false, {472, 120},
         {3, 3, 472, 276}},
        {"unlocked below the lower limit", B_VERTICAL, {20, 120}, false, {100, 120}, {3, 3, 100, 276}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BMessage state(SplitPane::kStateMessage);
        state.AddInt32("align", c.align);
        state.AddPoint("pos", c.pos);
        state.AddBool("poslock", c.poslock);
        // Naming the pane as the handler sends the message to it instead of to the window.
        ASSERT_EQ(window->PostMessage(&state, pane), B_OK);
        Settle();
        Locked([&] {
            EXPECT_EQ(pane->GetBarPosition(), c.expectPos);
            EXPECT_EQ(pane->IsBarLocked(), c.poslock);
            EXPECT_EQ(Str(one->Frame()), Str(c.expectOne));
        });
    }
    // A locked bar kept beyond its limits is brought back once unlocked.
    BMessage locked(SplitPane::kStateMessage);
    locked.AddPoint("pos", BPoint(540, 120));
    locked.AddBool("poslock", true);
    window->PostMessage(&locked, pane);
    // An empty state clears the lock, as a missing flag reads as false, and keeps the position of
    // 540. The layout that follows applies the limit again and brings the bar to 472. Both
    // messages are handled in order, so one Settle() is enough.
    BMessage unlocked(SplitPane::kStateMessage);
    window->PostMessage(&unlocked, pane);
    Settle();
    EXPECT_EQ(Pos(), BPoint(472, 120));

    // Other messages pass to the base class untouched.
    BMessage other(rw_fourcc("othr"));
    // Carries a valid position on purpose: if the message code were not checked, the bar would
    // move to 300.
    other.AddPoint("pos", BPoint(300, 120));
    window->PostMessage(&other, pane);
    Settle();
    EXPECT_EQ(Pos(), BPoint(472, 120));
}

}  // namespace
