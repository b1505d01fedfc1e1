/*
 * Runs a message loop: senders append copies to a queue, and one thread takes them out in order,
 * finds each target by its token and dispatches with the looper locked. fQueueMutex guards the
 * queue and the run and quit flags, while fLock covers dispatch and is shared with LooperRegistry
 * so that it can outlive the looper. Run() gives the loop its own thread; RunInCallingThread()
 * borrows the caller's. Quit() ends either kind, and except for a borrowed thread it leads to
 * "delete this", so such a looper must come from new.
 */
#include "platform/app/Looper.h"

#include <algorithm>

#include "platform/app/AppDefs.h"
#include "platform/app/LooperRegistry.h"
#include "platform/app/Message.h"

BLooper::BLooper(const char* name, int32 priority, int32)
    : BHandler(name), fLock(std::make_shared<BLocker>(name ? name : "looper")), fPriority(priority)
{
    fId = platform::LooperRegistry::AddLooper(this, fLock);
    fLooper = this;
    fLooperId = fId;
    platform::LooperRegistry::SetHandlerLooper(fToken, fId);
    fHandlers.push_back(this);
}

BLooper::~BLooper()
{
    platform::LooperRegistry::RemoveLooper(fId);
    // Handlers still attached are not deleted, only detached, so none of them keeps a pointer or
    // an id leading to this looper. The looper skips itself because it is the first entry in its
    // own list.
    for (BHandler* h : fHandlers) {
        if (h == this)
            continue;
        h->fLooper = nullptr;
        h->fLooperId = -1;
        platform::LooperRegistry::SetHandlerLooper(h->fToken, -1);
    }
    fHandlers.clear();
    delete fCurrentMessage;
    fCurrentMessage = nullptr;
    fLooper = nullptr;
    std::lock_guard<std::mutex> g(fQueueMutex);
    fQueue.clear();
}

status_t BLooper::Enqueue(std::unique_ptr<BMessage> message)
{
    std::lock_guard<std::mutex> g(fQueueMutex);
    // Tested under the mutex that Quit() holds when it sets the flag, so nothing joins the queue
    // after quitting starts. The refused message is freed with its unique_ptr.
    if (fQuitting.load())
        return B_BAD_PORT_ID;
    fQueue.push_back(std::move(message));
    fQueueChanged.notify_one();
    return B_OK;
}

status_t BLooper::PostMessage(uint32 command, BHandler* target)
{
    BMessage message(command);
    return PostMessage(&message, target);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* target)
{
    if (!message)
        return B_BAD_VALUE;
    if (target && target->Looper() != this)
        return B_MISMATCHED_VALUES;
    // The caller keeps its own message. The copy carries the target's token rather than a pointer,
    // so a handler removed before dispatch is simply not found and the message is dropped.
    auto copy = std::make_unique<BMessage>(*message);
    platform::MessagePrivate::SetTarget(*copy, target ? target->fToken : -1, target == nullptr);
    return Enqueue(std::move(copy));
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler)
{
    // Only a quit request aimed at the looper itself is treated as one; sent to another handler,
    // it arrives in that handler's MessageReceived.
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message)
{
    BHandler::MessageReceived(message);
}

BMessage* BLooper::DetachCurrentMessage()
{
    // The caller now owns the message. Clearing the field turns the delete in Loop() into a delete
    // of null, which does nothing.
    BMessage* m = fCurrentMessage;
    fCurrentMessage = nullptr;
    return m;
}

void BLooper::AddHandler(BHandler* handler)
{
    if (!handler || handler->Looper() == this)
        return;
    // Leaving the old looper also clears a next handler that pointed to it, so the test below can
    // link the handler to this looper. A chain set to some other handler is kept.
    if (BLooper* old = handler->Looper())
        old->RemoveHandler(handler);
    handler->fLooper = this;
    handler->fLooperId = fId;
    platform::LooperRegistry::SetHandlerLooper(handler->fToken, fId);
    if (!handler->NextHandler())
        handler->SetNextHandler(this);
    fHandlers.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler)
{
    if (!handler || handler == this)
        return false;
    auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
    if (it == fHandlers.end())
        return false;
    fHandlers.erase(it);
    handler->fLooper = nullptr;
    handler->fLooperId = -1;
    platform::LooperRegistry::SetHandlerLooper(handler->fToken, -1);
    if (handler->NextHandler() == this)
        handler->SetNextHandler(nullptr);
    if (fPreferredHandler == handler)
        fPreferredHandler = nullptr;
    return true;
}

int32 BLooper::CountHandlers() const
{
    return int32(fHandlers.size());
}

