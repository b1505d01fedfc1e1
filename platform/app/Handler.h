// BHandler: an object that receives messages in a looper's thread.
#pragma once

#include <atomic>
#include <string>

#include "platform/support/SupportDefs.h"

class BLooper;
class BMessage;

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    // Default: hands the message to the next handler; without one the
    // message is dropped.
    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return fLooper.load(); }
    void SetName(const char* name);
    const char* Name() const { return fName.c_str(); }

    virtual void SetNextHandler(BHandler* handler);
    BHandler* NextHandler() const { return fNextHandler; }

    // Lock the looper this handler belongs to; false (B_BAD_VALUE) when it
    // has none, or when the handler left it while the caller waited.
    bool LockLooper();
    status_t LockLooperWithTimeout(bigtime_t timeout);
    void UnlockLooper();

private:
    friend class BLooper;
    friend class BMessenger;

    std::string fName;
    std::atomic<BLooper*> fLooper{nullptr};
    std::atomic<int64> fLooperId{-1};
    BHandler* fNextHandler = nullptr;
    int32 fToken;
};
