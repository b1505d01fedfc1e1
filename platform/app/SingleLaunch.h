// Single launch, the app kit's public face: an application of one signature
// runs once per user. The first launch becomes the running instance; a later
// one hands its request (working folder, arguments, files) to it and ends.
// How the request travels (a private Unix socket, a lock file, bounded
// frames) is the kit's affair.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

// What one launch asks of the application.
struct launch_request {
    std::string workingDirectory;        // absolute, or empty when unknown
    std::vector<std::string> arguments;  // the command line after the program path
    std::vector<std::string> files;      // absolute paths of the files to open

    bool operator==(const launch_request&) const = default;
};

namespace platform {
// The kit's own name for it, as its channel speaks of it.
using LaunchRequest = launch_request;
class LaunchChannel;
}  // namespace platform

// What BSingleLaunch::Claim found.
enum launch_claim {
    B_LAUNCH_RUNNING,      // this launch is the running instance now
    B_LAUNCH_HANDED_OVER,  // the running instance took this launch: end
    // Another instance runs but did not take this launch in time: do not
    // run a second copy beside it (ErrorText() says why).
    B_LAUNCH_REFUSED,
    // No single launch here and no sign of another instance: run alone
    // (ErrorText() says why).
    B_LAUNCH_ALONE,
};

class BSingleLaunch {
public:
    using RequestHook = std::function<void(launch_request)>;

    BSingleLaunch();
    ~BSingleLaunch();  // releases
    BSingleLaunch(const BSingleLaunch&) = delete;
    BSingleLaunch& operator=(const BSingleLaunch&) = delete;

    // Becomes the running instance of `signature`, or hands `mine` to the
    // one that runs. As the running instance, `onRequest` is called on a
    // thread of the kit for every later launch (never for `mine`). Waits a
    // few seconds at most for an instance that is still starting.
    launch_claim Claim(const char* signature, const launch_request& mine, RequestHook onRequest);
    // Stops listening; later launches find no running instance.
    void Release();
    // Why the last Claim refused or ran alone.
    std::string ErrorText() const;

private:
    std::unique_ptr<platform::LaunchChannel> fChannel;
};
