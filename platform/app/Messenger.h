// BMessenger: names a handler in a looper, so that messages can be sent to
// it from any thread. It holds the looper's unique id, never a pointer, so a
// messenger whose looper is gone is simply invalid.
#pragma once

#include "platform/support/SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;

class BMessenger {
public:
    // Invalid.
    BMessenger();
    // The handler in its looper; with a null handler, the looper's preferred
    // handler. `result`: B_OK, B_BAD_HANDLER (handler in no looper),
    // B_MISMATCHED_VALUES (handler not in `looper`), B_BAD_VALUE (both null).
    BMessenger(const BHandler* handler, const BLooper* looper = nullptr, status_t* result = nullptr);
    BMessenger(const BMessenger& other) = default;
    BMessenger& operator=(const BMessenger& other) = default;
    ~BMessenger() = default;

    status_t SetTo(const BHandler* handler, const BLooper* looper = nullptr);

    // True while the target looper exists.
    bool IsValid() const;
    bool IsTargetLocal() const { return IsValid(); }
    // The target handler (null for "the preferred handler") and its looper.
    // Only meaningful while the target is locked or known to live.
    BHandler* Target(BLooper** looper) const;
    // Locks the target looper; false when it is gone.
    bool LockTarget() const;
    status_t LockTargetWithTimeout(bigtime_t timeout) const;

    // Queues a copy of the message for the target. B_BAD_PORT_ID when the
    // looper is gone or quitting, B_BAD_HANDLER when the handler left it.
    // Replies are not supported: replyTo is ignored.
    status_t SendMessage(uint32 command, BHandler* replyTo = nullptr) const;
    status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;

    bool operator==(const BMessenger& other) const;
    bool operator!=(const BMessenger& other) const { return !(*this == other); }
    bool operator<(const BMessenger& other) const;

private:
    friend class BMessage;

    int64 fLooperId = -1;
    int32 fToken = -1;       // handler token; -1 with fPreferred
    bool fPreferred = false;
};
