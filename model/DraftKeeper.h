// Keeps the draft of the person being edited on disk while it has unsaved
// changes: the editor tells it of every change, and a thread of its own
// writes the newest state a moment later (well within a second of the last
// keystroke), or removes the draft once nothing is unsaved. When the
// program is ended from outside, Flush writes what is pending at once, from
// whatever thread asks. Only the application makes one; without it (tests
// of the editor alone) nothing is written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "model/PersonDraft.h"

namespace rw {

class DraftKeeper {
public:
    DraftKeeper();
    ~DraftKeeper();
    DraftKeeper(const DraftKeeper&) = delete;
    DraftKeeper& operator=(const DraftKeeper&) = delete;

    // The application's keeper, or null.
    static DraftKeeper* Current();

    // The newest unsaved state of the person shown.
    void Note(const PersonDraft& draft);
    // Nothing is unsaved any more: the draft goes.
    void Forget();
    // Does now what is pending. Safe from any thread.
    void Flush();

    // The program is being ended from outside: the draft stays, and nobody
    // is asked anything.
    void SetEndingFromOutside() { fEnding = true; }
    bool EndingFromOutside() const { return fEnding; }

private:
    enum class Pending { kNothing, kWrite, kRemove };
    void Run();
    void DoPendingLocked();

    std::mutex fLock;
    std::condition_variable fWake;
    Pending fPending = Pending::kNothing;
    PersonDraft fDraft;
    bool fStop = false;
    std::atomic<bool> fEnding{false};
    std::thread fThread;
};

}  // namespace rw
