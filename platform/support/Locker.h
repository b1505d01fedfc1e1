// BLocker: a recursive lock owned by one thread at a time.
//
// Waiting for a BLocker gives up when the waiting thread is killed
// (kill_thread): Lock() then returns false and LockWithTimeout() returns
// B_INTERRUPTED. The per-thread interruption state behind that lives here, at
// the bottom of the kits, so that every blocking wait of every kit can honour
// a kill; the kernel kit marks threads killed through InterruptThread().
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/support/SupportDefs.h"

class BLocker {
public:
    BLocker();
    explicit BLocker(const char* name);
    BLocker(const char* name, bool benaphoreStyle);
    explicit BLocker(bool benaphoreStyle);
    ~BLocker();
    BLocker(const BLocker&) = delete;
    BLocker& operator=(const BLocker&) = delete;

    status_t InitCheck() const { return B_OK; }
    const char* Name() const { return fName; }

    // Takes the lock (again, when the caller already holds it). False when
    // the calling thread was killed while it waited.
    bool Lock();
    // B_OK, B_TIMED_OUT, B_WOULD_BLOCK (timeout <= 0 and the lock is taken)
    // or B_INTERRUPTED (the calling thread was killed).
    status_t LockWithTimeout(bigtime_t timeout);
    // Releases one level. Unlocking a lock the caller does not hold is ignored.
    void Unlock();

    // True when the calling thread holds the lock.
    bool IsLocked() const;
    // The holder, or -1.
    thread_id LockingThread() const;
    // How many times the holder has taken it (0 when free).
    int32 CountLocks() const;
    // Threads holding or waiting for the lock.
    int32 CountLockRequests() const;

private:
    status_t Acquire(bigtime_t timeout);

    char fName[32];
    mutable std::mutex fMutex;
    std::condition_variable fFree;
    thread_id fOwner = -1;
    int32 fCount = 0;
    int32 fWaiting = 0;
};

namespace platform {

// The id of the calling thread. Every thread gets one the first time it asks;
// threads made by spawn_thread carry the id spawn_thread returned.
thread_id CurrentThreadId();
// A fresh id from the one sequence that all thread and program ids share.
thread_id NewThreadId();
// For the kernel kit: prepares the interruption state of a thread that is
// about to start, so that a kill arriving before it runs is not lost.
void PrepareThread(thread_id id);
// For the kernel kit, on the new thread: take the id and the state that
// PrepareThread made. The state is released when the thread ends.
void BindCurrentThread(thread_id id);
// Marks thread `id` killed and wakes the wait it is blocked in, if any; all
// its later interruptible waits return B_INTERRUPTED at once. False when no
// running thread has that id.
bool InterruptThread(thread_id id);

// True when the calling thread has been killed.
bool ThisThreadKilled();

// Waits on `cv` (with `lock` held, as std::condition_variable::wait does)
// until `ready()` is true, the timeout (µs, B_INFINITE_TIMEOUT for none)
// passes, or the calling thread is killed. Returns B_OK when ready,
// B_INTERRUPTED when killed (checked first: a killed thread never gets a
// B_OK), B_WOULD_BLOCK when timeout <= 0 and not ready, B_TIMED_OUT.
// The lock is held again on return and `ready()` is always called with it.
//
// A kill wakes the wait by notifying `cv` while holding the mutex of `lock`
// when it can take it; the waiter also re-checks for a kill a few times a
// second, so a kill is never lost even when the killer itself holds that
// mutex.
status_t WaitInterruptible(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           const std::function<bool()>& ready, bigtime_t timeout = B_INFINITE_TIMEOUT);

}  // namespace platform
