#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include "platform/support/ThreadSignals.h"

namespace {

bool Blocked(int signal)
{
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, signal) == 1;
}

}  // namespace

// A service thread has the process signals blocked from its first
// instruction on, and the thread that started it keeps its own mask.
TEST(ThreadSignalsTest, AServiceThreadIsBornWithProcessSignalsBlocked)
{
    ASSERT_FALSE(Blocked(SIGTERM));
    bool term = false, interrupt = false, hangUp = false;
    std::thread thread = platform::StartSignalFreeThread([&] {
        term = Blocked(SIGTERM);
        interrupt = Blocked(SIGINT);
        hangUp = Blocked(SIGHUP);
    });
    thread.join();
    EXPECT_TRUE(term);
    EXPECT_TRUE(interrupt);
    EXPECT_TRUE(hangUp);
    EXPECT_FALSE(Blocked(SIGTERM));
    EXPECT_FALSE(Blocked(SIGINT));
}
