/*
 * Provides a recursive lock whose waits end when the waiting thread is killed, together with the
 * per-thread state behind that. A global table maps thread ids to shared states, and a
 * thread-local binding keeps the calling thread's own id and state at hand. A blocked thread
 * publishes its condition variable and mutex in its state; InterruptThread sets the killed flag
 * there and notifies through them. BLocker::Acquire builds on this wait, with the owner and counts
 * guarded by the lock's internal mutex.
 */
#include "platform/support/Locker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>

namespace platform {
namespace {

// What a killer needs to wake one blocked thread.
struct ThreadState {
    // Once set it is not cleared, so later waits of the thread fail too.
    std::atomic<bool> killed{false};
    std::mutex mutex;  // guards the two pointers
    // Both pointers are set only while the thread is inside WaitInterruptible, and are null
    // otherwise.
    std::condition_variable* cv = nullptr;
    std::mutex* waitMutex = nullptr;
};

struct StateTable {
    std::mutex mutex;
    // Shared ownership lets a killer go on using a state after the ending thread has removed its
    // entry.
    std::unordered_map<thread_id, std::shared_ptr<ThreadState>> states;
};

// Never destroyed: threads may still end (and unregister) during exit.
StateTable& Table()
{
    static StateTable* table = new StateTable;
    return *table;
}

std::atomic<thread_id> gNextId{100};

// The calling thread's binding; it removes the thread's state when the
// thread ends.
struct Binding {
    thread_id id = -1;
    std::shared_ptr<ThreadState> state;
    ~Binding()
    {
        // A thread that never asked for an id has nothing registered.
        if (id < 0)
            return;
        StateTable& t = Table();
        std::lock_guard<std::mutex> g(t.mutex);
        auto it = t.states.find(id);
        // Erases the entry only if it is still this thread's own state, not another one stored
        // under the same id.
        if (it != t.states.end() && it->second == state)
            t.states.erase(it);
    }
};

thread_local Binding tBinding;

// Registers the calling thread on first use, so threads not started through BindCurrentThread can
// be killed by id as well.
Binding& Current()
{
    if (tBinding.id < 0) {
        thread_id id = NewThreadId();
        auto state = std::make_shared<ThreadState>();
        {
            StateTable& t = Table();
            std::lock_guard<std::mutex> g(t.mutex);
            t.states[id] = state;
        }
        tBinding.id = id;
        tBinding.state = std::move(state);
    }
    return tBinding;
}

// How often a waiter looks for a kill whose wake-up it may have missed.
constexpr auto kKillCheckInterval = std::chrono::milliseconds(200);

}  // namespace

thread_id CurrentThreadId()
{
    return Current().id;
}

thread_id NewThreadId()
{
    // Relaxed order is enough: ids need only be distinct, and no other data is published through
    // the counter.
    return gNextId.fetch_add(1, std::memory_order_relaxed);
}

void PrepareThread(thread_id id)
{
    StateTable& t = Table();
    std::lock_guard<std::mutex> g(t.mutex);
    auto& slot = t.states[id];
    if (!slot)
        slot = std::make_shared<ThreadState>();
}

void BindCurrentThread(thread_id id)
{
    std::shared_ptr<ThreadState> state;
    {
        StateTable& t = Table();
        std::lock_guard<std::mutex> g(t.mutex);
        auto& slot = t.states[id];
        if (!slot)
            slot = std::make_shared<ThreadState>();
        // Reuses the prepared state, so a killed flag set before the thread ran is still seen.
        state = slot;
    }
    tBinding.id = id;
    tBinding.state = std::move(state);
}

bool InterruptThread(thread_id id)
{
    std::shared_ptr<ThreadState> state;
    {
        StateTable& t = Table();
        std::lock_guard<std::mutex> g(t.mutex);
        auto it = t.states.find(id);
        if (it == t.states.end())
            return false;
        state = it->second;
    }
    // The flag is set before looking for a waiter. A thread that registers its wait later finds
    // the flag in its own loop.
    state->killed.store(true);
    // Held until the notification is done: the waiter must take this mutex to withdraw its
    // pointers, so it can't return and let the condition variable go away meanwhile.
    std::lock_guard<std::mutex> g(state->mutex);
    if (!state->cv)
        return true;
    // Notifying under the waiter's mutex closes the gap between its last
    // check and its wait. The killer may hold that mutex itself (try_lock
    // then fails for good); the waiter's periodic re-check covers that case.
    for (int attempt = 0; attempt < 64; attempt++) {
        // Must not block here. The waiter takes its own mutex first and the state mutex second,
        // the reverse of this order, so a plain lock could deadlock.
        if (state->waitMutex->try_lock()) {
            state->cv->notify_all();
            state->waitMutex->unlock();
            return true;
        }
        std::this_thread::yield();
    }
    state->cv->notify_all();
    return true;
}

bool ThisThreadKilled()
{
    return Current().state->killed.load();
}

status_t WaitInterruptible(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           const std::function<bool()>& ready, bigtime_t timeout)
{
    ThreadState& state = *Current().state;
    // The kill check comes before ready(), so a killed thread can't take even a free lock.
    if (state.killed.load())
        return B_INTERRUPTED;
    if (ready())
        return B_OK;
    if (timeout <= 0)
        return B_WOULD_BLOCK;

    using clock = std::chrono::steady_clock;
    const bool forever = timeout == B_INFINITE_TIMEOUT;
    const clock::time_point deadline =
        forever ? clock::time_point::max() : clock::now() + std::chrono::microseconds(timeout);

    {
        // Registration comes before the loop's first kill check; a kill arriving between the two
        // is caught by one side or the other.
        std::lock_guard<std::mutex> g(state.mutex);
        state.cv = &cv;
        state.waitMutex = lock.mutex();
    }
    status_t result = B_OK;
    for (;;) {
        if (state.killed.load()) {
            result = B_INTERRUPTED;
            break;
        }
        if (ready()) {
            result = B_OK;
            break;
        }
        clock::time_point now = clock::now();
        if (!forever && now >= deadline) {
            result = B_TIMED_OUT;
            break;
        }
        // Sleeps in slices of at most 200 ms. With a 500 ms timeout and no notification, the waits
        // end at about 200, 400 and 500 ms, and the last wake-up reports the timeout.
        clock::time_point until = now + kKillCheckInterval;
        if (!forever && deadline < until)
            until = deadline;
        cv.wait_until(lock, until);
    }
    {
        // The pointers are withdrawn while the caller's lock is still held, before the caller can
        // destroy either object.
        std::lock_guard<std::mutex> g(state.mutex);
        state.cv = nullptr;
        state.waitMutex = nullptr;
    }
    return result;
}

}  // namespace platform

