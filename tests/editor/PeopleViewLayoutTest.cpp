// The editor's tabs and the place of every control, from the widths the
// plain font measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "PeopleViewHost.h"
#include "model/PersonSchema.h"
#include "platform/app/Message.h"
#include "platform/display/PngWriter.h"
#include "platform/interface/MenuField.h"
#include "platform/interface/PopUpMenu.h"

using namespace rw;

using peopletest::EditorHost;

namespace {

// Expected positions are worked out at run time from the same font the controls draw with, so the
// tests carry no label widths as fixed numbers.
float W(const char* text)
{
    return be_plain_font->StringWidth(text);
}

// The label column of each field tab.
float Column(int32 tab)
{
    // The column is as wide as the widest label that counts for the tab, plus 18. On the General
    // tab the word "Group" belongs to a menu field that is 30 wider than the word. If "First name"
    // measured 50 and "Group" 30, the column would be max(50, 60) + 18 = 78.
    switch (tab) {
        case 0:
            return std::max(W("First name"), W("Group") + 30) + 18;
        case 3:
            return W("Yahoo Messenger") + 18;
        default:
            return W("Cell Phone") + 18;
    }
}

// The controls that stand right of another in their row, and where they
// start.
struct RightHand {
    // The edges are in the coordinates of the tab's view, as Frame() gives them, and don't depend
    // on the font.
    FIELDS field;
    float left;
    float right;
};
// Each start leaves a gap of 11 after the control on its left: 207 + 11 = 218 for an ordinary
// pair, 272 + 11 = 283 for a Zip after its State. A field listed here must not also get a case of
// its own in LeftColumnRight().
const RightHand kRightHand[] = {
    {F_LASTNAME, 218, 404}, {F_NICKNAME, 218, 404}, {F_HZIPCODE, 283, 403}, {F_HFAX, 218, 404},
    {F_WZIPCODE, 283, 403}, {F_WFAX, 218, 404},     {F_WPAGER, 218, 404},   {F_IAIM, 218, 404},
    {F_IMSN, 218, 404},
};

const RightHand* RightHandOf(int32 field)
{
    // A null result means the field stands in the left column, and the position test picks its set
    // of checks by that.
    for (const RightHand& r : kRightHand) {
        if (r.field == field)
            return &r;
    }
    return nullptr;
}

// The row of each field's control on its tab, in field order (the notes
// have none).
const int32 kRow[F_NOTES] = {
    0, 0, 1, 1, 2,                                 // General
    0, 1, 2, 3, 3, 4, 5, 5, 6, 7, 8,               // Personal
    0, 1, 2, 3, 4, 5, 5, 6, 7, 7, 8, 8, 9, 10,     // Professional
    0, 1, 2, 3, 4, 4, 5, 5, 6,                     // Internet
};

// The right edge of a left-column control: the left one of a pair ends at
// 207, a State before its Zip at 272, one alone in its row at 405.
float LeftColumnRight(int32 field)
{
    switch (field) {
        case F_FIRSTNAME:
        case F_TITLE:
        case F_HPHONE:
        case F_HCPHONE:
        case F_WPHONE:
        case F_WCPHONE:
        case F_IICQ:
        case F_IYAHOO:
            return 207;
        case F_HSTATE:
        case F_WSTATE:
            return 272;
        // Right-hand fields would land here too and wrongly get 405, so RightHandOf() has to be
        // asked first.
        default:
            return 405;
    }
}

// The tab a field's control sits on.
int32 TabOf(int32 field)
{
    // The bounds are tried in ascending order and rely on FIELDS listing the fields tab by tab.
    // Each one names the last field of its tab, so a field added after it would be counted to the
    // next tab.
    if (field <= F_GROUPNAME)
        return 0;
    if (field <= F_HURL)
        return 1;
    if (field <= F_WURL)
        return 2;
    if (field <= F_IJABBER)
        return 3;
    return 4;
}

BMenuField* GroupMenuField(BView* general)
{
    // The menu field has no index of its own in the editor, so it is found by its type among the
    // direct children. The children belong to the window, so call this with the window locked.
    for (int32 i = 0; i < general->CountChildren(); i++) {
        if (BMenuField* field = dynamic_cast<BMenuField*>(general->ChildAt(i)))
            return field;
    }
    return nullptr;
}

}  // namespace

