#include <gtest/gtest.h>

#include "WindowTestUtils.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"

// When the focus moves, the field that loses it is redrawn: no focus frame
// (or caret) stays behind on it, however the focus moved (a click, Tab, or
// MakeFocus from code).
TEST(FocusRedrawTest, TheFieldThatLosesTheFocusLosesItsFrame)
{
    auto* window = new BWindow(BRect(100, 100, 399, 199), "focus", B_TITLED_WINDOW, 0);
    auto* first = new BTextControl(BRect(10, 10, 280, 30), "first", "First", "Ann", nullptr,
                                   B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    auto* second = new BTextControl(BRect(10, 50, 280, 70), "second", "Second", "Lee", nullptr,
                                    B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    window->Lock();
    window->AddChild(first);
    window->AddChild(second);
    window->Unlock();
    window->Show();

    // The focus frame runs along the text view's edge: its top-left pixel.
    auto frameCorner = [](BTextControl* control) {
        BRect frame = control->TextView()->Frame();
        BPoint corner = control->ConvertToParent(frame.LeftTop());
        return BPoint(corner.x + 2, corner.y);  // a pixel of the top edge
    };
    const uint32 focusBlue = rwtest::Argb(0, 0, 229);

    window->Lock();
    first->MakeFocus(true);
    BPoint firstEdge = frameCorner(first);
    window->Unlock();
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    EXPECT_EQ(rwtest::PresentedPixel(window, int32(firstEdge.x), int32(firstEdge.y)), focusBlue);

    window->Lock();
    second->MakeFocus(true);
    BPoint secondEdge = frameCorner(second);
    window->Unlock();
    ASSERT_TRUE(rwtest::RunUntilIdle(window));
    EXPECT_NE(rwtest::PresentedPixel(window, int32(firstEdge.x), int32(firstEdge.y)), focusBlue);
    EXPECT_EQ(rwtest::PresentedPixel(window, int32(secondEdge.x), int32(secondEdge.y)), focusBlue);

    window->Lock();
    window->Quit();
}

// Focusing a field selects its whole text, also when it has the focus already,
// so a new search typed after Search replaces the old text.
TEST(FocusRedrawTest, FocusingAFocusedFieldSelectsItsText)
{
    auto* window = new BWindow(BRect(100, 100, 399, 199), "refocus", B_TITLED_WINDOW, 0);
    auto* field = new BTextControl(BRect(10, 10, 280, 30), "field", "Find", "type a bit", nullptr,
                                   B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    window->Lock();
    window->AddChild(field);
    window->Unlock();
    window->Show();
    window->Lock();
    field->MakeFocus(true);
    field->TextView()->Select(3, 3);  // the user clicked inside the text
    field->MakeFocus(true);
    int32 start, end;
    field->TextView()->GetSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, field->TextView()->TextLength());
    window->Quit();
}
