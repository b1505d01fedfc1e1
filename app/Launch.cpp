/*
 * Sorts one launch's arguments into files and plain arguments, then either hands them to the
 * instance already running or turns them into messages for this one. The order is
 * MakeLaunchRequest, ClaimSingleLaunch, then, if the outcome is kRun, QueueOwnLaunch and
 * OpenLaunchGate around the application's start, and CloseSingleLaunch after it. Requests from
 * later launches come in through the callback given to the channel; the gate holds them until the
 * application object exists, and its mutex orders that callback against opening and closing.
 */
#include "app/Launch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "model/PersonSchema.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/storage/Entry.h"
#include "platform/storage/Path.h"

namespace rw {

namespace {

// With the folder "/data", "card" becomes "/data/card". When the folder is unknown the path stays
// relative.
std::string AbsolutePath(const std::string& path, const std::string& cwd)
{
    if (!path.empty() && path[0] == '/')
        return path;
    return cwd.empty() ? path : cwd + "/" + path;
}

enum class PathKind { kFile, kFolder, kNothing, kUnknown };

PathKind KindOf(const std::string& path)
{
    // The false keeps a symbolic link from being followed: the link itself is judged, so one whose
    // target is gone still counts as a file.
    BEntry entry(path.c_str(), false);
    struct stat st;
    status_t status = entry.InitCheck() == B_OK ? entry.GetStat(&st) : entry.InitCheck();
    if (status == B_OK)
        return entry.IsDirectory() ? PathKind::kFolder : PathKind::kFile;
    // Only a path that surely names nothing is reported; one we may not
    // look at goes on as an argument, as a folder does.
    return status == B_ENTRY_NOT_FOUND || status == B_NOT_A_DIRECTORY ? PathKind::kNothing : PathKind::kUnknown;
}

// Launches that arrive before the application object exists wait here.
struct Gate {
    // Guards `open` and `pending`, so a request is either queued before the gate opens or
    // delivered after it, and none falls between.
    std::mutex lock;
    bool open = false;
    std::deque<launch_request> pending;
    // Set before the channel gets its callback, which is why ClaimSingleLaunch writes it without
    // the lock.
    std::string programPath;
};

Gate& TheGate()
{
    static Gate gate;
    return gate;
}

BSingleLaunch& TheChannel()
{
    static BSingleLaunch channel;
    return channel;
}

// Both callers hold the gate's lock, so requests are posted one at a time. Within a request the
// files go before the arguments, as in QueueOwnLaunch.
void Deliver(const launch_request& request, const std::string& programPath)
{
    if (!be_app)
        return;
    BMessage refs, argv;
    if (MakeRefsMessage(request, &refs))
        be_app->PostMessage(&refs);
    if (MakeArgvMessage(request, programPath.c_str(), &argv))
        be_app->PostMessage(&argv);
}

}  // namespace

// Started in /data, where only "a" exists, with the arguments "a", "META:firstname Ann" and "b",
// the request gets the file "/data/a" and the argument "META:firstname Ann", and `missing` gets
// "b".
launch_request MakeLaunchRequest(int argc, const char* const* argv, std::vector<std::string>* missing)
{
    launch_request request;
    BPath cwd;
    if (cwd.SetTo(".", nullptr, true) == B_OK)
        request.workingDirectory = cwd.Path();
    for (int i = 1; i < argc; i++) {
        if (!argv[i])
            continue;
        std::string arg(argv[i]);
        // Field values are never taken for files, even when a file of that
        // name happens to exist. An empty argument is no path either.
        if (arg.compare(0, 5, "META:") == 0 || arg.empty()) {
            request.arguments.push_back(arg);
            continue;
        }
        std::string path = AbsolutePath(arg, request.workingDirectory);
        switch (KindOf(path)) {
            case PathKind::kFile:
                request.files.push_back(path);
                break;
            case PathKind::kNothing:
                if (missing)
                    missing->push_back(arg);
                break;
            case PathKind::kFolder:
            case PathKind::kUnknown:
                request.arguments.push_back(arg);
                break;
        }
    }
    return request;
}

bool MakeArgvMessage(const launch_request& request, const char* programPath, BMessage* message)
{
    if (request.arguments.empty())
        return false;
    *message = BMessage(B_ARGV_RECEIVED);
    // The program path counts too: two arguments give an argc of 3 and three "argv" strings.
    message->AddInt32("argc", int32(request.arguments.size() + 1));
    message->AddString("argv", programPath ? programPath : "rosterweaver");
    for (const std::string& arg : request.arguments)
        message->AddString("argv", arg.c_str());
    return true;
}

// The message is replaced even when the result is false, so callers must use it only on true.
bool MakeRefsMessage(const launch_request& request, BMessage* message)
{
    *message = BMessage(B_REFS_RECEIVED);
    bool any = false;
    for (const std::string& path : request.files) {
        entry_ref ref;
        if (get_ref_for_path(path.c_str(), &ref) == B_OK) {
            message->AddRef("refs", &ref);
            any = true;
        }
    }
    return any;
}

LaunchOutcome ClaimSingleLaunch(const launch_request& mine, const char* programPath)
{
    TheGate().programPath = programPath ? programPath : "rosterweaver";
    // The callback can run at any time from here on, also before be_app exists; the gate decides
    // between posting and queueing.
    launch_claim claim = TheChannel().Claim(kAppSignature, mine, [](launch_request request) {
        Gate& gate = TheGate();
        std::lock_guard<std::mutex> hold(gate.lock);
        if (gate.open)
            Deliver(request, gate.programPath);
        else
            gate.pending.push_back(std::move(request));
    });
    switch (claim) {
        case B_LAUNCH_HANDED_OVER:
            return LaunchOutcome::kHandedOver;
        case B_LAUNCH_REFUSED:
            // A second copy would share the index and the settings file with
            // the first.
            fprintf(stderr, "rosterweaver: %s; not starting a second copy\n", TheChannel().ErrorText().c_str());
            return LaunchOutcome::kRefused;
        case B_LAUNCH_ALONE:
            fprintf(stderr, "rosterweaver: %s; running without single launch\n",
                    TheChannel().ErrorText().c_str());
            return LaunchOutcome::kRun;
        case B_LAUNCH_RUNNING:
            return LaunchOutcome::kRun;
    }
    return LaunchOutcome::kRun;
}

// The -1 is no exit status but the sign to go on and run the application.
int ExitStatusFor(LaunchOutcome outcome)
{
    switch (outcome) {
        case LaunchOutcome::kHandedOver:
            return 0;
        case LaunchOutcome::kRefused:
            return 1;
        case LaunchOutcome::kRun:
            break;
    }
    return -1;
}

void QueueOwnLaunch(const launch_request& mine, const char* programPath)
{
    // Files first, then field values, so values fill the person that opened.
    BMessage refs, argv;
    if (MakeRefsMessage(mine, &refs))
        queue_launch_message(refs);
    if (MakeArgvMessage(mine, programPath, &argv))
        queue_launch_message(argv);
}

void OpenLaunchGate()
{
    Gate& gate = TheGate();
    // Held until the queue is empty: a request arriving meanwhile waits for the lock and is posted
    // after the older ones.
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
    while (!gate.pending.empty()) {
        Deliver(gate.pending.front(), gate.programPath);
        gate.pending.pop_front();
    }
}

void CloseSingleLaunch()
{
    {
        // Closed before the channel is released, so a request that still slips in is queued and
        // not posted to an application that has finished running. The lock is let go before
        // Release, so a callback waiting for it can finish.
        std::lock_guard<std::mutex> hold(TheGate().lock);
        TheGate().open = false;
    }
    TheChannel().Release();
}

}  // namespace rw
