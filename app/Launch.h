// How a launch of the program reaches the application: arguments naming
// existing files are opened files; field values such as "META:firstname Ann"
// (and folders) go to ArgvReceived; a path that names nothing is reported by
// the launch that was given it. A second launch hands files and values to the
// running instance over the single-launch channel.
#pragma once

#include <string>
#include <vector>

#include "platform/app/SingleLaunch.h"

class BMessage;

namespace rw {

// The request of this launch: the working folder, the arguments that are not
// files, and the absolute paths of the arguments that name existing files.
// An argument not beginning with "META:" that names nothing goes to
// `missing` (as given), and nowhere else.
launch_request MakeLaunchRequest(int argc, const char* const* argv,
                                          std::vector<std::string>* missing = nullptr);

// B_ARGV_RECEIVED ("argc", "argv" with the program path first) for the
// request's arguments; false when it has none.
bool MakeArgvMessage(const launch_request& request, const char* programPath, BMessage* message);
// B_REFS_RECEIVED with the "refs" of the request's files that still exist;
// false when none does.
bool MakeRefsMessage(const launch_request& request, BMessage* message);

// What the process does after claiming single launch.
enum class LaunchOutcome {
    kRun,         // run the application
    kHandedOver,  // the running instance took this launch: exit 0
    kRefused,     // another instance runs but did not take it: exit 1
};

// Becomes the running instance or hands this launch to the one that runs;
// says on standard error why when neither worked. Runs alone only when no
// other instance shows itself; never beside one that holds the channel.
// Later launches are posted to be_app once it exists.
LaunchOutcome ClaimSingleLaunch(const launch_request& mine, const char* programPath);
// The outcome as main's exit status; -1 for kRun.
int ExitStatusFor(LaunchOutcome outcome);
// Delivers this launch's own files and arguments first thing in Run().
void QueueOwnLaunch(const launch_request& mine, const char* programPath);
// Lets later launches through to be_app (call once be_app exists).
void OpenLaunchGate();
// Stops listening (call after Run() returns).
void CloseSingleLaunch();

}  // namespace rw
