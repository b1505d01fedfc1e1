// be_clipboard over the headless display's clipboard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "WindowTestUtils.h"
#include "platform/app/Message.h"
#include "platform/interface/Clipboard.h"

namespace {

std::string ClipboardText()
{
    std::string text;
    if (!be_clipboard->Lock())
        return "<no lock>";
    const void* data = nullptr;
    ssize_t size = 0;
    if (be_clipboard->Data()->FindData("text/plain", B_MIME_TYPE, &data, &size) == B_OK)
        text.assign(static_cast<const char*>(data), size_t(size));
    be_clipboard->Unlock();
    return text;
}

TEST(ClipboardTest, TextRoundTripsThroughTheSystemClipboard)
{
    platform::HeadlessDisplay* display = rwtest::Headless();
    ASSERT_TRUE(be_clipboard->Lock());
    be_clipboard->Clear();
    const char text[] = "Ada \xc3\xa9";
    be_clipboard->Data()->AddData("text/plain", B_MIME_TYPE, text, ssize_t(std::strlen(text)));
    EXPECT_EQ(be_clipboard->Commit(), B_OK);
    be_clipboard->Unlock();
    EXPECT_EQ(display->ClipboardText(), text);

    // What another program put there is what the next Lock() sees.
    display->SetClipboardText("from elsewhere");
    EXPECT_EQ(ClipboardText(), "from elsewhere");

    // A writer that includes the terminating zero does not put it on the clipboard.
    ASSERT_TRUE(be_clipboard->Lock());
    be_clipboard->Clear();
    be_clipboard->Data()->AddData("text/plain", B_MIME_TYPE, "zero", 5);
    be_clipboard->Commit();
    be_clipboard->Unlock();
    EXPECT_EQ(display->ClipboardText(), "zero");

    // Clearing and committing empties it.
    ASSERT_TRUE(be_clipboard->Lock());
    be_clipboard->Clear();
    be_clipboard->Commit();
    be_clipboard->Unlock();
    EXPECT_EQ(ClipboardText(), "");
}

TEST(ClipboardTest, ChangesNeedTheLock)
{
    EXPECT_EQ(be_clipboard->Data(), nullptr);
    EXPECT_EQ(be_clipboard->Clear(), B_NOT_ALLOWED);
    EXPECT_EQ(be_clipboard->Commit(), B_NOT_ALLOWED);
}

}  // namespace
