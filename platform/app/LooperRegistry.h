// The live loopers and handlers of the process, by unique id, so that a
// BMessenger never holds a pointer that may dangle.
#pragma once

#include <functional>
#include <memory>

#include "platform/support/Locker.h"
#include "platform/support/SupportDefs.h"

class BHandler;
class BLooper;

namespace platform {

class LooperRegistry {
public:
    // A new id for a looper; the lock is shared so that a thread waiting to
    // lock a looper that is being deleted wakes up safely and fails.
    static int64 AddLooper(BLooper* looper, std::shared_ptr<BLocker> lock);
    static void RemoveLooper(int64 id);
    static bool IsAlive(int64 id);
    static std::shared_ptr<BLocker> LockOf(int64 id);
    // Calls fn with the looper, and the handler of `token` in it (null for
    // token -1), while neither can go away. B_BAD_PORT_ID when the looper is
    // gone, B_BAD_HANDLER when the handler is not in it; else fn's result.
    // fn must not block or call back into the registry.
    static status_t WithLooper(int64 id, int32 token, const std::function<status_t(BLooper*, BHandler*)>& fn);

    // Handler tokens: a token names a handler and the looper it is in.
    static int32 AddHandler(BHandler* handler);
    static void RemoveHandler(int32 token);
    static void SetHandlerLooper(int32 token, int64 looperId);

    // Loop threads that the application waits for before its Run() returns
    // (windows): a window still taking itself apart while the process exits
    // would work on objects that exit() has destroyed.
    static void AwaitedThreadStarted(thread_id thread);
    static void AwaitedThreadEnded(thread_id thread);
    // True when every awaited thread has ended, false after `timeout`.
    static bool WaitForAwaitedThreads(bigtime_t timeout);
};

}  // namespace platform
