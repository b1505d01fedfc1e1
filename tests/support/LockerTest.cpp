/*
 * Checks a recursive lock and its scoped holder, alone and between threads. The tests with two
 * threads follow one pattern: the test thread takes the lock, the other one asks for it, and
 * CountLockRequests tells when that request has been made, so no test has to guess with a sleep.
 * The remaining tests cover mutual exclusion, the interruption of a waiter, and the interruptible
 * wait on a condition variable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "TestWait.h"
#include "platform/support/Autolock.h"
#include "platform/support/Locker.h"

namespace {

TEST(LockerTest, IsRecursiveAndCountsLevels)
{
    BLocker locker("test");
    EXPECT_FALSE(locker.IsLocked());
    // -1 stands for no owner.
    EXPECT_EQ(locker.LockingThread(), -1);
    ASSERT_TRUE(locker.Lock());
    ASSERT_TRUE(locker.Lock());
    EXPECT_TRUE(locker.IsLocked());
    EXPECT_EQ(locker.CountLocks(), 2);
    EXPECT_EQ(locker.LockingThread(), platform::CurrentThreadId());
    // Two Lock calls need two Unlock calls; after the first the thread still owns the lock.
    locker.Unlock();
    EXPECT_TRUE(locker.IsLocked());
    locker.Unlock();
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_EQ(locker.CountLocks(), 0);
    // One unlock too many is ignored.
    locker.Unlock();
    EXPECT_EQ(locker.CountLocks(), 0);
}

TEST(LockerTest, OtherThreadSeesItLockedAndTimesOut)
{
    BLocker locker;
    ASSERT_TRUE(locker.Lock());
    std::thread other([&] {
        // IsLocked asks whether the calling thread holds the lock, so here it is false although
        // the test thread has it.
        EXPECT_FALSE(locker.IsLocked());
        EXPECT_EQ(locker.LockWithTimeout(0), B_WOULD_BLOCK);
        EXPECT_EQ(locker.LockWithTimeout(2000), B_TIMED_OUT);
        // Unlocking a lock held by someone else changes nothing.
        locker.Unlock();
    });
    other.join();
    // Still one level: neither the failed attempts nor the foreign Unlock left a trace in the
    // count.
    EXPECT_EQ(locker.CountLocks(), 1);
    locker.Unlock();
}

TEST(LockerTest, WaiterGetsTheLockWhenReleased)
{
    BLocker locker;
    ASSERT_TRUE(locker.Lock());
    std::atomic<bool> got{false};
    std::thread other([&] {
        got = locker.Lock();
        locker.Unlock();
    });
    // Two requests are the holder's and the waiter's. Waiting for the second makes sure that the
    // other thread has asked before got is checked; without it the check could pass merely because
    // the thread had not started.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return locker.CountLockRequests() == 2; }));
    EXPECT_FALSE(got.load());
    locker.Unlock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(LockerTest, ManyThreadsExclude)
{
    BLocker locker;
    // A plain int on purpose: the sum 8 * 2000 = 16000 can be relied on because the lock orders
    // the increments.
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                BAutolock lock(locker);
                ASSERT_TRUE(lock.IsLocked());
                counter++;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 16000);
}

TEST(LockerTest, InterruptedWaiterGivesUp)
{
    BLocker locker;
    ASSERT_TRUE(locker.Lock());
    // The thread stores its id before it asks for the lock, so once the second request is counted
    // the id is valid for InterruptThread.
    std::atomic<thread_id> id{-1};
    std::atomic<int> result{0};
    std::thread other([&] {
        id = platform::CurrentThreadId();
        // 1 and 2 both differ from the initial 0, so a thread that never got this far is not
        // mistaken for a failed lock.
        result = locker.Lock() ? 1 : 2;
        EXPECT_TRUE(platform::ThisThreadKilled());
    });
    ASSERT_TRUE(rwtest::WaitUntil([&] { return locker.CountLockRequests() == 2; }));
    EXPECT_TRUE(platform::InterruptThread(id));
    other.join();
    EXPECT_EQ(result.load(), 2);
    EXPECT_TRUE(locker.IsLocked());
    locker.Unlock();
}

TEST(LockerTest, WaitInterruptibleResults)
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    // A condition that already holds wins over a timeout of 0; with a false one the same timeout
    // means not to wait at all.
    EXPECT_EQ(platform::WaitInterruptible(cv, lock, [] { return true; }, 0), B_OK);
    EXPECT_EQ(platform::WaitInterruptible(cv, lock, [] { return false; }, 0), B_WOULD_BLOCK);
    EXPECT_EQ(platform::WaitInterruptible(cv, lock, [] { return false; }, 1000), B_TIMED_OUT);
    // The mutex must be held again after a wait that timed out, since the caller goes on to use
    // what it guards.
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_FALSE(platform::ThisThreadKilled());
}

TEST(LockerTest, AutolockOnNullAndRelease)
{
    // The cast picks the constructor that takes a BLocker pointer; a null one gives a holder
    // without a lock.
    BAutolock none(static_cast<BLocker*>(nullptr));
    EXPECT_FALSE(none.IsLocked());
    BLocker locker;
    {
        BAutolock lock(&locker);
        EXPECT_TRUE(locker.IsLocked());
        // After the early Unlock the end of the block has nothing left to release, and the count
        // stays 0.
        lock.Unlock();
        EXPECT_FALSE(locker.IsLocked());
    }
    EXPECT_EQ(locker.CountLocks(), 0);
}

}  // namespace
