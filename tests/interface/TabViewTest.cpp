// The tab view: tabs added without tab objects, labels, selection showing
// one tab's view only, tab widths from labels, clicks on tabs, and a
// subclass that skips the attachment hook, as the person editor does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowTestUtils.h"
#include "platform/interface/Font.h"
#include "platform/interface/TabView.h"
#include "platform/interface/Window.h"
#include "platform/support/Json.h"

using rwtest::Headless;
using rwtest::RunUntilIdle;

namespace {

// Like the editor: builds its tabs in its own attachment hook without
// calling the base class, on views made on its own bounds.
class EditorLike : public BTabView {
public:
    EditorLike(BRect frame, std::vector<std::string>* clicks)
        : BTabView(frame, "editor", B_WIDTH_FROM_LABEL), fClicks(clicks)
    {
    }
    void AttachedToWindow() override
    {
        const char* labels[] = {"General", "Personal", "Notes"};
        for (int i = 0; i < 3; i++) {
            BView* page = new Page(Bounds(), std::to_string(i).c_str(), fClicks);
            AddTab(page);
            TabAt(i)->SetLabel(labels[i]);
        }
        Select(1);
        Select(0);
    }

private:
    class Page : public BView {
    public:
        Page(BRect frame, const char* name, std::vector<std::string>* clicks)
            : BView(frame, name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_NAVIGABLE), fClicks(clicks)
        {
        }
        void MouseDown(BPoint) override { fClicks->push_back(Name()); }

    private:
        std::vector<std::string>* fClicks;
    };
    std::vector<std::string>* fClicks;
};

std::vector<bool> Shown(const BTabView& tabs)
{
    std::vector<bool> out;
    for (int32 i = 0; i < tabs.CountTabs(); i++)
        out.push_back(!tabs.TabAt(i)->View()->IsHidden());
    return out;
}

TEST(TabViewTest, TabsWithoutTabObjectsTakeLabelsAndShowOnlyTheSelectedView)
{
    BTabView tabs(BRect(0, 0, 299, 199), "tabs", B_WIDTH_FROM_LABEL);
    for (const char* name : {"a", "b", "c"})
        tabs.AddTab(new BView(tabs.Bounds(), name, B_FOLLOW_ALL_SIDES, B_WILL_DRAW));
    ASSERT_EQ(tabs.CountTabs(), 3);
    EXPECT_STREQ(tabs.TabAt(1)->Label(), "b");  // the view's name until a label is set
    tabs.TabAt(1)->SetLabel("Personal");
    EXPECT_STREQ(tabs.TabAt(1)->Label(), "Personal");
    EXPECT_EQ(tabs.TabAt(3), nullptr);

    // The first tab added is selected; selecting another hides the rest.
    EXPECT_EQ(tabs.Selection(), 0);
    EXPECT_EQ(Shown(tabs), (std::vector<bool>{true, false, false}));
    struct Step {
        int32 select;
        int32 selection;
        std::vector<bool> shown;
    } steps[] = {
        {1, 1, {false, true, false}},
        {1, 1, {false, true, false}},  // again: nothing changes
        {0, 0, {true, false, false}},
        {7, 0, {true, false, false}},  // no such tab
        {2, 2, {false, false, true}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.select);
        tabs.Select(s.select);
        EXPECT_EQ(tabs.Selection(), s.selection);
        EXPECT_EQ(Shown(tabs), s.shown);
        for (int32 i = 0; i < tabs.CountTabs(); i++)
            EXPECT_EQ(tabs.TabAt(i)->IsSelected(), i == s.selection);
    }
    // BTab::Select goes through its tab view.
    tabs.TabAt(1)->Select();
    EXPECT_EQ(tabs.Selection(), 1);
    EXPECT_EQ(Shown(tabs), (std::vector<bool>{false, true, false}));

    // The views live in the container, sized to it below the tabs.
    BView* container = tabs.ContainerView();
    EXPECT_EQ(tabs.TabAt(0)->View()->Parent(), container);
    EXPECT_EQ(tabs.TabAt(0)->View()->Frame(), container->Bounds());
    EXPECT_GT(container->Frame().top, tabs.TabFrame(0).bottom - 1);
    EXPECT_LE(container->Frame().bottom, tabs.Bounds().bottom);

    // Removing the selected tab selects a neighbour and gives the tab back.
    BTab* removed = tabs.RemoveTab(1);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->View()->Parent(), nullptr);
    EXPECT_EQ(tabs.CountTabs(), 2);
    EXPECT_EQ(tabs.Selection(), 1);
    EXPECT_STREQ(tabs.TabAt(1)->Label(), "c");
    EXPECT_EQ(Shown(tabs), (std::vector<bool>{false, true}));
    delete removed;
}

TEST(TabViewTest, TabWidthsComeFromTheLabelsInARow)
{
    BTabView tabs(BRect(0, 0, 499, 199), "tabs", B_WIDTH_FROM_LABEL);
    const char* labels[] = {"General", "Professional", "Notes"};
    for (const char* label : labels) {
        auto* tab = new BTab();
        tab->SetLabel(label);
        tabs.AddTab(new BView(BRect(0, 0, 9, 9), label, B_FOLLOW_ALL_SIDES, 0), tab);
    }
    float padding = tabs.TabFrame(0).Width() + 1 - tabs.StringWidth(labels[0]);
    EXPECT_GT(padding, 0);
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(labels[i]);
        BRect frame = tabs.TabFrame(i);
        EXPECT_EQ(frame.Width() + 1, tabs.StringWidth(labels[i]) + padding);
        if (i > 0) {
            EXPECT_EQ(frame.left, tabs.TabFrame(i - 1).right + 1);
        }
    }
    EXPECT_FALSE(tabs.TabFrame(3).IsValid());

    // As usual, short labels get a common width.
    tabs.SetTabWidth(B_WIDTH_AS_USUAL);
    EXPECT_EQ(tabs.TabFrame(0).Width(), tabs.TabFrame(2).Width());
}

class TabWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display = Headless();
        ASSERT_NE(display, nullptr);
        window = new BWindow(BRect(50, 50, 449, 349), "tabs", B_TITLED_WINDOW, 0);
        id = window->platform_display_id();
    }
    void TearDown() override
    {
        if (window && window->Lock())
            window->Quit();
    }
    void Click(BPoint where)
    {
        display->InjectMouseMoved(id, where);
        display->InjectMouseDown(id, where);
        display->InjectMouseUp(id, where);
        ASSERT_TRUE(RunUntilIdle(window));
    }

    platform::HeadlessDisplay* display = nullptr;
    BWindow* window = nullptr;
    int32 id = 0;
};

// A tab that runs past the view's edge shows its label cut to the part in
// view, ending in "…": the same pixels as a tab labelled with the cut text.
TEST_F(TabWindowTest, ALabelPastTheEdgeEndsInAnEllipsis)
{
    const char* label = "Personal details";
    const float room = (129 - 84) + 1 - 2 * 8;  // second tab's part in view, less padding
    const std::string cut = BFont().TruncateString(label, room);
    ASSERT_NE(cut, label);
    BTabView* views[2];
    const char* labels[2] = {label, cut.c_str()};
    for (int i = 0; i < 2; i++) {
        views[i] = new BTabView(BRect(0, float(100 * i), 129, float(100 * i + 80)), "tabs", B_WIDTH_AS_USUAL);
        window->AddChild(views[i]);
        views[i]->AddTab(new BView(BRect(0, 0, 10, 10), "general", B_FOLLOW_NONE, 0));
        views[i]->AddTab(new BView(BRect(0, 0, 10, 10), "second", B_FOLLOW_NONE, 0));
        views[i]->TabAt(0)->SetLabel("General");
        views[i]->TabAt(1)->SetLabel(labels[i]);
    }
    window->Show();
    ASSERT_TRUE(RunUntilIdle(window));
    ASSERT_TRUE(window->Lock());
    ASSERT_EQ(views[0]->TabFrame(1).left, 84);
    ASSERT_GT(views[1]->TabFrame(1).right, 129);  // both tabs run past the edge
    window->UpdateIfNeeded();
    const platform::Framebuffer& frame = window->platform_framebuffer();
    int differing = 0, inked = 0;
    for (int32 y = 0; y <= int32(views[0]->TabHeight()); y++)
        for (int32 x = 84; x <= 129; x++) {
            differing += frame.PixelAt(x, y) != frame.PixelAt(x, y + 100);
            inked += (frame.PixelAt(x, y) & 0xff) < 80;
        }
    window->Unlock();
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 0);
}

TEST_F(TabWindowTest, ASubclassSkippingTheBaseHookWorksAndClicksSelectTabs)
{
    std::vector<std::string> clicks;
    auto* editor = new EditorLike(BRect(5, 5, 394, 294), &clicks);
    window->AddChild(editor);
    window->Show();
    ASSERT_TRUE(RunUntilIdle(window));

    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(editor->Selection(), 0);
    EXPECT_EQ(Shown(*editor), (std::vector<bool>{true, false, false}));
    // Pages made on the editor's bounds fit the container.
    BRect container = editor->ContainerView()->Bounds();
    EXPECT_EQ(editor->TabAt(2)->View()->Frame(), container);
    BRect notesTab = editor->TabFrame(2);
    BPoint notes((notesTab.left + notesTab.right) / 2 + 5, (notesTab.top + notesTab.bottom) / 2 + 5);
    BRect page = editor->ContainerView()->platform_frame_in_window();
    window->Unlock();

    // Only the shown page takes a click, and the keys: the focus leaves a
    // page that is hidden.
    ASSERT_TRUE(window->Lock());
    editor->TabAt(0)->View()->MakeFocus(true);
    window->Unlock();
    BPoint inside((page.left + page.right) / 2, (page.top + page.bottom) / 2);
    Click(inside);
    Click(notes);
    Click(inside);
    EXPECT_EQ(clicks, (std::vector<std::string>{"0", "2"}));
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(window->CurrentFocus(), nullptr);
    EXPECT_EQ(editor->Selection(), 2);
    EXPECT_EQ(Shown(*editor), (std::vector<bool>{false, false, true}));

    // The inspector sees the labels and the selected tab.
    platform::Json out = platform::Json::MakeObject();
    editor->platform_describe(out);
    EXPECT_EQ(out.get("selected").AsInt(), 2);
    EXPECT_EQ(out.get("selected_label").AsString(), "Notes");
    ASSERT_EQ(out.get("tabs").size(), 3u);
    EXPECT_EQ(out.get("tabs").at(1).get("label").AsString(), "Personal");
    window->Unlock();
}

}  // namespace
