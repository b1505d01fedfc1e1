// Continuous sync while the window runs: when sync.conf names a vdir, the
// same pass as `roster sync` runs on a thread of its own whenever a person
// changes (the service's live query over every person attribute) or the vdir
// does (a watch on its folder), debounced by SyncSchedule. Conflicts and
// failures go to the application as one alert at a time, each text once.
// With `vdirsyncer = yes` it also runs `vdirsyncer sync` on a timer, one at a
// time, its failure shown once until it works again.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/SyncSchedule.h"
#include "model/SyncConfig.h"
#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"
#include "platform/storage/EntryRef.h"

class BQuery;

namespace rw {

class SyncService : public BLooper {
public:
    // Sent to the alert target: "text", what to show. Answer by calling
    // AlertClosed() once the alert is gone.
    static constexpr uint32 kProblem = rw_fourcc("SYPR");
    static constexpr bigtime_t kVdirsyncerPeriod = 120 * 1000000LL;

    // Reads sync.conf; a service when it names a vdir, else null (problems
    // of the file are then still shown, once, through `alerts`).
    static SyncService* StartIfConfigured(BMessenger alerts);

    SyncService(const SyncConfig& config, BMessenger alerts);

    // Starts the looper, the query, the watch and the worker.
    status_t Begin();
    // Stops everything and quits the looper (which deletes it).
    void End();

    void MessageReceived(BMessage* message) override;
    void AlertClosed();

    // For tests: passes run so far, and whether two ever overlapped.
    int32 Passes();
    bool Overlapped();
    void ChangedForTesting() { Changed(); }

private:
    static status_t WorkerEntry(void* self);
    static status_t VdirsyncerEntry(void* self);
    void Work();
    void RunPass();
    void RunVdirsyncer();
    void Changed();
    void Problem(const std::string& text);
    void FlushProblems();  // with fLock held

    SyncConfig fConfig;
    BMessenger fAlerts;
    BQuery* fQuery = nullptr;
    thread_id fWorker = -1;
    thread_id fVdirsyncer = -1;  // the runner thread
    thread_id fProgram = -1;     // vdirsyncer itself

    std::mutex fLock;
    std::condition_variable fWake;
    bool fQuit = false;
    SyncSchedule fSchedule;
    std::map<std::pair<dev_t, ino_t>, entry_ref> fPersons;
    bigtime_t fNextVdirsyncer = 0;
    bool fVdirsyncerBusy = false;
    bool fVdirsyncerFailed = false;
    std::set<std::string> fShown;
    std::vector<std::string> fWaiting;
    bool fAlertOpen = false;
    int32 fPasses = 0;
    int32 fInPass = 0;
    bool fOverlapped = false;
};

}  // namespace rw
