/*
 * Addresses a handler or a looper by stored numbers rather than pointers, so a messenger can
 * outlive its target. SetTo reads the looper id and handler token once; sending, locking and
 * target lookup then go through LooperRegistry with that id on each call. A messenger made from a
 * looper alone has no token and is marked as preferred instead.
 */
#include "platform/app/Messenger.h"

#include <memory>

#include "platform/app/Handler.h"
#include "platform/app/Looper.h"
#include "platform/app/LooperRegistry.h"
#include "platform/app/Message.h"

BMessenger::BMessenger() = default;

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result)
{
    status_t status = SetTo(handler, looper);
    if (result)
        *result = status;
}

status_t BMessenger::SetTo(const BHandler* handler, const BLooper* looper)
{
    // Resetting first means a failed SetTo leaves the messenger invalid, not pointing at its
    // previous target.
    fLooperId = -1;
    fToken = -1;
    fPreferred = false;
    if (handler) {
        const BLooper* owner = handler->Looper();
        if (!owner)
            return B_BAD_HANDLER;
        if (looper && looper != owner)
            return B_MISMATCHED_VALUES;
        fLooperId = handler->fLooperId.load();
        fToken = handler->fToken;
        return B_OK;
    }
    if (!looper)
        return B_BAD_VALUE;
    fLooperId = looper->fId;
    fPreferred = true;
    return B_OK;
}

bool BMessenger::IsValid() const
{
    return fLooperId >= 0 && platform::LooperRegistry::IsAlive(fLooperId);
}

BHandler* BMessenger::Target(BLooper** looper) const
{
    // Both stay null if the registry does not run the callback.
    BHandler* target = nullptr;
    BLooper* owner = nullptr;
    platform::LooperRegistry::WithLooper(fLooperId, fPreferred ? -1 : fToken, [&](BLooper* l, BHandler* h) {
        owner = l;
        target = h;
        return B_OK;
    });
    if (looper)
        *looper = owner;
    return target;
}

status_t BMessenger::LockTargetWithTimeout(bigtime_t timeout) const
{
    // The shared pointer keeps the lock object alive during the wait, even if the looper goes away
    // meanwhile.
    std::shared_ptr<BLocker> lock = platform::LooperRegistry::LockOf(fLooperId);
    if (!lock)
        return B_BAD_PORT_ID;
    status_t status = lock->LockWithTimeout(timeout);
    if (status != B_OK)
        return status;
    // It may have been deleted while we waited.
    if (!platform::LooperRegistry::IsAlive(fLooperId)) {
        // The lock is already held here, so it must be released before failing; only B_OK leaves
        // the caller holding it.
        lock->Unlock();
        return B_BAD_PORT_ID;
    }
    return B_OK;
}

bool BMessenger::LockTarget() const
{
    return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BMessenger::SendMessage(uint32 command, BHandler* replyTo) const
{
    BMessage message(command);
    return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler*, bigtime_t) const
{
    if (!message)
        return B_BAD_VALUE;
    if (fLooperId < 0)
        return B_BAD_PORT_ID;
    // The target is set on a copy, so the caller keeps its own message unchanged.
    auto copy = std::make_unique<BMessage>(*message);
    platform::MessagePrivate::SetTarget(*copy, fPreferred ? -1 : fToken, fPreferred);
    return platform::LooperRegistry::WithLooper(fLooperId, fPreferred ? -1 : fToken,
                                                [&](BLooper* looper, BHandler*) {
                                                    return looper->Enqueue(std::move(copy));
                                                });
}

bool BMessenger::operator==(const BMessenger& o) const
{
    return fLooperId == o.fLooperId && fToken == o.fToken && fPreferred == o.fPreferred;
}

bool BMessenger::operator<(const BMessenger& o) const
{
    // Compares looper id, then token, then the preferred flag: looper 3 with token 7 sorts before
    // looper 4 with token 1.
    if (fLooperId != o.fLooperId)
        return fLooperId < o.fLooperId;
    if (fToken != o.fToken)
        return fToken < o.fToken;
    return fPreferred < o.fPreferred;
}