BLocker::BLocker() : BLocker("some BLocker") {}

BLocker::BLocker(const char* name)
{
    // Names longer than 31 characters are cut; null becomes an empty name.
    strncpy(fName, name ? name : "", sizeof(fName) - 1);
    fName[sizeof(fName) - 1] = '\0';
}

// The style flag is ignored here and in the next constructor.
BLocker::BLocker(const char* name, bool) : BLocker(name) {}

BLocker::BLocker(bool) : BLocker() {}

BLocker::~BLocker() = default;

status_t BLocker::Acquire(bigtime_t timeout)
{
    const thread_id self = platform::CurrentThreadId();
    std::unique_lock<std::mutex> lock(fMutex);
    // Taking the lock again never waits, so the timeout plays no part.
    if (fOwner == self) {
        // A killed thread may still release what it holds, but takes nothing.
        if (platform::ThisThreadKilled())
            return B_INTERRUPTED;
        fCount++;
        return B_OK;
    }
    // The wait releases fMutex while it sleeps, so CountLockRequests can see this waiter. The
    // count drops again whatever the result.
    fWaiting++;
    status_t result = platform::WaitInterruptible(fFree, lock, [this] { return fOwner < 0; }, timeout);
    fWaiting--;
    if (result != B_OK)
        return result;
    fOwner = self;
    fCount = 1;
    return B_OK;
}

bool BLocker::Lock()
{
    return Acquire(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
    return Acquire(timeout);
}

void BLocker::Unlock()
{
    const thread_id self = platform::CurrentThreadId();
    std::lock_guard<std::mutex> lock(fMutex);
    if (fOwner != self || fCount <= 0)
        return;
    // Two Lock calls need two Unlock calls: the first takes the count from 2 to 1 and keeps the
    // owner.
    if (--fCount == 0) {
        fOwner = -1;
        // All waiters: one of them may be leaving because it was killed.
        fFree.notify_all();
    }
}

bool BLocker::IsLocked() const
{
    const thread_id self = platform::CurrentThreadId();
    std::lock_guard<std::mutex> lock(fMutex);
    return fOwner == self;
}

thread_id BLocker::LockingThread() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fOwner;
}

int32 BLocker::CountLocks() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fCount;
}

int32 BLocker::CountLockRequests() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    // The holder counts once however often it has locked: a holder with three levels and two
    // waiters gives 3.
    return fWaiting + (fOwner >= 0 ? 1 : 0);
}
