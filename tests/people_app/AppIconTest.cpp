// The program's own window icon: the application icon built into the
// program decodes to a smooth 64-pixel picture, and once set every window
// but the menus carries it on the display, including windows already open.
#include <gtest/gtest.h>

#include "app/AppIconData.h"
#include "platform/display/HeadlessDisplay.h"
#include "platform/display/PngReader.h"
#include "platform/interface/AppIcon.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"

using namespace rw;

namespace {

// Polls about once a millisecond, up to 5000 times, so it gives up after roughly five seconds. The
// condition is asked once more at the end, and that last answer is the result; it must therefore
// be cheap and repeatable.
template <typename F>
bool WaitFor(F condition)
{
    for (int i = 0; i < 5000 && !condition(); i++)
        snooze(1000);
    return condition();
}

TEST(AppIcon, TheBuiltInIconIsTheSmoothApplicationPicture)
{
    platform::Framebuffer icon;
    ASSERT_TRUE(platform::ReadPng(kAppIconPng, kAppIconPngSize, &icon));
    ASSERT_EQ(icon.Width(), 64);
    ASSERT_EQ(icon.Height(), 64);
    // The top byte of a pixel is its alpha. Fully transparent corners show that the transparency
    // survived decoding.
    for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}})
        EXPECT_EQ(icon.PixelAt(x, y) >> 24, 0u) << "corner " << x << "," << y;
    int opaque = 0, soft = 0;
    for (int32 y = 0; y < 64; y++)
        for (int32 x = 0; x < 64; x++) {
            uint32 alpha = icon.PixelAt(x, y) >> 24;
            // Each comparison adds 0 or 1. Pixels with alpha 0 fall in neither count.
            opaque += alpha == 0xff;
            soft += alpha > 0 && alpha < 0xff;
        }
    // More than 2048 of the 4096 pixels must be solid, so a mostly empty picture fails.
    EXPECT_GT(opaque, 64 * 64 / 2);
    EXPECT_GT(soft, 32);  // drawn with smooth edges, not scaled-up pixel art
}

// One window is opened before the icon is set and three after it, so both ways of receiving the
// icon are covered.
TEST(AppIcon, EveryWindowButTheMenusShowsIt)
{
    platform::OpenDisplay();
    platform::HeadlessDisplay* display = platform::CurrentHeadlessDisplay();
    ASSERT_NE(display, nullptr);

    // Refused data changes nothing.
    const unsigned char junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    EXPECT_FALSE(platform::SetApplicationIcon(junk, sizeof junk));
    // Half of the data begins like a valid picture but ends early, so a check of the first bytes
    // alone would not refuse it.
    EXPECT_FALSE(platform::SetApplicationIcon(kAppIconPng, kAppIconPngSize / 2));

    auto* before = new BWindow(BRect(10, 10, 109, 109), "before", B_TITLED_WINDOW, 0);
    before->Show();
    ASSERT_TRUE(WaitFor([&] { return display->IsVisible(before->platform_display_id()); }));

    ASSERT_TRUE(platform::SetApplicationIcon(kAppIconPng, kAppIconPngSize));
    platform::Framebuffer expected;
    // The icon as the platform holds it is the reference for the comparisons below.
    ASSERT_TRUE(platform::ApplicationIcon(&expected));

    auto* after = new BWindow(BRect(200, 10, 299, 109), "after", B_TITLED_WINDOW, 0);
    auto* dialog = new BWindow(BRect(200, 200, 299, 299), "dialog", B_MODAL_WINDOW, 0);
    // A bordered window that avoids the focus is what the platform treats as a menu, and it must
    // stay without an icon.
    auto* menu = new BWindow(BRect(10, 200, 59, 259), "menu", B_BORDERED_WINDOW, B_AVOID_FOCUS);
    for (BWindow* w : {after, dialog, menu}) {
        w->Show();
        ASSERT_TRUE(WaitFor([&] { return display->IsVisible(w->platform_display_id()); }));
    }
    EXPECT_EQ(display->WindowIcon(before->platform_display_id()), expected);
    EXPECT_EQ(display->WindowIcon(after->platform_display_id()), expected);
    EXPECT_EQ(display->WindowIcon(dialog->platform_display_id()), expected);
    EXPECT_TRUE(display->WindowIcon(menu->platform_display_id()).IsEmpty());

    // Quit() needs the window locked and destroys it, so there is no Unlock() and the pointers
    // must not be used afterwards.
    for (BWindow* w : {before, after, dialog, menu})
        if (w->Lock())
            w->Quit();
}

}  // namespace
