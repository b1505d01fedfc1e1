// The sync service: a looper for the live query's and the folder watch's
// messages, a worker thread that waits for the schedule and runs the passes
// (so never two at once), and a runner thread for vdirsyncer.
#include "app/SyncService.h"

#include <algorithm>
#include <chrono>

#include "model/PersonSchema.h"
#include "model/VdirSync.h"
#include "platform/app/Message.h"
#include "platform/kernel/OS.h"
#include "platform/storage/FindDirectory.h"
#include "platform/storage/Node.h"
#include "platform/storage/NodeRef.h"
#include "platform/storage/Path.h"
#include "platform/volume/NodeMonitor.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"

namespace rw {

namespace {

// At most this many texts in one alert; the rest are counted.
constexpr size_t kTextsPerAlert = 8;

}  // namespace

// Returns null when no vdir is configured or the worker cannot be started, so the caller must
// check. Without a vdir there is no service to queue problems, and the first one is sent straight
// to `alerts`.
SyncService* SyncService::StartIfConfigured(BMessenger alerts)
{
    SyncConfig config;
    config.Load();
    if (config.vdir.empty()) {
        for (const std::string& p : config.problems) {
            BMessage message(kProblem);
            message.AddString("text", p.c_str());
            alerts.SendMessage(&message);
            break;  // one alert; the first bad line says where to look
        }
        return nullptr;
    }
    // The same vdir as `roster sync --vdir` names, whatever links lead to it.
    BPath resolved(config.vdir.c_str(), nullptr, true);
    // A path that cannot be resolved is kept as it was configured.
    if (resolved.InitCheck() == B_OK)
        config.vdir = resolved.Path();
    SyncService* service = new SyncService(config, alerts);
    if (service->Begin() != B_OK) {
        service->End();
        return nullptr;
    }
    return service;
}

SyncService::SyncService(const SyncConfig& config, BMessenger alerts)
    : BLooper("Sync Service"), fConfig(config), fAlerts(alerts)
{
}

status_t SyncService::Begin()
{
    // The looper must run first, because the folder watch set up below sends its messages to it.
    Run();
    for (const std::string& p : fConfig.problems)
        Problem(p);
    if (watch_directory(fConfig.vdir.c_str(), BMessenger(this)) != B_OK)
        Problem("Sync: the vdir " + fConfig.vdir + " cannot be watched; changes to its cards are synced at the next change of a person.");
    // The first vdirsyncer run is due two seconds after the start. This is set before the worker
    // exists, so it needs no lock.
    fNextVdirsyncer = system_time() + 2000000;
    fWorker = spawn_thread(WorkerEntry, "Sync Worker", B_LOW_PRIORITY, this);
    if (fWorker < 0)
        return B_ERROR;
    resume_thread(fWorker);
    return B_OK;
}

// Also cleans up after a Begin that failed, hence the checks for negative thread ids. The object
// deletes itself in Quit, so the pointer must not be used afterwards.
void SyncService::End()
{
    stop_watching(BMessenger(this));
    {
        std::lock_guard<std::mutex> lock(fLock);
        // Set under the lock, so the worker cannot miss it between testing fQuit and starting to
        // wait.
        fQuit = true;
        if (fProgram >= 0)
            kill_thread(fProgram);  // vdirsyncer gets SIGTERM
    }
    fWake.notify_all();
    status_t ignored;
    // The worker goes first, because it is the one that starts vdirsyncer threads and sets fQuery.
    // Once it has ended, both can be used here without the lock.
    if (fWorker >= 0)
        wait_for_thread(fWorker, &ignored);
    if (fVdirsyncer >= 0)
        wait_for_thread(fVdirsyncer, &ignored);
    delete fQuery;
    fQuery = nullptr;
    if (Lock())
        Quit();
}

status_t SyncService::WorkerEntry(void* self)
{
    static_cast<SyncService*>(self)->Work();
    return B_OK;
}

// The worker thread's whole life: it collects the persons once, then loops over passes, vdirsyncer
// runs and waiting until fQuit is set. The loop holds fLock except while it runs a pass, joins a
// thread or waits.
void SyncService::Work()
{
    // Every person: a live query over all the attributes a person has, so a
    // change of any of them is reported.
    BVolume volume;
    BVolumeRoster().GetBootVolume(&volume);
    BQuery* query = new BQuery;
    query->SetVolume(&volume);
    std::string predicate;
    // The round for F_END adds the full name. The result has the form (a=="*")||(b=="*"), so
    // having any one of the attributes is enough to match.
    for (int i = 0; i <= F_END; i++) {
        const char* name = i == F_END ? kFullNameAttribute : kPersonFields[i].attribute;
        predicate += std::string(predicate.empty() ? "" : "||") + "(" + name + "==\"*\")";
    }
    query->SetPredicate(predicate.c_str());
    // A target set before Fetch is what makes the query live; later changes then arrive in
    // MessageReceived.
    query->SetTarget(BMessenger(this));
    if (query->Fetch() == B_OK) {
        entry_ref ref;
        while (query->GetNextRef(&ref) == B_OK) {
            BNode node(&ref);
            node_ref nref;
            if (node.InitCheck() != B_OK || node.GetNodeRef(&nref) != B_OK)
                continue;
            std::lock_guard<std::mutex> lock(fLock);
            fPersons[{nref.device, nref.node}] = ref;
        }
    }
    {
        std::lock_guard<std::mutex> lock(fLock);
        fQuery = query;
        // The first pass catches up with what changed while no window ran.
        fSchedule.Changed(system_time() - SyncSchedule::kLatest);
    }
    std::unique_lock<std::mutex> lock(fLock);
    while (!fQuit) {
        bigtime_t now = system_time();
        if (fSchedule.Start(now)) {
            // RunPass and Problem take fLock themselves, and the mutex is not recursive. Changes
            // reported during the pass set the schedule pending again, so the next round plans
            // another pass.
            lock.unlock();
            RunPass();
            lock.lock();
            fSchedule.Finished();
            continue;
        }
        if (fConfig.vdirsyncer && !fVdirsyncerBusy && now >= fNextVdirsyncer) {
            fVdirsyncerBusy = true;
            fNextVdirsyncer = now + kVdirsyncerPeriod;
            // The previous thread has cleared fVdirsyncerBusy and is about to end; it is joined
            // before its id is overwritten.
            if (fVdirsyncer >= 0) {
                lock.unlock();
                status_t ignored;
                wait_for_thread(fVdirsyncer, &ignored);
                lock.lock();
            }
            fVdirsyncer = spawn_thread(VdirsyncerEntry, "vdirsyncer", B_LOW_PRIORITY, this);
            if (fVdirsyncer >= 0)
                resume_thread(fVdirsyncer);
            else
                fVdirsyncerBusy = false;
            continue;
        }
        // Sleeps until the earlier of the next pass and the next vdirsyncer run, or without limit
        // when neither is planned. Waking early does no harm, since each round works everything
        // out anew.
        bigtime_t wake = fSchedule.NextStart();
        if (fConfig.vdirsyncer && !fVdirsyncerBusy)
            wake = std::min(wake, fNextVdirsyncer);
        if (wake == B_INFINITE_TIMEOUT)
            fWake.wait(lock);
        else
            fWake.wait_for(lock, std::chrono::microseconds(std::max<bigtime_t>(wake - now, 1000)));
    }
}

// Works on a copy of the person list, so the looper can go on updating fPersons during a long
// pass. fLock is held only briefly, at both ends and inside Problem.
void SyncService::RunPass()
{
    std::vector<entry_ref> refs;
    {
        std::lock_guard<std::mutex> lock(fLock);
        // Counts passes under way; a count above one is remembered for Overlapped.
        if (++fInPass > 1)
            fOverlapped = true;
        refs.reserve(fPersons.size());
        for (const auto& [node, ref] : fPersons)
            refs.push_back(ref);
    }
    std::vector<std::string> paths;
    paths.reserve(refs.size());
    for (const entry_ref& ref : refs) {
        BPath path(&ref);
        // An entry whose path can no longer be built is left out of this pass.
        if (path.InitCheck() == B_OK)
            paths.push_back(path.Path());
    }
    BPath home;
    find_directory(B_USER_DIRECTORY, &home);
    VdirSync sync(fConfig.vdir, std::string(home.Path()) + "/people");
    VdirSyncReport report;
    std::string error;
    if (sync.Run(paths, &report, &error) != B_OK)
        Problem("Sync with " + fConfig.vdir + " stopped: " + error);
    // The report is read even after an error, so what was found before the stop is still told.
    for (const std::string& c : report.conflicts)
        Problem("Sync conflict: " + c);
    for (const std::string& r : report.refused)
        Problem("Sync: a card was refused: " + r);
    for (const std::string& f : report.failures)
        Problem("Sync failed: " + f);
    for (const std::string& d : report.dropped)
        Problem("Sync: " + d);
    std::lock_guard<std::mutex> lock(fLock);
    fInPass--;
    fPasses++;
}

status_t SyncService::VdirsyncerEntry(void* self)
{
    static_cast<SyncService*>(self)->RunVdirsyncer();
    return B_OK;
}

void SyncService::RunVdirsyncer()
{
    const char* argv[] = {"vdirsyncer", "sync", nullptr};
    thread_id program = load_image(2, argv, nullptr);
    status_t exit = B_ERROR;
    if (program >= 0) {
        {
            std::lock_guard<std::mutex> lock(fLock);
            // End can only kill a program whose id is already in fProgram. One loaded after fQuit
            // was set is therefore killed here, or End would wait for its full run.
            if (fQuit) {
                kill_thread(program);
            }
            fProgram = program;
        }
        resume_thread(program);
        wait_for_thread(program, &exit);
    }
    std::lock_guard<std::mutex> lock(fLock);
    fProgram = -1;
    fVdirsyncerBusy = false;
    if (exit != B_OK && !fQuit) {
        if (!fVdirsyncerFailed) {
            fVdirsyncerFailed = true;
            // Goes around Problem and its memory of shown texts: fVdirsyncerFailed silences
            // repeats only until a run succeeds, so a new failure after that is reported again.
            fWaiting.push_back(program < 0 ? "Sync: vdirsyncer cannot be started (is it installed?)."
                                           : "Sync: \"vdirsyncer sync\" failed (exit status " +
                                                 std::to_string(exit) + "); it is tried again every " +
                                                 std::to_string(kVdirsyncerPeriod / 1000000) + " seconds.");
            FlushProblems();
        }
    } else if (exit == B_OK) {
        fVdirsyncerFailed = false;
    }
    // fVdirsyncerBusy is clear now, so the worker has to include the next run in its waiting time.
    fWake.notify_all();
}

void SyncService::Changed()
{
    {
        std::lock_guard<std::mutex> lock(fLock);
        fSchedule.Changed(system_time());
    }
    // The worker may be waiting without limit or for a later time; this makes it ask the schedule
    // again.
    fWake.notify_all();
}

void SyncService::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case B_QUERY_UPDATE: {
        int32 opcode = 0;
        int32 device = 0;
        int64 node = 0, directory = 0;
        message->FindInt32("opcode", &opcode);
        message->FindInt32("device", &device);
        message->FindInt64("node", &node);
        message->FindInt64("directory", &directory);
        {
            std::lock_guard<std::mutex> lock(fLock);
            // Persons are keyed by device and node, so a removal finds its entry without needing a
            // name.
            std::pair<dev_t, ino_t> key{dev_t(device), ino_t(node)};
            if (opcode == B_ENTRY_CREATED) {
                const char* name = nullptr;
                if (message->FindString("name", &name) == B_OK && name)
                    fPersons[key] = entry_ref(dev_t(device), ino_t(directory), name);
            } else if (opcode == B_ENTRY_REMOVED) {
                fPersons.erase(key);
            }
        }
        // Called after the block above has released fLock, which Changed takes itself.
        Changed();
        break;
    }
    case B_NODE_MONITOR: {
        const char* name = nullptr;
        message->FindString("name", &name);
        // Temporary files (ours, vdirsyncer's) are hidden; their rename counts.
        if (!name || name[0] != '.')
            Changed();
        break;
    }
    default:
        BLooper::MessageReceived(message);
    }
}

