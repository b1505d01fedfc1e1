// BSingleLaunch, the public face of single launch: what each outcome of the
// channel becomes for the application, since that decides whether a launch
// runs, ends, or runs alone.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/app/SingleLaunch.h"

namespace {

const char kSignature[] = "application/x-vnd.rosterweaver-single-launch-test";

struct Inbox {
    std::mutex lock;
    std::vector<launch_request> requests;

    BSingleLaunch::RequestHook Hook()
    {
        return [this](launch_request r) {
            std::lock_guard<std::mutex> hold(lock);
            requests.push_back(std::move(r));
        };
    }
};

}  // namespace

TEST(SingleLaunchTest, TheFirstRunsALaterOneHandsOverAndAfterReleaseTheNextRuns)
{
    Inbox inbox;
    BSingleLaunch first;
    ASSERT_EQ(first.Claim(kSignature, launch_request(), inbox.Hook()), B_LAUNCH_RUNNING) << first.ErrorText();

    launch_request mine;
    mine.workingDirectory = "/";
    mine.arguments = {"META:email ann@example.org"};
    mine.files = {"/tmp/Ann Lee"};
    BSingleLaunch second;
    EXPECT_EQ(second.Claim(kSignature, mine, inbox.Hook()), B_LAUNCH_HANDED_OVER) << second.ErrorText();
    // One that cannot be handed over (too many arguments to travel) must
    // not run beside the running instance either.
    launch_request huge;
    huge.arguments.assign(100000, "META:nickname x");
    BSingleLaunch third;
    EXPECT_EQ(third.Claim(kSignature, huge, inbox.Hook()), B_LAUNCH_REFUSED);
    EXPECT_FALSE(third.ErrorText().empty());
    {
        std::lock_guard<std::mutex> hold(inbox.lock);
        ASSERT_EQ(inbox.requests.size(), 1u);
        EXPECT_EQ(inbox.requests[0], mine);
    }

    first.Release();
    BSingleLaunch next;
    EXPECT_EQ(next.Claim(kSignature, launch_request(), inbox.Hook()), B_LAUNCH_RUNNING) << next.ErrorText();
}

// Where single launch cannot be had and nothing else runs, the application
// runs alone and is told why.
TEST(SingleLaunchTest, WithoutAChannelTheLaunchRunsAloneAndSaysWhy)
{
    Inbox inbox;
    BSingleLaunch unnamed;
    EXPECT_EQ(unnamed.Claim("", launch_request(), inbox.Hook()), B_LAUNCH_ALONE);
    EXPECT_FALSE(unnamed.ErrorText().empty());
    BSingleLaunch nullName;
    EXPECT_EQ(nullName.Claim(nullptr, launch_request(), inbox.Hook()), B_LAUNCH_ALONE);
    launch_request huge;
    huge.arguments.assign(100000, "META:nickname x");
    BSingleLaunch tooLarge;
    EXPECT_EQ(tooLarge.Claim(kSignature, huge, inbox.Hook()), B_LAUNCH_ALONE);  // nobody runs
}
