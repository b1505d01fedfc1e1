// BLooper: one thread, one message queue, one recursive lock.
//
// The looper's thread holds the lock while it dispatches a message and
// releases it between messages, so other threads can take it with Lock() to
// work with the looper's objects safely.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/app/Handler.h"
#include "platform/kernel/OS.h"
#include "platform/support/Locker.h"

class BMessage;

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY, int32 portCapacity = 200);
    // Only Quit() deletes a running looper.
    ~BLooper() override;

    // Queue a copy of the message (any thread). With no target the message
    // goes to the preferred handler, or to the looper itself when there is
    // none (B_QUIT_REQUESTED always goes to the looper). B_BAD_PORT_ID after
    // Quit(), B_MISMATCHED_VALUES for a target in another looper.
    status_t PostMessage(uint32 command, BHandler* target = nullptr);
    status_t PostMessage(BMessage* message, BHandler* target = nullptr);

    // Calls handler->MessageReceived(message); B_QUIT_REQUESTED for the
    // looper calls QuitRequested() and quits when it says yes.
    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    void MessageReceived(BMessage* message) override;

    // The message being dispatched (only inside a dispatch).
    BMessage* CurrentMessage() const { return fCurrentMessage; }
    // Takes the current message from the looper; the caller deletes it.
    BMessage* DetachCurrentMessage();

    // Call with the looper locked. AddHandler makes the looper the handler's
    // next handler when it has none.
    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const;
    BHandler* HandlerAt(int32 index) const;
    int32 IndexOf(BHandler* handler) const;
    BHandler* PreferredHandler() const { return fPreferredHandler; }
    void SetPreferredHandler(BHandler* handler);

    // Starts the looper's thread; its id, or an error.
    virtual thread_id Run();
    // From the looper's thread: ends the loop after the current message and
    // deletes the looper. From another thread (holding the lock): stops the
    // thread, waits for it and deletes the looper. Queued messages are
    // deleted, never delivered.
    virtual void Quit();
    virtual bool QuitRequested();

    bool Lock();
    void Unlock();
    status_t LockWithTimeout(bigtime_t timeout);
    bool IsLocked() const;
    thread_id LockingThread() const;
    int32 CountLocks() const;
    int32 CountLockRequests() const;
    thread_id Thread() const { return fThread.load(); }
    int32 CountMessages() const;

protected:
    // Platform hooks for subclasses (the window redraws here).
    //
    // Called in the looper's thread, with the lock held, whenever the queue
    // has run empty: after a batch of messages, after WakeUp(), and when
    // IdleTimeout() passes without a message.
    virtual void QueueDrained();
    // How long the loop waits for a message before calling QueueDrained()
    // anyway (B_INFINITE_TIMEOUT: never). Read by the looper's thread each
    // time it starts to wait.
    virtual bigtime_t IdleTimeout() const;
    // From any thread: makes the looper's thread call QueueDrained() soon,
    // even when no message comes.
    void WakeUp();
    // Runs the loop in the calling thread until Quit() (for the application,
    // which runs on the main thread). Quit() then does not delete the looper.
    void RunInCallingThread();
    bool IsQuitting() const { return fQuitting.load(); }
    // Before Run(): the application's Run() waits, as it returns, until
    // this looper's thread has ended (windows).
    void SetAwaitedAtExit() { fAwaitedAtExit = true; }

private:
    friend class BMessenger;
    friend class BHandler;
    friend class BApplication;

    static int32 LoopEntry(void* looper);
    void Loop();
    void DeleteWhenNobodyHoldsIt();
    BHandler* ResolveTarget(BMessage* message);
    // Queues an owned message; called under the registry for messengers.
    status_t Enqueue(std::unique_ptr<BMessage> message);

    std::shared_ptr<BLocker> fLock;
    int64 fId;
    int32 fPriority;

    mutable std::mutex fQueueMutex;
    std::condition_variable fQueueChanged;
    std::deque<std::unique_ptr<BMessage>> fQueue;
    bool fWakeRequested = false;
    bool fQuitClaimed = false;
    bool fRunning = false;
    bool fRunsInCallingThread = false;
    bool fDeleteWhenDone = false;
    bool fAwaitedAtExit = false;
    std::atomic<bool> fQuitting{false};
    std::atomic<thread_id> fThread{-1};
    thread_id fLoopThread = -1;

    std::vector<BHandler*> fHandlers;
    BHandler* fPreferredHandler = nullptr;
    BMessage* fCurrentMessage = nullptr;
};
