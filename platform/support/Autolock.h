// BAutolock: holds a BLocker (or anything with Lock()/Unlock()) for a scope.
#pragma once

#include "platform/support/Locker.h"

class BAutolock {
public:
    explicit BAutolock(BLocker* locker) : fLocker(locker), fLocked(locker && locker->Lock()) {}
    explicit BAutolock(BLocker& locker) : BAutolock(&locker) {}
    // For a looper (or any class with bool Lock() and void Unlock()).
    template <typename T>
    explicit BAutolock(T* lockable)
        : fLocker(nullptr), fLocked(lockable && lockable->Lock())
    {
        if (fLocked) {
            fOther = lockable;
            fUnlock = [](void* p) { static_cast<T*>(p)->Unlock(); };
        }
    }
    ~BAutolock() { Unlock(); }
    BAutolock(const BAutolock&) = delete;
    BAutolock& operator=(const BAutolock&) = delete;

    bool IsLocked() const { return fLocked; }
    void Unlock()
    {
        if (!fLocked)
            return;
        fLocked = false;
        if (fLocker)
            fLocker->Unlock();
        else if (fUnlock)
            fUnlock(fOther);
    }

private:
    BLocker* fLocker;
    bool fLocked;
    void* fOther = nullptr;
    void (*fUnlock)(void*) = nullptr;
};
