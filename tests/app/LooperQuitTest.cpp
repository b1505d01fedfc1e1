#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/app/Handler.h"
#include "platform/app/Looper.h"
#include "platform/kernel/OS.h"

namespace {

struct WatchedLooper : BLooper {
    std::atomic<bool>* destroying;
    explicit WatchedLooper(std::atomic<bool>* flag) : BLooper("watched"), destroying(flag) {}
    ~WatchedLooper() override
    {
        destroying->store(true);
        snooze(30000);  // a window long enough for a waiter to slip in
    }
};

}  // namespace

// A thread that waits for a looper's lock while another thread quits the
// looper must never get the lock while the looper is being taken apart.
TEST(LooperQuitTest, AWaiterGivesUpInsteadOfEnteringADyingLooper)
{
    std::atomic<bool> destroying{false};
    auto* looper = new WatchedLooper(&destroying);
    looper->Run();
    auto* handler = new BHandler("member");
    ASSERT_TRUE(looper->Lock());
    looper->AddHandler(handler);

    std::atomic<bool> entered{false}, enteredWhileDestroying{false};
    std::thread waiter([&] {
        if (handler->LockLooper()) {
            entered = true;
            snooze(60000);
            enteredWhileDestroying = destroying.load();
            handler->UnlockLooper();
        }
    });
    snooze(20000);   // the waiter now blocks on the lock we hold
    looper->Quit();  // with the lock held, from another thread
    waiter.join();
    EXPECT_FALSE(entered);
    EXPECT_FALSE(enteredWhileDestroying);
    delete handler;
}