BHandler* BLooper::HandlerAt(int32 index) const
{
    if (index < 0 || size_t(index) >= fHandlers.size())
        return nullptr;
    return fHandlers[size_t(index)];
}

int32 BLooper::IndexOf(BHandler* handler) const
{
    auto it = std::find(fHandlers.begin(), fHandlers.end(), handler);
    return it == fHandlers.end() ? -1 : int32(it - fHandlers.begin());
}

void BLooper::SetPreferredHandler(BHandler* handler)
{
    // A handler that belongs to another looper clears the preference instead of setting it.
    fPreferredHandler = handler && handler->Looper() == this ? handler : nullptr;
}

thread_id BLooper::Run()
{
    {
        std::lock_guard<std::mutex> g(fQueueMutex);
        if (fRunning || fQuitting.load())
            return B_BAD_VALUE;
    }
    thread_id id = spawn_thread(LoopEntry, Name(), fPriority, this);
    if (id < 0)
        return id;
    {
        std::lock_guard<std::mutex> g(fQueueMutex);
        // Set before resume_thread(), so the new thread and any Quit() already see a running loop
        // and its thread id.
        fRunning = true;
        fLoopThread = id;
    }
    fThread = id;
    // Announced before the thread can run; otherwise a short-lived loop could report its end
    // before its start. If resuming fails, Loop() never reports, so the end is reported here.
    if (fAwaitedAtExit)
        platform::LooperRegistry::AwaitedThreadStarted(id);
    status_t status = resume_thread(id);
    if (status != B_OK && fAwaitedAtExit)
        platform::LooperRegistry::AwaitedThreadEnded(id);
    return status == B_OK ? id : status;
}

void BLooper::RunInCallingThread()
{
    {
        std::lock_guard<std::mutex> g(fQueueMutex);
        if (fRunning || fQuitting.load())
            return;
        fRunning = true;
        fRunsInCallingThread = true;
        fLoopThread = find_thread(nullptr);
    }
    fThread = find_thread(nullptr);
    Loop();
}

int32 BLooper::LoopEntry(void* looper)
{
    static_cast<BLooper*>(looper)->Loop();
    return B_OK;
}

BHandler* BLooper::ResolveTarget(BMessage* message)
{
    if (platform::MessagePrivate::UsesPreferredTarget(*message)) {
        // A quit request without an explicit target goes to the looper even when a preferred
        // handler is set, since only there does DispatchMessage() act on it.
        if (message->what == B_QUIT_REQUESTED || !fPreferredHandler)
            return this;
        return fPreferredHandler;
    }
    int32 token = platform::MessagePrivate::Target(*message);
    for (BHandler* h : fHandlers) {
        if (h->fToken == token)
            return h;
    }
    return nullptr;
}

void BLooper::Loop()
{
    for (;;) {
        std::unique_ptr<BMessage> message;
        {
            std::unique_lock<std::mutex> lock(fQueueMutex);
            // The wait may end without a message, after WakeUp() or a timeout. The pass then skips
            // dispatch and goes on to QueueDrained() if the queue is still empty.
            status_t status = platform::WaitInterruptible(
                fQueueChanged, lock, [this] { return fQuitting.load() || !fQueue.empty() || fWakeRequested; },
                IdleTimeout());
            if (status == B_INTERRUPTED || fQuitting.load())
                break;
            if (!fQueue.empty()) {
                message = std::move(fQueue.front());
                fQueue.pop_front();
            }
        }
        if (!Lock())
            break;  // killed
        // Quit() may have come while this thread waited for the lock. A message already taken from
        // the queue is then freed undelivered.
        if (fQuitting.load()) {
            Unlock();
            break;
        }
        if (message) {
            if (BHandler* target = ResolveTarget(message.get())) {
                fCurrentMessage = message.release();
                DispatchMessage(fCurrentMessage, target);
                delete fCurrentMessage;
                fCurrentMessage = nullptr;
            }
        }
        bool drained;
        {
            std::lock_guard<std::mutex> g(fQueueMutex);
            drained = fQueue.empty();
            // Cleared only once the queue is empty, so a wake-up requested behind pending messages
            // lasts until they are served. One requested during QueueDrained() sets the flag again
            // and brings another pass.
            if (drained)
                fWakeRequested = false;
        }
        if (drained && !fQuitting.load())
            QueueDrained();
        Unlock();
    }

    bool deleteSelf;
    // Copied to locals because the looper may be deleted before they are used.
    const bool awaited = fAwaitedAtExit && !fRunsInCallingThread;
    const thread_id self = fThread.load();
    {
        std::lock_guard<std::mutex> g(fQueueMutex);
        fRunning = false;
        deleteSelf = fDeleteWhenDone;
        fQueue.clear();
    }
    if (deleteSelf)
        DeleteWhenNobodyHoldsIt();
    // Nothing of ours is touched from here on.
    if (awaited)
        platform::LooperRegistry::AwaitedThreadEnded(self);
}

