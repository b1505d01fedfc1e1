/*
 * Connects a message receiver to the looper whose thread serves it. Construction takes a token
 * from LooperRegistry, and destruction leaves the looper first, then gives the token back.
 * Unhandled messages travel along the next-handler chain, and locking goes through the looper's
 * id.
 */
#include "platform/app/Handler.h"

#include "platform/app/Looper.h"
#include "platform/app/LooperRegistry.h"
#include "platform/app/Message.h"

BHandler::BHandler(const char* name)
    : fName(name ? name : ""), fToken(platform::LooperRegistry::AddHandler(this))
{
}

BHandler::~BHandler()
{
    // Leaving the looper here keeps a deleted handler out of its list; the
    // looper must be locked (or not running), as for RemoveHandler.
    BLooper* looper = fLooper.load();
    if (looper && looper != static_cast<BHandler*>(this))
        looper->RemoveHandler(this);
    platform::LooperRegistry::RemoveHandler(fToken);
}

void BHandler::MessageReceived(BMessage* message)
{
    if (fNextHandler && fNextHandler != this)
        fNextHandler->MessageReceived(message);
}

void BHandler::SetName(const char* name)
{
    fName = name ? name : "";
}

void BHandler::SetNextHandler(BHandler* handler)
{
    fNextHandler = handler;
}

status_t BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
    int64 id = fLooperId.load();
    std::shared_ptr<BLocker> lock = platform::LooperRegistry::LockOf(id);
    if (!lock)
        return B_BAD_VALUE;
    status_t status = lock->LockWithTimeout(timeout);
    if (status != B_OK)
        return status;
    // While this thread waited, the handler may have moved to another looper or its looper may
    // have gone. The lock obtained would then guard the wrong thing, so it is released and the
    // caller gets B_BAD_VALUE.
    if (fLooperId.load() != id || !platform::LooperRegistry::IsAlive(id)) {
        lock->Unlock();
        return B_BAD_VALUE;
    }
    return B_OK;
}

bool BHandler::LockLooper()
{
    return LockLooperWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

void BHandler::UnlockLooper()
{
    if (BLooper* looper = fLooper.load())
        looper->Unlock();
}
