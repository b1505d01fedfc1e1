// BInvoker: something that sends a message to a target when it is invoked.
#pragma once

#include "platform/app/Messenger.h"
#include "platform/support/SupportDefs.h"

class BHandler;
class BLooper;
class BMessage;

class BInvoker {
public:
    BInvoker();
    BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper = nullptr);
    BInvoker(BMessage* message, BMessenger target);
    virtual ~BInvoker();

    // Takes ownership of `message`.
    virtual status_t SetMessage(BMessage* message);
    BMessage* Message() const;
    uint32 Command() const;

    // A handler without a looper means the handler's own looper, once it has
    // one (so a view may target itself or a sibling before it is attached).
    virtual status_t SetTarget(const BHandler* handler, const BLooper* looper = nullptr);
    virtual status_t SetTarget(BMessenger messenger);
    bool IsTargetLocal() const;
    BHandler* Target(BLooper** looper = nullptr) const;
    BMessenger Messenger() const;

    // Sends `message`, or the invoker's own message when null. Returns B_BAD_VALUE
    // when there is nothing to send.
    virtual status_t Invoke(BMessage* message = nullptr);

private:
    BMessage* fMessage = nullptr;
    BMessenger fMessenger;
    const BHandler* fHandler = nullptr;  // target without a looper yet
    bool fHandlerOnly = false;
};