void BLooper::DeleteWhenNobodyHoldsIt()
{
    // From now on a thread that waits for our lock (through a handler's
    // LockLooper) finds us gone once it gets it, instead of working on
    // objects that the destructors below are taking apart; whoever holds the
    // lock now finishes first.
    platform::LooperRegistry::RemoveLooper(fId);
    // This reference keeps the lock alive past "delete this", so it can still be unlocked and
    // waiting threads can wake up on it.
    std::shared_ptr<BLocker> lock = fLock;
    bool locked = lock->Lock();
    delete this;
    if (locked)
        lock->Unlock();
}

// The first caller to set fQuitClaimed carries out the quit. On the loop's own thread it only sets
// flags, and Loop() deletes the looper after the current message. From another thread it waits for
// the loop to end and deletes the looper itself. A looper that is not running is deleted at once.
void BLooper::Quit()
{
    const thread_id self = find_thread(nullptr);
    bool running;
    thread_id loopThread;
    bool claimedBefore = false;
    thread_id loopThreadNow;
    {
        std::lock_guard<std::mutex> g(fQueueMutex);
        loopThreadNow = fLoopThread;
        claimedBefore = fQuitClaimed;
        if (!claimedBefore)
            fQuitClaimed = true;
    }
    if (claimedBefore) {
        // Someone else is already quitting it. A caller from another thread
        // came in holding the lock and will not unlock (the looper may be
        // gone when Quit returns): let go of its hold here, or the lock
        // stays taken and the quit in progress waits for it forever.
        // Our own reference keeps the lock alive should the looper be
        // deleted the moment we let go.
        std::shared_ptr<BLocker> lock = fLock;
        if (loopThreadNow != self && lock->LockingThread() == self) {
            int32 held = lock->CountLocks();
            for (int32 i = 0; i < held; i++)
                lock->Unlock();
        }
        return;
    }
    {
        std::lock_guard<std::mutex> g(fQueueMutex);
        fQuitting = true;
        fQueueChanged.notify_all();
        running = fRunning;
        loopThread = fLoopThread;
        if (running && loopThread == self && !fRunsInCallingThread)
            fDeleteWhenDone = true;
    }
    if (running && loopThread == self) {
        // The loop ends after the current message (and deletes us, unless
        // it runs in a thread that someone else owns).
        return;
    }
    if (fRunsInCallingThread)
        return;  // that thread's Run() returns and its owner deletes us
    if (running) {
        // Handlers can no longer lock a looper that is quitting.
        platform::LooperRegistry::RemoveLooper(fId);
        // Let the loop finish the message it may be waiting to dispatch.
        int32 held = fLock->LockingThread() == self ? fLock->CountLocks() : 0;
        // Every nested hold must go: a caller that locked twice has held == 2 and unlocks twice.
        // With one hold left, the loop would block in Lock() while this thread waits for it to
        // end.
        for (int32 i = 0; i < held; i++)
            fLock->Unlock();
        wait_for_thread(loopThread, nullptr);
    }
    DeleteWhenNobodyHoldsIt();
}

bool BLooper::QuitRequested()
{
    // True lets DispatchMessage() go on to Quit(); false would leave the looper running.
    return true;
}

bool BLooper::Lock()
{
    return fLock->Lock();
}

void BLooper::Unlock()
{
    fLock->Unlock();
}

status_t BLooper::LockWithTimeout(bigtime_t timeout)
{
    return fLock->LockWithTimeout(timeout);
}

bool BLooper::IsLocked() const
{
    return fLock->IsLocked();
}

thread_id BLooper::LockingThread() const
{
    return fLock->LockingThread();
}

int32 BLooper::CountLocks() const
{
    return fLock->CountLocks();
}

int32 BLooper::CountLockRequests() const
{
    return fLock->CountLockRequests();
}

int32 BLooper::CountMessages() const
{
    std::lock_guard<std::mutex> g(fQueueMutex);
    // A message being dispatched is not counted, as Loop() has already taken it out.
    return int32(fQueue.size());
}

// Called with the looper locked, after a pass that leaves the queue empty and no quit pending.
void BLooper::QueueDrained() {}

bigtime_t BLooper::IdleTimeout() const
{
    return B_INFINITE_TIMEOUT;
}

void BLooper::WakeUp()
{
    std::lock_guard<std::mutex> g(fQueueMutex);
    // A flag rather than a message, so several calls before the loop's next pass merge into one.
    fWakeRequested = true;
    fQueueChanged.notify_one();
}