TEST(PeopleViewLayoutTest, SixTabsWithTheGeneralTabShownAndTheFirstNameFocused)
{
    EditorHost host;
    host.Locked([&] {
        TPeopleView* view = host.View();
        // The Internet and Notes views are both named "3", so a view name doesn't identify a tab.
        // Go by index or label instead.
        struct Tab {
            const char* label;
            const char* viewName;
        } tabs[] = {{"General", "0"},  {"Personal", "1"}, {"Professional", "2"},
                    {"Internet", "3"}, {"Notes", "3"},    {"Preferences", "4"}};
        // This has to hold before the loop, which uses TabAt(i) without checking it for null.
        ASSERT_EQ(view->CountTabs(), 6);
        for (int32 i = 0; i < 6; i++) {
            EXPECT_STREQ(view->TabAt(i)->Label(), tabs[i].label);
            EXPECT_STREQ(view->TabAt(i)->View()->Name(), tabs[i].viewName);
            rgb_color color = view->TabAt(i)->View()->ViewColor();
            EXPECT_EQ(color.red, 216);
            EXPECT_EQ(color.green, 216);
            EXPECT_EQ(color.blue, 216);
        }
        EXPECT_EQ(view->TabAt(5)->View()->CountChildren(), 0);
        EXPECT_EQ(view->Selection(), 0);
        EXPECT_EQ(host.Window()->CurrentFocus(), host.Field(F_FIRSTNAME)->TextView());
    });
}

TEST(PeopleViewLayoutTest, EveryControlStandsWhereTheMeasuredLabelsPutIt)
{
    EditorHost host;
    host.Locked([&] {
        TPeopleView* view = host.View();
        // Gathers the distinct starts of the left-column boxes, one set for each of the four field
        // tabs. The notes have a tab to themselves and are checked apart at the end.
        std::set<float> boxStarts[4];
        for (int32 i = 0; i < F_NOTES; i++) {
            TTextControl* control = host.Field(i);
            ASSERT_NE(control, nullptr) << i;
            int32 tab = TabOf(i);
            EXPECT_EQ(control->Parent(), view->TabAt(tab)->View()) << i;
            BRect frame = control->Frame();
            EXPECT_EQ(frame.Height(), 16) << i;
            // Rows are 25 apart and start at 10, so row 5 has its top at 135. With a height of 16
            // that leaves 9 between one control and the next.
            EXPECT_EQ(frame.top, 10 + 25 * kRow[i]) << i;
            if (const RightHand* r = RightHandOf(i)) {
                EXPECT_EQ(frame.left, r->left) << i;
                EXPECT_EQ(frame.right, r->right) << i;
            } else {
                EXPECT_EQ(frame.right, LeftColumnRight(i)) << i;
                // Left column: the label right-aligned before a box at P - 4.
                float box = frame.left + control->Divider();
                // With a column of 78 and a label 40 wide, the frame starts at 78 - 40 - 11 = 27
                // and the box at 74. The divider is then 47, the label's width plus 7, so a longer
                // label moves the frame's left edge and not the box.
                EXPECT_EQ(box, Column(tab) - 4) << i << " " << control->Label();
                EXPECT_EQ(frame.left, Column(tab) - W(control->Label()) - 11) << i;
                boxStarts[tab].insert(box);
            }
            // Messages go to the editor, with the codes of the field.
            EXPECT_EQ(control->Command(), kPersonFields[i].message) << i;
            EXPECT_EQ(control->ModificationMessage()->what, kPersonFields[i].modification) << i;
            EXPECT_EQ(control->Target(), view) << i;
            EXPECT_EQ(control->TextView()->MaxBytes(), 255) << i;
        }
        // One distinct value means the boxes of the tab line up exactly. An empty set fails as
        // well, so a tab without left-column controls would be noticed.
        for (const std::set<float>& starts : boxStarts)
            EXPECT_EQ(starts.size(), 1u);

        // The rows that decide the rest.
        EXPECT_EQ(host.Field(F_GROUPNAME)->Frame(), BRect(Column(0) - 11, 60, 405, 76));
        EXPECT_EQ(host.Field(F_HSTATE)->Frame().right, 272);
        // The last row of the Professional tab is row 10: 10 + 25 * 10 = 260.
        EXPECT_EQ(host.Field(F_WURL)->Frame().top, 260);
        // The loop compares with kPersonFields and would follow a change made there. The literal
        // number pins the table's own value.
        EXPECT_EQ(host.Field(F_IYAHOO)->Command(), 174u);

        // The notes fill their tab, inset.
        BRect bounds = view->ContainerView()->Bounds();
        // The inset is 20 at the left and top but 10 at the right and bottom.
        EXPECT_EQ(host.Field(F_NOTES)->Frame(),
                  BRect(bounds.left + 20, bounds.top + 20, bounds.right - 10, bounds.bottom - 10));
        EXPECT_EQ(host.Field(F_NOTES)->Parent(), view->TabAt(4)->View());
    });
}

