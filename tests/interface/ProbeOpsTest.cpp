// The interface operations of the inspector, driven line by line as the
// socket server would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "TestHome.h"
#include "WindowTestUtils.h"
#include "platform/app/ProbeServer.h"
#include "platform/interface/Button.h"
#include "platform/interface/Probe.h"
#include "platform/support/Json.h"

using platform::Json;
using rwtest::RunUntilIdle;

namespace {

// Keeps the bytes of its key events in arrival order, so a test can compare a whole input sequence
// at once. It takes the focus and sits below the button, whose frame ends at y 34.
class Typist : public BView {
public:
    Typist() : BView(BRect(0, 40, 49, 59), "typist", B_FOLLOW_NONE, B_NAVIGABLE) {}
    // The length matters: a character such as "é" comes as two bytes, and appending n of them
    // keeps it whole. Control keys are appended too and edit nothing.
    void KeyDown(const char* bytes, int32 n) override { typed.append(bytes, size_t(n)); }
    std::string typed;  // read with the window idle
};

class ProbeOpsTest : public ::testing::Test {
protected:
    // The operations are registered before any request is handled, and the focus is set under the
    // window's lock before the window shows. Waiting for idle lets opening and focus events
    // settle, so they can't mix with what a test injects.
    void SetUp() override
    {
        rwtest::Headless();
        platform::RegisterInterfaceOps(server);
        window = new BWindow(BRect(50, 60, 249, 159), "Inspected", B_TITLED_WINDOW, 0);
        button = new BButton(BRect(10, 10, 89, 34), "okButton", "OK", new BMessage(rw_fourcc("zapp")));
        typist = new Typist;
        window->AddChild(button);
        window->AddChild(typist);
        window->Lock();
        typist->MakeFocus(true);
        window->Unlock();
        window->Show();
        ASSERT_TRUE(RunUntilIdle(window));
        id = window->platform_display_id();
    }
    // Quit needs the lock and ends the window along with its child views, so nothing is unlocked
    // or deleted afterwards.
    void TearDown() override
    {
        if (window->Lock())
            window->Quit();
    }
    // Hands one request line straight to the server, with no socket between. Error replies pass
    // through here too, so each answer must parse as JSON even when the request did not.
    Json Ask(const std::string& line)
    {
        Json answer;
        std::string error;
        EXPECT_TRUE(Json::Parse(server.HandleLine(line), answer, error, Json::Limits())) << error;
        return answer;
    }
    std::string W() const { return std::to_string(id); }

