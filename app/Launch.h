// How a launch of the program reaches the application: arguments naming
// existing files are opened files; every other argument (field values such as
// "META:firstname Ann") goes to ArgvReceived. A second launch hands both to the
// running instance over the single-launch channel.
#pragma once

#include "platform/app/LaunchChannel.h"

class BMessage;

// The request of this launch: the working folder, the arguments that are not
// files, and the absolute paths of the arguments that name existing files.
platform::LaunchRequest MakeLaunchRequest(int argc, const char* const* argv);

// B_ARGV_RECEIVED ("argc", "argv" with the program path first) for the
// request's arguments; false when it has none.
bool MakeArgvMessage(const platform::LaunchRequest& request, const char* programPath, BMessage* message);
// B_REFS_RECEIVED with the "refs" of the request's files that still exist;
// false when none does.
bool MakeRefsMessage(const platform::LaunchRequest& request, BMessage* message);

// Becomes the running instance or hands this launch to the one that runs.
// Returns true when this process should go on and run the application; false
// when the launch was handed over (the process then exits with 0).
// Later launches are posted to be_app once it exists.
bool ClaimSingleLaunch(const platform::LaunchRequest& mine, const char* programPath);
// Delivers this launch's own files and arguments first thing in Run().
void QueueOwnLaunch(const platform::LaunchRequest& mine, const char* programPath);
// Lets later launches through to be_app (call once be_app exists).
void OpenLaunchGate();
// Stops listening (call after Run() returns).
void CloseSingleLaunch();
