/*
 * Hands draft changes from the editor to a background thread that writes or removes the draft on
 * disk. Note and Forget only record the latest wish under fLock and wake the thread, so a newer
 * one replaces an older one not yet carried out. Run and Flush both act through DoPendingLocked,
 * which needs the lock held and clears the wish afterwards.
 */
#include "model/DraftKeeper.h"

#include <chrono>

namespace rw {

namespace {

std::atomic<DraftKeeper*> gCurrent{nullptr};

// Keystrokes that come close together make one write.
constexpr auto kGather = std::chrono::milliseconds(200);

}  // namespace

DraftKeeper::DraftKeeper()
{
    fThread = std::thread([this] { Run(); });
    gCurrent = this;
}

DraftKeeper::~DraftKeeper()
{
    DraftKeeper* self = this;
    // Clears the pointer only if it still names this keeper, so a later one is not unregistered.
    gCurrent.compare_exchange_strong(self, nullptr);
    {
        std::lock_guard<std::mutex> hold(fLock);
        fStop = true;
    }
    fWake.notify_all();
    fThread.join();
    // Run returns on fStop without doing what is pending, so the last change is handled here,
    // after the join.
    Flush();
}

DraftKeeper* DraftKeeper::Current()
{
    return gCurrent;
}

void DraftKeeper::Note(const PersonDraft& draft)
{
    {
        std::lock_guard<std::mutex> hold(fLock);
        fDraft = draft;
        fPending = Pending::kWrite;
    }
    fWake.notify_all();
}

void DraftKeeper::Forget()
{
    {
        std::lock_guard<std::mutex> hold(fLock);
        fPending = Pending::kRemove;
    }
    fWake.notify_all();
}

void DraftKeeper::Flush()
{
    std::lock_guard<std::mutex> hold(fLock);
    DoPendingLocked();
}

void DraftKeeper::DoPendingLocked()
{
    switch (fPending) {
        case Pending::kWrite:
            WriteDraft(fDraft);
            break;
        case Pending::kRemove:
            RemoveDraft();
            break;
        case Pending::kNothing:
            break;
    }
    fPending = Pending::kNothing;
}

void DraftKeeper::Run()
{
    std::unique_lock<std::mutex> hold(fLock);
    for (;;) {
        fWake.wait(hold, [this] { return fStop || fPending != Pending::kNothing; });
        if (fStop)
            return;
        // The wait releases the lock, so further notes can replace the draft meanwhile. Its
        // condition looks only at fStop, so they neither shorten nor restart the 200 ms.
        fWake.wait_for(hold, kGather, [this] { return fStop; });
        if (fStop)
            return;
        DoPendingLocked();
    }
}

}  // namespace rw