    platform::ProbeServer server;
    BWindow* window = nullptr;
    BButton* button = nullptr;
    Typist* typist = nullptr;
    int32 id = 0;
};

TEST_F(ProbeOpsTest, ListsWindowsAndDescribesViews)
{
    Json windows = Ask(R"({"op":"windows"})");
    ASSERT_TRUE(windows.get("ok").AsBool());
    bool seen = false;
    // An index past the last element gives a null value, which ends the loop.
    for (size_t i = 0; !windows.get("windows").at(i).IsNull(); i++) {
        const Json& w = windows.get("windows").at(i);
        // Other windows may be listed as well, so ours is picked by id and not by position.
        if (w.get("id").AsInt() != id)
            continue;
        seen = true;
        EXPECT_EQ(w.get("title").AsString(), "Inspected");
        EXPECT_EQ(w.get("frame").get("left").AsInt(), 50);
        EXPECT_EQ(w.get("frame").get("bottom").AsInt(), 159);
        EXPECT_TRUE(w.get("shown").AsBool());
        // The fallback of true makes a missing field fail here instead of passing as false.
        EXPECT_FALSE(w.get("modal").AsBool(true));
    }
    EXPECT_TRUE(seen);

    Json views = Ask(R"({"op":"views","window":)" + W() + "}");
    ASSERT_TRUE(views.get("ok").AsBool()) << views.Serialize();
    // Views are listed in the order they were added: the button at 0, the typist at 1.
    const Json& b = views.get("views").at(0);
    EXPECT_EQ(b.get("class").AsString(), "BButton");
    EXPECT_EQ(b.get("name").AsString(), "okButton");
    EXPECT_EQ(b.get("label").AsString(), "OK");
    EXPECT_TRUE(b.get("enabled").AsBool());
    EXPECT_FALSE(b.get("focused").AsBool(true));
    EXPECT_EQ(b.get("frame").get("right").AsInt(), 89);
    EXPECT_TRUE(views.get("views").at(1).get("focused").AsBool());

    // One view by its name, as the whole list describes it.
    Json one = Ask(R"({"op":"view","window":)" + W() + R"(,"name":"okButton"})");
    ASSERT_TRUE(one.get("ok").AsBool()) << one.Serialize();
    EXPECT_EQ(one.get("view").Serialize(), b.Serialize());
}

// The typed bytes add up step by step: the text gives "hé", shift with "b" gives "B", and
// Backspace arrives as the byte "\b" without removing anything, hence "héB\b". Tab moves the focus
// and leaves no byte in the typist.
TEST_F(ProbeOpsTest, InjectedInputArrivesLikeTheUsers)
{
    EXPECT_TRUE(Ask(R"({"op":"type","window":)" + W() + R"(,"text":"hé"})").get("ok").AsBool());
    EXPECT_TRUE(Ask(R"({"op":"key","window":)" + W() + R"(,"key":"b","modifiers":["shift"]})").get("ok").AsBool());
    EXPECT_TRUE(Ask(R"({"op":"key","window":)" + W() + R"(,"key":"Backspace"})").get("ok").AsBool());
    // Tab moves the focus to the button; the click is seen by it.
    EXPECT_TRUE(Ask(R"({"op":"key","window":)" + W() + R"(,"key":"Tab"})").get("ok").AsBool());
    // The requests may be answered before the window has handled the input, so the result is read
    // only once it is idle, and under its lock.
    ASSERT_TRUE(RunUntilIdle(window));
    ASSERT_TRUE(window->Lock());
    EXPECT_EQ(typist->typed, "héB\b");
    EXPECT_EQ(window->CurrentFocus(), button);
    window->Unlock();

    std::string path = rw_test_home() + "/shot.png";
    Json shot = Ask(R"({"op":"screenshot","window":)" + W() + R"(,"path":")" + path + "\"}");
    ASSERT_TRUE(shot.get("ok").AsBool()) << shot.Serialize();
    // Frames include both edges: 249 - 50 + 1 = 200 pixels.
    EXPECT_EQ(shot.get("width").AsInt(), 200);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 100);
}

TEST_F(ProbeOpsTest, BadRequestsGetErrorsAndTheServerGoesOn)
{
    // Each line breaks one thing: a missing, mistyped or unknown window, a bad coordinate, button,
    // text, key or modifier, a missing or unwritable path, JSON cut short, and a missing or
    // unknown view name.
    const std::string cases[] = {
        R"({"op":"views"})",
        R"({"op":"views","window":"one"})",
        R"({"op":"views","window":999999})",
        R"({"op":"click","window":)" + W() + R"(,"x":"left","y":3})",
        R"({"op":"click","window":)" + W() + R"(,"x":1,"y":3,"button":9})",
        R"({"op":"type","window":)" + W() + R"(,"text":5})",
        R"({"op":"key","window":)" + W() + R"(,"key":"F13"})",
        R"({"op":"key","window":)" + W() + R"(,"key":"a","modifiers":["hyper"]})",
        R"({"op":"screenshot","window":)" + W() + "}",
        R"({"op":"screenshot","window":)" + W() + R"(,"path":"/nonexistent/dir/x.png"})",
        R"({"op":"views","window":)",
        R"({"op":"view","window":)" + W() + "}",
        R"({"op":"view","window":)" + W() + R"(,"name":"noSuchView"})",
    };
    for (const std::string& line : cases) {
        Json answer = Ask(line);
        EXPECT_FALSE(answer.get("ok").AsBool(true)) << line;
        EXPECT_FALSE(answer.get("error").AsString().empty()) << line;
    }
    // The same server object must still answer a good request after all the bad ones.
    EXPECT_TRUE(Ask(R"({"op":"windows"})").get("ok").AsBool());
}

}  // namespace
