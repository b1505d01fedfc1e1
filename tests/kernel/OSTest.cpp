/*
 * Checks the kernel kit's threads from spawning to their end: a spawned thread stays suspended
 * until it is resumed or waited for, and then its exit value is collected or it is killed.
 * load_image joins the same path, since a program is also a thread id to resume, wait for and
 * kill. Thread bodies that report back do so through static atomics, because a lambda passed as a
 * plain function pointer cannot capture locals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "TestWait.h"
#include "TestHome.h"
#include "platform/kernel/OS.h"
#include "platform/support/Locker.h"

namespace {

// The pointer carries the number itself, not an address: 42 cast to void* comes back as exit value
// 42.
int32 ReturnData(void* data)
{
    return int32(reinterpret_cast<intptr_t>(data));
}

TEST(OSTest, SpawnedThreadRunsOnlyWhenResumed)
{
    static std::atomic<int> ran{0};
    // The static outlives one run of the test, so it is cleared for repeated runs in the same
    // process.
    ran = 0;
    thread_id id = spawn_thread([](void*) -> int32 { ran++; return 7; }, "starter", B_NORMAL_PRIORITY, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(find_thread("starter"), id);
    // Gives a thread that was wrongly started 2 ms to show itself before the counter is read.
    snooze(2000);
    EXPECT_EQ(ran.load(), 0);
    ASSERT_EQ(resume_thread(id), B_OK);
    status_t exitValue = 0;
    ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
    EXPECT_EQ(exitValue, 7);
    EXPECT_EQ(ran.load(), 1);
    // Its result was taken; the id is gone.
    EXPECT_EQ(wait_for_thread(id, &exitValue), B_BAD_THREAD_ID);
    EXPECT_EQ(kill_thread(id), B_BAD_THREAD_ID);
    EXPECT_EQ(resume_thread(id), B_BAD_THREAD_ID);
}

TEST(OSTest, WaitForThreadStartsASuspendedThread)
{
    thread_id id = spawn_thread(ReturnData, "waited", B_LOW_PRIORITY, reinterpret_cast<void*>(42));
    status_t exitValue = 0;
    // There is no resume_thread before this; the wait itself has to start the thread, or it would
    // never return.
    ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
    EXPECT_EQ(exitValue, 42);
}

TEST(OSTest, BadArgumentsAndUnknownIds)
{
    EXPECT_EQ(spawn_thread(nullptr, "x", B_NORMAL_PRIORITY, nullptr), B_BAD_VALUE);
    EXPECT_EQ(kill_thread(999999), B_BAD_THREAD_ID);
    EXPECT_EQ(resume_thread(999999), B_BAD_THREAD_ID);
    EXPECT_EQ(wait_for_thread(999999, nullptr), B_BAD_THREAD_ID);
    // The calling thread's own id is refused, since waiting for oneself could not end.
    EXPECT_EQ(wait_for_thread(find_thread(nullptr), nullptr), B_BAD_THREAD_ID);
    EXPECT_EQ(find_thread("no such thread"), B_NAME_NOT_FOUND);
}

TEST(OSTest, MainThreadHasAStableId)
{
    thread_id self = find_thread(nullptr);
    EXPECT_GT(self, 0);
    EXPECT_EQ(find_thread(nullptr), self);
    std::atomic<thread_id> other{-1};
    // A thread not made by spawn_thread gets an id too. The join makes the capture by reference
    // sound and the stored id final before it is checked.
    std::thread([&] { other = find_thread(nullptr); }).join();
    EXPECT_GT(other.load(), 0);
    EXPECT_NE(other.load(), self);
}

TEST(OSTest, SystemTimeIsMonotonicAndSnoozeSleeps)
{
    bigtime_t start = system_time();
    EXPECT_EQ(snooze(3000), B_OK);
    // Checks a lower bound alone, as the scheduler may wake the thread later than asked.
    EXPECT_GE(system_time() - start, 3000);
    EXPECT_EQ(snooze(0), B_OK);
    EXPECT_EQ(snooze(-5), B_OK);
}

TEST(OSTest, KillThreadInSnooze)
{
    static std::atomic<status_t> snoozed{B_OK};
    static std::atomic<bool> started{false};
    started = false;
    thread_id id = spawn_thread(
        [](void*) -> int32 {
            started = true;
            // This sleep has no end of its own, so the thread gets past it only through the kill.
            snoozed = snooze(B_INFINITE_TIMEOUT);
            // Every later blocking call gives up too.
            return snooze(1000000) == B_INTERRUPTED && platform::ThisThreadKilled() ? 1 : 0;
        },
        "sleeper", B_NORMAL_PRIORITY, nullptr);
    ASSERT_EQ(resume_thread(id), B_OK);
    // The flag is set just before the snooze, so the kill may land slightly before or during it;
    // both must give B_INTERRUPTED.
    ASSERT_TRUE(rwtest::WaitUntil([] { return started.load(); }));
    EXPECT_EQ(kill_thread(id), B_OK);
    // Read straight after the kill without a wait, so kill_thread must not return before the
    // thread has finished.
    EXPECT_EQ(snoozed.load(), B_INTERRUPTED);
    EXPECT_EQ(find_thread("sleeper"), B_NAME_NOT_FOUND);
    EXPECT_EQ(kill_thread(id), B_BAD_THREAD_ID);
}

TEST(OSTest, KillThreadBlockedOnALockTheKillerHolds)
{
    static BLocker locker("shared");
    static std::atomic<int> result{0};
    result = 0;
    ASSERT_TRUE(locker.Lock());
    thread_id id = spawn_thread(
        [](void*) -> int32 {
            bool got = locker.Lock();
            if (got)
                locker.Unlock();
            result = got ? 1 : 2;
            return 0;
        },
        "blocked", B_NORMAL_PRIORITY, nullptr);
    ASSERT_EQ(resume_thread(id), B_OK);
    // Two requests are the holder's and the waiter's, which shows that the thread has entered
    // Lock() before it is killed.
    ASSERT_TRUE(rwtest::WaitUntil([] { return locker.CountLockRequests() == 2; }));
    // The killer still holds the lock, so the kill has to break off the wait; waiting for the
    // thread to get the lock would deadlock.
    EXPECT_EQ(kill_thread(id), B_OK);
    EXPECT_EQ(result.load(), 2);
    EXPECT_TRUE(locker.IsLocked());
    locker.Unlock();
}

TEST(OSTest, KillSuspendedThreadNeverRunsIt)
{
    static std::atomic<bool> ran{false};
    thread_id id = spawn_thread([](void*) -> int32 { ran = true; return 0; }, "never", B_NORMAL_PRIORITY, nullptr);
    EXPECT_EQ(kill_thread(id), B_OK);
    EXPECT_FALSE(ran.load());
}

TEST(OSTest, KillSelfOnlyMarks)
{
    static std::atomic<int> result{0};
    thread_id id = spawn_thread(
        [](void*) -> int32 {
            if (kill_thread(find_thread(nullptr)) != B_OK)
                return 0;
            // Killing oneself returns and the body runs on. The result is 1 if both the mark and
            // the interrupted snooze are seen, 2 if either is missing, and stays 0 if the kill
            // failed.
            result = platform::ThisThreadKilled() && snooze(1000) == B_INTERRUPTED ? 1 : 2;
            return 0;
        },
        "suicide", B_NORMAL_PRIORITY, nullptr);
    ASSERT_EQ(wait_for_thread(id, nullptr), B_OK);
    EXPECT_EQ(result.load(), 1);
}

TEST(OSTest, RenameThread)
{
    // Left suspended during the renames, so the thread cannot end and take its name away before
    // the lookups.
    thread_id id = spawn_thread(ReturnData, "before", B_NORMAL_PRIORITY, nullptr);
    EXPECT_EQ(rename_thread(id, "after"), B_OK);
    EXPECT_EQ(find_thread("after"), id);
    EXPECT_EQ(find_thread("before"), B_NAME_NOT_FOUND);
    EXPECT_EQ(rename_thread(id, nullptr), B_BAD_VALUE);
    ASSERT_EQ(wait_for_thread(id, nullptr), B_OK);
}

// The shell is used here only to write a file; the kit never runs one.
TEST(OSTest, LoadImageRunsAProgramWithAnArgumentVector)
{
    std::string out = rw_test_home() + "/ran it.txt";
    // For sh -c, the word after the script is $0, so "a b;$(x)" is $1 and the path $2. The blank,
    // the semicolon and $(x) would be split or run if the arguments were ever joined into a
    // command line.
    const char* argv[] = {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"; exit 3", "sh", "a b;$(x)", out.c_str()};
    thread_id id = load_image(6, argv, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_EQ(resume_thread(id), B_OK);
    status_t exitValue = 0;
    ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
    EXPECT_EQ(exitValue, 3);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "a b;$(x)");
    EXPECT_EQ(platform::CountRunningPrograms(), 0);
}

TEST(OSTest, LoadImageFindsBareNamesOnPath)
{
    const char* argv[] = {"true"};
    thread_id id = load_image(1, argv, nullptr);
    ASSERT_GT(id, 0);
    ASSERT_EQ(resume_thread(id), B_OK);
    status_t exitValue = -1;
    ASSERT_EQ(wait_for_thread(id, &exitValue), B_OK);
    EXPECT_EQ(exitValue, 0);
}

TEST(OSTest, LoadImageOfNothingRunnableFails)
{
    std::string notExecutable = rw_test_home() + "/plain.txt";
    // The temporary stream closes at the end of the statement, so the file exists, without execute
    // permission, before it is loaded.
    std::ofstream(notExecutable) << "text";
    struct Case {
        const char* program;
        status_t expected;
    } cases[] = {
        {"/no/such/program", B_ENTRY_NOT_FOUND},
        {"no-such-program-anywhere", B_ENTRY_NOT_FOUND},
        {notExecutable.c_str(), B_PERMISSION_DENIED},
        {"/tmp", B_PERMISSION_DENIED},
        {"", B_BAD_VALUE},
    };
    for (const Case& c : cases) {
        const char* argv[] = {c.program, nullptr};
        EXPECT_EQ(load_image(1, argv, nullptr), c.expected) << c.program;
    }
    EXPECT_EQ(load_image(0, nullptr, nullptr), B_BAD_VALUE);
    const char* withNull[] = {"/bin/true", nullptr};
    // The count of 2 takes in the null entry, which is refused; in the loop above the null lies
    // beyond the count of 1.
    EXPECT_EQ(load_image(2, withNull, nullptr), B_BAD_VALUE);
}

TEST(OSTest, KillARunningProgram)
{
    const char* argv[] = {"/bin/sleep", "30"};
    thread_id id = load_image(2, argv, nullptr);
    ASSERT_GT(id, 0);
    ASSERT_EQ(resume_thread(id), B_OK);
    EXPECT_EQ(kill_thread(id), B_OK);
    // The program would sleep for 30 seconds, so a count of 0 here means that the kill ended it
    // and saw it gone.
    EXPECT_EQ(platform::CountRunningPrograms(), 0);
}

TEST(OSTest, ProgramGetsTheGivenEnvironment)
{
    std::string out = rw_test_home() + "/env.txt";
    // Here the path follows the script directly, so the shell sees it as $0.
    const char* argv[] = {"/bin/sh", "-c", "printf '%s' \"$RW_PROBE\" > \"$0\"", out.c_str()};
    const char* envp[] = {"RW_PROBE=hello", nullptr};
    thread_id id = load_image(4, argv, envp);
    ASSERT_GT(id, 0);
    ASSERT_EQ(wait_for_thread(id, nullptr), B_OK);
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "hello");
}

}  // namespace
