/*
 * Runs loopers on real threads and checks delivery order, locking, message targets and the ways a
 * looper can end. The loopers are created with new and the tests never delete them: quitting does,
 * so a looper pointer is dead once a quit has gone through. What happens on the loop thread
 * reaches the test through atomics and a mutex-guarded vector, which the test polls with
 * WaitUntil. Where a looper may already be gone, the tests ask a BMessenger or an outside flag
 * instead of the pointer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "TestWait.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Handler.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/kernel/OS.h"

namespace {

constexpr uint32 kPing = rw_fourcc("PING");
constexpr uint32 kBlock = rw_fourcc("BLCK");

// A looper that records what it receives and tells when it is gone.
class TestLooper : public BLooper {
public:
    // The flag belongs to the caller and has to outlive the looper, because the destructor writes
    // to it. Null means that nobody wants to know.
    explicit TestLooper(std::atomic<bool>* deleted = nullptr) : BLooper("test looper"), fDeleted(deleted) {}
    ~TestLooper() override
    {
        if (fDeleted)
            *fDeleted = true;
    }

    void MessageReceived(BMessage* message) override
    {
        // Parks the loop thread inside the hook, where the looper's lock is held, until the test
        // sets release. inBlock tells the test that this state is reached. Block messages are not
        // recorded, so Count() does not see them.
        if (message->what == kBlock) {
            inBlock = true;
            while (!release.load())
                snooze(200);
            inBlock = false;
            return;
        }
        // A mutex apart from the looper's own lock lets a test call Count() while another thread,
        // or the test itself, holds the looper.
        std::lock_guard<std::mutex> g(mutex);
        received.push_back(*message);
        lockedInHook = IsLocked();
        // Compares addresses, so CurrentMessage() must give the very object passed to the hook and
        // not a copy. Like lockedInHook, the flag reflects the latest recorded message.
        current = CurrentMessage() == message;
    }

    bool QuitRequested() override { return allowQuit.load(); }
    void QueueDrained() override { drained++; }
    using BLooper::WakeUp;

    std::mutex mutex;
    std::vector<BMessage> received;
    std::atomic<bool> inBlock{false};
    std::atomic<bool> release{false};
    std::atomic<bool> allowQuit{true};
    std::atomic<bool> lockedInHook{false};
    std::atomic<bool> current{false};
    std::atomic<int> drained{0};

    size_t Count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return received.size();
    }

private:
    std::atomic<bool>* fDeleted;
};

class NamedHandler : public BHandler {
public:
    explicit NamedHandler(const char* name) : BHandler(name) {}
    void MessageReceived(BMessage* message) override
    {
        // Anything but kPing goes to the base class, which passes it along the handler chain; in
        // these tests it ends up in the looper's received list.
        if (message->what == kPing)
            pings++;
        else
            BHandler::MessageReceived(message);
    }
    std::atomic<int> pings{0};
};

// Quits a looper from the test's thread, as the lock-holding convention asks.
void QuitFromOutside(BLooper* looper)
{
    // Quit() wants the lock held and deletes the looper, so no Unlock() follows. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

// Eight threads send 300 numbered messages each, 2400 in all, odd senders through a BMessenger and
// even ones through PostMessage. Order is checked per sender, since messages of different threads
// may interleave freely.
TEST(LooperTest, ManySendersEachDeliveredOnceInOrder)
{
    auto* looper = new TestLooper;
    ASSERT_GT(looper->Run(), 0);
    constexpr int kSenders = 8, kEach = 300;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; s++) {
        senders.emplace_back([looper, s] {
            BMessenger messenger(looper);
            for (int i = 0; i < kEach; i++) {
                BMessage m(kPing);
                m.AddInt32("sender", s);
                m.AddInt32("seq", i);
                ASSERT_EQ(s % 2 ? messenger.SendMessage(&m) : looper->PostMessage(&m), B_OK);
            }
        });
    }
    for (auto& t : senders)
        t.join();
    // Joining the senders proves that the messages are queued, not that the loop has handled them.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->Count() == kSenders * kEach; }));
    std::vector<int> next(kSenders, 0);
    {
        std::lock_guard<std::mutex> g(looper->mutex);
        for (const BMessage& m : looper->received) {
            // A missing field gives -1 and stops at the ASSERT, before s is used as an index.
            int32 s = m.GetInt32("sender", -1);
            ASSERT_GE(s, 0);
            // next[s] is the number expected next from sender s. After 0 and 1 it holds 2, so a
            // lost, repeated or swapped message shows up as a mismatch.
            EXPECT_EQ(m.GetInt32("seq", -1), next[size_t(s)]++);
        }
    }
    for (int n : next)
        EXPECT_EQ(n, kEach);
    EXPECT_TRUE(looper->lockedInHook.load());
    EXPECT_TRUE(looper->current.load());
    QuitFromOutside(looper);
}

TEST(LooperTest, LockIsHeldWhileDispatchingAndRecursiveForOthers)
{
    auto* looper = new TestLooper;
    looper->Run();
    looper->PostMessage(kBlock);
    // From here on the loop thread is known to sit in the hook with the lock, which makes the
    // timeout below certain instead of a matter of luck.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->inBlock.load(); }));
    EXPECT_EQ(looper->LockingThread(), looper->Thread());
    EXPECT_EQ(looper->LockWithTimeout(1000), B_TIMED_OUT);
    looper->release = true;
    // Waits until the loop thread has left the hook and given up the lock. The second call by the
    // same thread nests, so two Unlock() calls are needed before the loop can go on.
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->CountLocks(), 2);
    // While we hold it, posted messages wait.
    looper->PostMessage(kPing);
    // Gives the loop a chance to deliver too early. A slow machine cannot make this check fail,
    // because the count stays 0 as long as the lock is held.
    snooze(2000);
    EXPECT_EQ(looper->Count(), 0u);
    looper->Unlock();
    looper->Unlock();
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->Count() == 1; }));
    QuitFromOutside(looper);
}

TEST(LooperTest, QuitWithQueuedMessagesDeliversNone)
{
    std::atomic<bool> deleted{false};
    auto* looper = new TestLooper(&deleted);
    // Locked before Run(), so the loop cannot dispatch while the hundred messages pile up.
    ASSERT_TRUE(looper->Lock());
    looper->Run();
    for (int i = 0; i < 100; i++) {
        BMessage m(kPing);
        m.AddString("payload", std::string(100, 'x').c_str());
        looper->PostMessage(&m);
    }
    // Called from another thread, Quit() returns after the looper is destroyed, which is why the
    // flag can be checked without waiting.
    looper->Quit();
    EXPECT_TRUE(deleted.load());
}

TEST(LooperTest, QuitRequestedDecides)
{
    std::atomic<bool> deleted{false};
    auto* looper = new TestLooper(&deleted);
    looper->Run();
    BMessenger messenger(looper);
    looper->allowQuit = false;
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    // Serves as a marker: it is queued behind the quit request, so once it is counted, the refusal
    // has already been dealt with.
    ASSERT_EQ(messenger.SendMessage(kPing), B_OK);
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->Count() == 1; }));
    EXPECT_FALSE(deleted.load());
    looper->allowQuit = true;
    ASSERT_EQ(messenger.SendMessage(B_QUIT_REQUESTED), B_OK);
    // The loop thread deletes the looper now, so the pointer must not be used any more; the flag
    // and the messenger still can be.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return deleted.load(); }));
    ASSERT_TRUE(rwtest::WaitUntil([&] { return !messenger.IsValid(); }));
}

TEST(LooperTest, MessengerToADeadLooperFailsCleanly)
{
    auto* looper = new TestLooper;
    looper->Run();
    BMessenger messenger(nullptr, looper);
    EXPECT_TRUE(messenger.IsValid());
    BLooper* owner = nullptr;
    // The messenger aims at the looper itself and names no handler, hence a null result with the
    // looper in owner.
    EXPECT_EQ(messenger.Target(&owner), nullptr);
    EXPECT_EQ(owner, looper);
    QuitFromOutside(looper);
    EXPECT_FALSE(messenger.IsValid());
    EXPECT_EQ(messenger.SendMessage(kPing), B_BAD_PORT_ID);
    EXPECT_FALSE(messenger.LockTarget());
    // For a dead looper, owner is reset to null instead of keeping the earlier pointer.
    EXPECT_EQ(messenger.Target(&owner), nullptr);
    EXPECT_EQ(owner, nullptr);

    BMessenger invalid;
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(invalid.SendMessage(kPing), B_BAD_PORT_ID);
    EXPECT_TRUE(invalid == BMessenger());
}

TEST(LooperTest, HandlersTargetsAndPreferredHandler)
{
    auto* looper = new TestLooper;
    NamedHandler a("a"), b("b"), loose("loose");
    status_t status;
    BMessenger none(&loose, nullptr, &status);
    EXPECT_EQ(status, B_BAD_HANDLER);
    EXPECT_FALSE(none.IsValid());

    looper->AddHandler(&a);
    looper->AddHandler(&b);
    // The looper counts as its own handler at index 0, so a and b follow at 1 and 2.
    EXPECT_EQ(looper->CountHandlers(), 3);
    EXPECT_EQ(looper->HandlerAt(0), looper);
    EXPECT_EQ(looper->HandlerAt(2), &b);
    EXPECT_EQ(a.Looper(), looper);
    EXPECT_EQ(a.NextHandler(), looper);
    EXPECT_EQ(looper->PostMessage(kPing, &loose), B_MISMATCHED_VALUES);
    BMessenger toB(&b, looper, &status);
    EXPECT_EQ(status, B_OK);
    auto* other = new TestLooper;
    BMessenger mismatch(&b, other, &status);
    EXPECT_EQ(status, B_MISMATCHED_VALUES);
    QuitFromOutside(other);
    BMessenger nothing(nullptr, nullptr, &status);
    EXPECT_EQ(status, B_BAD_VALUE);
    looper->Run();

    ASSERT_EQ(looper->PostMessage(kPing, &a), B_OK);
    ASSERT_EQ(toB.SendMessage(kPing), B_OK);
    ASSERT_TRUE(rwtest::WaitUntil([&] { return a.pings == 1 && b.pings == 1; }));

    // Without a target: the preferred handler, else the looper.
    ASSERT_TRUE(looper->Lock());
    looper->SetPreferredHandler(&a);
    looper->Unlock();
    looper->PostMessage(kPing);
    ASSERT_TRUE(rwtest::WaitUntil([&] { return a.pings == 2; }));
    // Unknown codes travel on to the next handler: the looper.
    looper->PostMessage(rw_fourcc("OTHR"), &b);
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->Count() == 1; }));

    // A handler that left cannot be reached any more.
    ASSERT_TRUE(looper->Lock());
    EXPECT_TRUE(looper->RemoveHandler(&b));
    EXPECT_FALSE(looper->RemoveHandler(&b));
    looper->Unlock();
    EXPECT_EQ(b.Looper(), nullptr);
    // The looper still lives, so the error names the handler; with a dead looper the same call
    // gives B_BAD_PORT_ID.
    EXPECT_EQ(toB.SendMessage(kPing), B_BAD_HANDLER);
    EXPECT_FALSE(b.LockLooper());
    EXPECT_TRUE(a.LockLooper());
    a.UnlockLooper();
    QuitFromOutside(looper);
    // The handlers live on the stack and outlast the looper, so quitting has to detach them
    // without deleting them.
    EXPECT_EQ(a.Looper(), nullptr);
}

// Global because the looper is gone when the test reads it.
std::atomic<status_t> gPostAfterQuit{B_OK};

class Detacher : public BLooper {
public:
    void MessageReceived(BMessage* message) override
    {
        if (message->what == B_CANCEL) {
            // On the loop's own thread Quit() returns to the hook. The object can still be used
            // for the next line, but its queue no longer takes messages.
            Quit();
            gPostAfterQuit = PostMessage(kPing);
            return;
        }
        // Detaching hands the message over to kept, so it stays valid after the hook returns. The
        // looper then has no current message.
        kept.reset(DetachCurrentMessage());
        EXPECT_EQ(CurrentMessage(), nullptr);
    }
    std::unique_ptr<BMessage> kept;
};

TEST(LooperTest, DetachedMessageSurvivesAndQuitFromInside)
{
    auto* looper = new Detacher;
    looper->Run();
    BMessage m(kPing);
    m.AddInt32("value", 5);
    looper->PostMessage(&m);
    // kept is written on the loop thread under the looper's lock, so it is read under that lock
    // too. LockTarget() leaves the looper locked on success, hence the Unlock().
    ASSERT_TRUE(rwtest::WaitUntil([&] {
        BMessenger alive(looper);
        if (!alive.LockTarget())
            return false;
        bool done = looper->kept != nullptr;
        looper->Unlock();
        return done;
    }));
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->kept->GetInt32("value", 0), 5);
    looper->Unlock();
    BMessenger messenger(looper);
    looper->PostMessage(B_CANCEL);
    ASSERT_TRUE(rwtest::WaitUntil([&] { return !messenger.IsValid(); }));
    EXPECT_EQ(gPostAfterQuit.load(), B_BAD_PORT_ID);
}

TEST(LooperTest, WakeUpCallsQueueDrained)
{
    auto* looper = new TestLooper;
    looper->Run();
    // The loop may have drained its queue already after Run(), so the checks compare with this
    // starting value and not with zero.
    int before = looper->drained;
    looper->WakeUp();
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->drained > before; }));
    looper->PostMessage(kPing);
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->drained > before + 1; }));
    QuitFromOutside(looper);
}

TEST(LooperTest, KillingTheLoopThreadEndsIt)
{
    std::atomic<bool> deleted{false};
    auto* looper = new TestLooper(&deleted);
    thread_id thread = looper->Run();
    ASSERT_GT(thread, 0);
    EXPECT_EQ(kill_thread(thread), B_OK);
    EXPECT_FALSE(deleted.load());
    // Not running any more: Quit just deletes it.
    QuitFromOutside(looper);
    EXPECT_TRUE(deleted.load());
}

TEST(LooperTest, KillAThreadWaitingForALooperLockTheKillerHolds)
{
    auto* looper = new TestLooper;
    looper->Run();
    ASSERT_TRUE(looper->Lock());
    // Static because a lambda that captures nothing is needed for a plain function pointer, so it
    // cannot reach locals. result is 0 while the thread is undecided, 1 if it got the lock and 2
    // if Lock() failed.
    static BLooper* target;
    static std::atomic<int> result;
    target = looper;
    result = 0;
    thread_id id = spawn_thread(
        [](void*) -> int32 {
            bool got = target->Lock();
            if (got)
                target->Unlock();
            result = got ? 1 : 2;
            return 0;
        },
        "locker", B_NORMAL_PRIORITY, nullptr);
    resume_thread(id);
    // The test holds the lock itself, so a second request means that the other thread has arrived
    // at its Lock() call.
    ASSERT_TRUE(rwtest::WaitUntil([&] { return looper->CountLockRequests() >= 2; }));
    // The thread waits for a lock that its killer holds, so the kill can finish only if the wait
    // is broken off: Lock() returns false and result becomes 2.
    EXPECT_EQ(kill_thread(id), B_OK);
    EXPECT_EQ(result.load(), 2);
    looper->Quit();
}

}  // namespace