TEST(PeopleViewLayoutTest, ControlsFollowTheWindowAsTheirModesSay)
{
    EditorHost host;
    host.Locked([&] {
        // Modes are compared bit for bit, so a control given only a horizontal mode must report
        // just that, without a vertical part added.
        struct Case {
            FIELDS field;
            uint32 mode;
        } cases[] = {
            {F_FIRSTNAME, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP},
            {F_LASTNAME, B_FOLLOW_RIGHT},
            {F_TITLE, B_FOLLOW_LEFT},
            {F_NICKNAME, B_FOLLOW_LEFT_RIGHT},
            {F_HZIPCODE, B_FOLLOW_RIGHT},
            {F_WPAGER, B_FOLLOW_RIGHT},
            {F_IMSN, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP},
            {F_NOTES, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP},
        };
        for (const Case& c : cases)
            EXPECT_EQ(host.Field(c.field)->ResizingMode(), c.mode) << c.field;
        EXPECT_EQ(host.View()->ResizingMode(), uint32(B_FOLLOW_ALL_SIDES));
    });
}

TEST(PeopleViewLayoutTest, TheGroupMenuFieldStandsBeforeTheGroupBox)
{
    EditorHost host;
    host.Locked([&] {
        BView* general = host.View()->TabAt(0)->View();
        BMenuField* field = GroupMenuField(general);
        ASSERT_NE(field, nullptr);
        // The field is W("Group") + 30 wide, the same 30 that Column(0) reckons with. With a
        // column of 78 and a word 30 wide it runs from 10 to 70, and the group box begins 4
        // further on, at 74.
        EXPECT_EQ(field->Frame(), BRect(Column(0) - 38 - W("Group"), 59, Column(0) - 8, 76));
        TTextControl* group = host.Field(F_GROUPNAME);
        EXPECT_EQ(field->Frame().right + 4, group->Frame().left + group->Divider());
        // No space is set aside for a label beside the menu. The word "Group" is what the field
        // itself shows, as the check of the shown label below confirms.
        EXPECT_EQ(field->Divider(), 0);
        EXPECT_EQ(field->ResizingMode(), uint32(B_FOLLOW_LEFT | B_FOLLOW_TOP));
        EXPECT_TRUE(field->IsEnabled());
        EXPECT_EQ(field->Menu(), host.View()->platform_group_menu());
        EXPECT_STREQ(field->Menu()->Name(), "Group");
        EXPECT_FALSE(field->Menu()->IsRadioMode());
        EXPECT_STREQ(field->platform_shown_label(), "Group");
        // Added right after the group control.
        EXPECT_EQ(group->NextSibling(), field);
        // Empty until the first rebuild.
        EXPECT_EQ(field->Menu()->CountItems(), 0);
    });
}

// Not a check: with RW_EDITOR_SHOTS naming a folder, writes one picture
// per tab there for a person to look at.
TEST(PeopleViewLayoutTest, PicturesOfTheTabsOnRequest)
{
    // Without the variable the test counts as skipped, not passed, and opens no window.
    const char* folder = getenv("RW_EDITOR_SHOTS");
    if (!folder)
        GTEST_SKIP() << "set RW_EDITOR_SHOTS to a folder to get pictures";
    EditorHost host;
    // SetField() takes a plain char*, hence the casts.
    host.View()->SetField(F_FIRSTNAME, const_cast<char*>("Ann"), true);
    host.View()->SetField(F_LASTNAME, const_cast<char*>("Lee"), true);
    for (int32 tab = 0; tab < 6; tab++) {
        host.Locked([&] { host.View()->Select(tab); });
        // The newly selected tab must be drawn before the frame is read, or the picture could
        // still show the tab before it.
        host.Idle();
        platform::Framebuffer frame;
        ASSERT_TRUE(rwtest::Headless()->ReadFrame(host.Id(), &frame));
        EXPECT_EQ(platform::WritePng(frame, std::string(folder) + "/tab" + std::to_string(tab) + ".png"), B_OK);
    }
}
