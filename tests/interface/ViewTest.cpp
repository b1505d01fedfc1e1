// The view tree and its geometry, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/interface/View.h"

namespace {

// Hands the calls of its resize hook to a log that the test owns, so the log must outlive the
// view. With a null log the calls are dropped.
class RecordingView : public BView {
public:
    RecordingView(BRect frame, const char* name, uint32 mode, uint32 flags,
                  std::vector<std::string>* log = nullptr)
        : BView(frame, name, mode, flags), fLog(log)
    {
    }
    void FrameResized(float w, float h) override
    {
        if (fLog)
            fLog->push_back(std::string(Name()) + " resized " + std::to_string(int(w)) + "x" +
                            std::to_string(int(h)));
    }

private:
    std::vector<std::string>* fLog;
};

TEST(ViewTreeTest, ChildrenOrderSiblingsAndFind)
{
    BView root(BRect(0, 0, 99, 99), "root", B_FOLLOW_ALL, 0);
    auto* a = new BView(BRect(0, 0, 9, 9), "a", B_FOLLOW_NONE, 0);
    auto* b = new BView(BRect(0, 0, 9, 9), "b", B_FOLLOW_NONE, 0);
    auto* c = new BView(BRect(0, 0, 9, 9), "c", B_FOLLOW_NONE, 0);
    auto* deep = new BView(BRect(0, 0, 1, 1), "deep", B_FOLLOW_NONE, 0);
    root.AddChild(a);
    root.AddChild(c);
    // The two-argument form inserts ahead of the given sibling, so the order is a, b, c although b
    // came last. The index and sibling checks below depend on this.
    root.AddChild(b, c);  // before c
    b->AddChild(deep);

    ASSERT_EQ(root.CountChildren(), 3);
    EXPECT_EQ(root.ChildAt(0), a);
    EXPECT_EQ(root.ChildAt(1), b);
    EXPECT_EQ(root.ChildAt(2), c);
    // An index past the end or below zero gives null, so a caller can walk the children until
    // null.
    EXPECT_EQ(root.ChildAt(3), nullptr);
    EXPECT_EQ(root.ChildAt(-1), nullptr);
    EXPECT_EQ(a->NextSibling(), b);
    EXPECT_EQ(c->NextSibling(), nullptr);
    EXPECT_EQ(b->PreviousSibling(), a);
    EXPECT_EQ(a->PreviousSibling(), nullptr);
    EXPECT_EQ(deep->Parent(), b);
    // The search goes below the direct children: deep hangs under b, not under root.
    EXPECT_EQ(root.FindView("deep"), deep);
    EXPECT_EQ(root.FindView("nothing"), nullptr);
    EXPECT_EQ(root.FindView(nullptr), nullptr);

    // A view that already has a parent is not added twice.
    root.AddChild(deep);
    EXPECT_EQ(root.CountChildren(), 3);

    // The refusal leaves deep attached to b, which is why RemoveSelf can still succeed on the next
    // line.
    EXPECT_FALSE(root.RemoveChild(deep));  // not a direct child
    EXPECT_TRUE(deep->RemoveSelf());
    EXPECT_EQ(deep->Parent(), nullptr);
    EXPECT_FALSE(deep->RemoveSelf());
    // Once detached, deep is no longer reached through root, so the test deletes it by hand.
    delete deep;
}

TEST(ViewGeometryTest, BoundsFollowFrameAndScrollOrigin)
{
    BView view(BRect(10, 20, 59, 49), "v", B_FOLLOW_NONE, 0);
    // Both edges of a rectangle are inside it: 59 - 10 = 49 and 49 - 20 = 29, which makes 50 by 30
    // pixels.
    EXPECT_EQ(view.Bounds(), BRect(0, 0, 49, 29));
    view.ScrollTo(5, 7);
    // Scrolling moves the origin of Bounds and keeps its size: 5 + 49 = 54 and 7 + 29 = 36. The
    // frame, in the parent's coordinates, stays put.
    EXPECT_EQ(view.Bounds(), BRect(5, 7, 54, 36));
    EXPECT_EQ(view.Frame(), BRect(10, 20, 59, 49));
    view.MoveBy(1, 2);
    view.ResizeBy(10, -10);
    // The move gives 11,22 to 60,51, then the resize shifts only the right and bottom edges, to 70
    // and 41. Bounds keeps its scrolled origin and takes the new size, 59 by 19.
    EXPECT_EQ(view.Frame(), BRect(11, 22, 70, 41));
    EXPECT_EQ(view.Bounds(), BRect(5, 7, 64, 26));
}

TEST(ViewGeometryTest, ConversionsThroughParentsAndScrolling)
{
    BView root(BRect(0, 0, 199, 199), "root", B_FOLLOW_ALL, 0);
    auto* mid = new BView(BRect(20, 30, 119, 129), "mid", B_FOLLOW_NONE, 0);
    auto* leaf = new BView(BRect(5, 5, 24, 24), "leaf", B_FOLLOW_NONE, 0);
    root.AddChild(mid);
    mid->AddChild(leaf);
    mid->ScrollTo(0, 10);

    struct Case {
        BPoint local;
        BPoint parent;  // in mid's coordinates
    };
    // A point in the parent is the local point plus leaf's left-top, 5,5. The scrolling of mid
    // plays no part here, since it moves mid's own coordinate system along with the child.
    const Case cases[] = {
        {BPoint(0, 0), BPoint(5, 5)},
        {BPoint(3, 4), BPoint(8, 9)},
        {BPoint(-5, -5), BPoint(0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(leaf->ConvertToParent(c.local), c.parent);
        EXPECT_EQ(leaf->ConvertFromParent(c.parent), c.local);
    }
    // Through mid, whose content is scrolled by 10: leaf's 0,0 is at 25,25 of root.
    EXPECT_EQ(mid->ConvertToParent(leaf->ConvertToParent(BPoint(0, 0))), BPoint(25, 25));
    // Each step up adds the frame's left-top and takes off the parent's scroll offset: x is 20 + 5
    // = 25, y is 30 + 5 - 10 = 25. The size of 19 gives 44.
    EXPECT_EQ(leaf->platform_frame_in_window(), BRect(25, 25, 44, 44));
    // Without a window, "screen" is the top of the tree.
    EXPECT_EQ(leaf->ConvertToScreen(BPoint(1, 1)), BPoint(26, 26));
    EXPECT_EQ(leaf->ConvertFromScreen(BPoint(26, 26)), BPoint(1, 1));
    EXPECT_EQ(leaf->ConvertToParent(BRect(0, 0, 2, 2)), BRect(5, 5, 7, 7));

    // What is visible is clipped by every parent.
    leaf->MoveTo(90, 90);
    // Unclipped, leaf would cover 110,110 to 129,129 of root. The right edge of mid is at 119 and
    // its bottom at 129, so only the right side is cut.
    EXPECT_EQ(leaf->platform_visible_in_window(), BRect(110, 110, 119, 129));
}

TEST(ViewGeometryTest, ResizingAParentLaysOutItsChildrenByTheirModes)
{
    std::vector<std::string> log;
    RecordingView parent(BRect(0, 0, 99, 99), "parent", B_FOLLOW_ALL, B_FRAME_EVENTS, &log);
    struct Case {
        const char* name;
        uint32 mode;
        BRect before;
        BRect after;  // parent grows by 20 x 10
    };
    // An edge that follows right or bottom moves by the growth, 20 or 10, and an edge that follows
    // left or top stays. In "all" the right edge goes from 89 to 109 and the bottom from 89 to 99,
    // while "right" moves both side edges and keeps its width.
    const Case cases[] = {
        {"left-top", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(10, 10, 29, 29), BRect(10, 10, 29, 29)},
        {"all", B_FOLLOW_ALL_SIDES, BRect(10, 10, 89, 89), BRect(10, 10, 109, 99)},
        {"right", B_FOLLOW_RIGHT | B_FOLLOW_TOP, BRect(70, 0, 89, 9), BRect(90, 0, 109, 9)},
        {"left-right", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, BRect(0, 80, 99, 99),
         BRect(0, 90, 119, 109)},
    };
    // Kept in the order of the cases, so that one index finds both a child and its expected frame.
    std::vector<RecordingView*> children;
    for (const Case& c : cases) {
        auto* child = new RecordingView(c.before, c.name, c.mode, B_FRAME_EVENTS, &log);
        parent.AddChild(child);
        children.push_back(child);
    }
    parent.ResizeBy(20, 10);
    for (size_t i = 0; i < children.size(); i++)
        EXPECT_EQ(children[i]->Frame(), cases[i].after) << cases[i].name;
    // Detached views get no frame events.
    EXPECT_TRUE(log.empty());
}

TEST(ViewStateTest, DefaultsAndFontMask)
{
    BView view(BRect(0, 0, 9, 9), "v", B_FOLLOW_NONE, B_WILL_DRAW);
    BFont font;
    view.GetFont(&font);
    EXPECT_EQ(font, *be_plain_font);
    EXPECT_EQ(view.HighColor(), make_color(0, 0, 0));
    EXPECT_EQ(view.LowColor(), make_color(255, 255, 255));
    EXPECT_EQ(view.Window(), nullptr);
    EXPECT_FALSE(view.IsFocus());

    BFont big(be_bold_font);
    big.SetSize(20);
    // The mask picks what is taken from the font: the size becomes 20, but the bold face of the
    // source is ignored.
    view.SetFont(&big, B_FONT_SIZE);
    view.GetFont(&font);
    EXPECT_EQ(font.Size(), 20);
    EXPECT_EQ(font.Face(), be_plain_font->Face());

    // Hides are counted: after two of them, one Show still leaves the view hidden and the second
    // reveals it.
    view.Hide();
    view.Hide();
    view.Show();
    EXPECT_TRUE(view.IsHidden());
    view.Show();
    EXPECT_FALSE(view.IsHidden());
    view.Show();  // an extra Show does not make a later Hide a no-op
    view.Hide();
    EXPECT_TRUE(view.IsHidden());
}

TEST(ViewStateTest, ClassNameForTheProbe)
{
    RecordingView view(BRect(0, 0, 9, 9), "v", B_FOLLOW_NONE, 0);
    // The name is that of the derived class with its namespace, even though the view is built on
    // BView.
    EXPECT_STREQ(view.platform_class_name(), "(anonymous namespace)::RecordingView");
    BView plain(BRect(0, 0, 9, 9), "p", B_FOLLOW_NONE, 0);
    EXPECT_STREQ(plain.platform_class_name(), "BView");
}

}  // namespace
