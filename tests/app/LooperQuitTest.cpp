#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/app/Handler.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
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

// Quitting a looper that is already quitting, from another thread that got
// its lock through a messenger (as the application asks its windows), lets go
// of that lock: the quit in progress then finishes instead of waiting for it.
TEST(LooperQuitTest, ASecondQuitFromAnotherThreadLetsGoOfItsLock)
{
    constexpr uint32 kQuitYourself = 0x71756974;
    struct QuitsItself : BLooper {
        std::atomic<bool> claimed{false};
        void MessageReceived(BMessage* message) override
        {
            if (message->what != kQuitYourself)
                return BLooper::MessageReceived(message);
            Quit();           // claims the quit; the loop deletes us later
            claimed = true;
            snooze(50000);    // still dispatching, so still holding the lock
        }
    };
    auto* looper = new QuitsItself;
    BMessenger messenger(looper);
    looper->Run();
    looper->PostMessage(kQuitYourself);
    while (!looper->claimed)
        snooze(1000);
    // The lock comes free when the dispatch ends; we may get it before the
    // looper leaves the registry, and then quit it once more.
    if (messenger.LockTarget())
        looper->Quit();
    for (int i = 0; i < 500 && messenger.IsValid(); i++)
        snooze(10000);
    EXPECT_FALSE(messenger.IsValid());
}