void SyncService::Problem(const std::string& text)
{
    std::lock_guard<std::mutex> lock(fLock);
    // Each text is shown once in the service's life, so a conflict that returns on every pass
    // raises one alert.
    if (!fShown.insert(text).second)
        return;
    fWaiting.push_back(text);
    FlushProblems();
}

// The caller must hold fLock. While an alert is open, texts collect in fWaiting, and AlertClosed
// sends them together.
void SyncService::FlushProblems()
{
    if (fAlertOpen || fWaiting.empty())
        return;
    std::string text;
    for (size_t i = 0; i < fWaiting.size() && i < kTextsPerAlert; i++)
        text += (i ? "\n" : "") + fWaiting[i];
    // With 11 texts waiting, the alert shows eight lines and then "… and 3 more."
    if (fWaiting.size() > kTextsPerAlert)
        text += "\n… and " + std::to_string(fWaiting.size() - kTextsPerAlert) + " more.";
    fWaiting.clear();
    BMessage message(kProblem);
    message.AddString("text", text.c_str());
    // Stays false when the message could not be sent, since no AlertClosed would follow to clear
    // it.
    fAlertOpen = fAlerts.SendMessage(&message) == B_OK;
}

// The receiver of kProblem must call this once its alert is closed, or later problems stay queued.
void SyncService::AlertClosed()
{
    std::lock_guard<std::mutex> lock(fLock);
    fAlertOpen = false;
    FlushProblems();
}

int32 SyncService::Passes()
{
    std::lock_guard<std::mutex> lock(fLock);
    return fPasses;
}

bool SyncService::Overlapped()
{
    std::lock_guard<std::mutex> lock(fLock);
    return fOverlapped;
}

}  // namespace rw
