/*
 * Holds one owned message and one target, and sends the message when Invoke is called. The target
 * takes one of two forms: a ready BMessenger, or a bare handler that had no looper when it was
 * set, flagged by fHandlerOnly. Messenger, Target and IsTargetLocal branch on that flag, and
 * Invoke goes through Messenger, so a waiting handler is looked up afresh at each send.
 */
#include "platform/interface/Invoker.h"

#include "platform/app/Handler.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"

BInvoker::BInvoker() = default;

BInvoker::BInvoker(BMessage* message, const BHandler* handler, const BLooper* looper)
    : fMessage(message)
{
    // During construction this virtual call runs BInvoker's own SetTarget, even when a subclass
    // overrides it.
    SetTarget(handler, looper);
}

BInvoker::BInvoker(BMessage* message, BMessenger target) : fMessage(message), fMessenger(target)
{
}

BInvoker::~BInvoker()
{
    delete fMessage;
}

status_t BInvoker::SetMessage(BMessage* message)
{
    // Setting the same pointer again must stop here, or the delete below would free the message
    // about to be kept.
    if (message == fMessage)
        return B_OK;
    delete fMessage;
    fMessage = message;
    return B_OK;
}

BMessage* BInvoker::Message() const
{
    return fMessage;
}

uint32 BInvoker::Command() const
{
    return fMessage ? fMessage->what : 0;
}

status_t BInvoker::SetTarget(const BHandler* handler, const BLooper* looper)
{
    // The old target is dropped first, so two nulls clear it and return B_OK.
    fHandler = nullptr;
    fHandlerOnly = false;
    fMessenger = BMessenger();
    if (!handler && !looper)
        return B_OK;
    if (handler && !looper && !handler->Looper()) {
        // Resolved at each Invoke, once the handler has joined a looper.
        fHandler = handler;
        // The handler is kept as a bare pointer and dereferenced later, so it must outlive its use
        // as target.
        fHandlerOnly = true;
        return B_OK;
    }
    status_t result = B_OK;
    fMessenger = BMessenger(handler, looper, &result);
    return result;
}

status_t BInvoker::SetTarget(BMessenger messenger)
{
    fHandler = nullptr;
    fHandlerOnly = false;
    fMessenger = messenger;
    return B_OK;
}

bool BInvoker::IsTargetLocal() const
{
    return fHandlerOnly ? fHandler->Looper() != nullptr : fMessenger.IsTargetLocal();
}

BHandler* BInvoker::Target(BLooper** looper) const
{
    if (fHandlerOnly) {
        // The looper handed back may be null while the handler is not.
        if (looper)
            *looper = fHandler->Looper();
        return const_cast<BHandler*>(fHandler);
    }
    return fMessenger.Target(looper);
}

BMessenger BInvoker::Messenger() const
{
    if (fHandlerOnly)
        return fHandler->Looper() ? BMessenger(fHandler) : BMessenger();
    return fMessenger;
}

status_t BInvoker::Invoke(BMessage* message)
{
    // A message passed in wins over the stored one and is not kept here.
    BMessage* toSend = message ? message : fMessage;
    if (!toSend)
        return B_BAD_VALUE;
    BMessenger target = Messenger();
    if (!target.IsValid())
        return B_BAD_PORT_ID;
    return target.SendMessage(toSend);
}
