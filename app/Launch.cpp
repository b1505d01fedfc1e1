#include "app/Launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "model/PersonSchema.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/storage/Entry.h"

namespace {

std::string AbsolutePath(const std::string& path, const std::string& cwd)
{
    if (!path.empty() && path[0] == '/')
        return path;
    return cwd.empty() ? path : cwd + "/" + path;
}

bool IsExistingFile(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Launches that arrive before the application object exists wait here.
struct Gate {
    std::mutex lock;
    bool open = false;
    std::deque<platform::LaunchRequest> pending;
    std::string programPath;
};

Gate& TheGate()
{
    static Gate gate;
    return gate;
}

platform::LaunchChannel& TheChannel()
{
    static platform::LaunchChannel channel;
    return channel;
}

void Deliver(const platform::LaunchRequest& request, const std::string& programPath)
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

platform::LaunchRequest MakeLaunchRequest(int argc, const char* const* argv)
{
    platform::LaunchRequest request;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        request.workingDirectory = cwd;
    for (int i = 1; i < argc; i++) {
        if (!argv[i])
            continue;
        std::string arg(argv[i]);
        // Field values are never taken for files, even when a file of that
        // name happens to exist.
        if (arg.compare(0, 5, "META:") != 0 && !arg.empty() &&
            IsExistingFile(AbsolutePath(arg, request.workingDirectory)))
            request.files.push_back(AbsolutePath(arg, request.workingDirectory));
        else
            request.arguments.push_back(arg);
    }
    return request;
}

bool MakeArgvMessage(const platform::LaunchRequest& request, const char* programPath, BMessage* message)
{
    if (request.arguments.empty())
        return false;
    *message = BMessage(B_ARGV_RECEIVED);
    message->AddInt32("argc", int32(request.arguments.size() + 1));
    message->AddString("argv", programPath ? programPath : "rosterweaver");
    for (const std::string& arg : request.arguments)
        message->AddString("argv", arg.c_str());
    return true;
}

bool MakeRefsMessage(const platform::LaunchRequest& request, BMessage* message)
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

bool ClaimSingleLaunch(const platform::LaunchRequest& mine, const char* programPath)
{
    TheGate().programPath = programPath ? programPath : "rosterweaver";
    platform::LaunchResult result = TheChannel().Claim(kAppSignature, mine, [](platform::LaunchRequest request) {
        Gate& gate = TheGate();
        std::lock_guard<std::mutex> hold(gate.lock);
        if (gate.open)
            Deliver(request, gate.programPath);
        else
            gate.pending.push_back(std::move(request));
    });
    switch (result) {
        case platform::LaunchResult::kForwarded:
            return false;
        case platform::LaunchResult::kError:
            fprintf(stderr, "rosterweaver: %s; running without single launch\n",
                    TheChannel().ErrorText().c_str());
            return true;
        case platform::LaunchResult::kPrimary:
            return true;
    }
    return true;
}

void QueueOwnLaunch(const platform::LaunchRequest& mine, const char* programPath)
{
    // Files first, then field values, so values fill the person that opened.
    BMessage refs, argv;
    if (MakeRefsMessage(mine, &refs))
        platform::QueueLaunchMessage(refs);
    if (MakeArgvMessage(mine, programPath, &argv))
        platform::QueueLaunchMessage(argv);
}

void OpenLaunchGate()
{
    Gate& gate = TheGate();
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
        std::lock_guard<std::mutex> hold(TheGate().lock);
        TheGate().open = false;
    }
    TheChannel().Release();
}
