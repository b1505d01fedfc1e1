#include "platform/app/Application.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/app/AppDefs.h"
#include "platform/kernel/OS.h"
#include "platform/support/EventWake.h"
#include "platform/support/ProcessEnd.h"
#include "platform/app/LooperRegistry.h"
#include "platform/app/Message.h"

BApplication* be_app = nullptr;
BMessenger be_app_messenger;

namespace {

std::mutex gLaunchMutex;
std::vector<BMessage> gLaunchMessages;
std::mutex gAppMutex;

// From a signal to the end of the process, at most.
constexpr int kQuitFromOutsideMs = 1500;

}  // namespace

namespace platform {

void SetLaunchArguments(int argc, const char* const* argv)
{
    if (argc <= 1 || !argv)
        return;
    BMessage message(B_ARGV_RECEIVED);
    message.AddInt32("argc", argc);
    for (int i = 0; i < argc; i++)
        message.AddString("argv", argv[i] ? argv[i] : "");
    QueueLaunchMessage(message);
}

void QueueLaunchMessage(const BMessage& message)
{
    std::lock_guard<std::mutex> g(gLaunchMutex);
    gLaunchMessages.push_back(message);
}

void EndBecauseDisplayIsGone(int status)
{
    BApplication* app;
    {
        std::lock_guard<std::mutex> g(gAppMutex);
        app = be_app;
    }
    if (app)
        app->QuitFromOutside();
    _exit(status);
}

}  // namespace platform

void queue_launch_message(const BMessage& message)
{
    platform::QueueLaunchMessage(message);
}

BApplication::BApplication(const char* signature) : BApplication(signature, nullptr) {}

BApplication::BApplication(const char* signature, status_t* error)
    : BLooper("application"), fSignature(signature ? signature : "")
{
    {
        std::lock_guard<std::mutex> g(gAppMutex);
        if (be_app)
            fInitStatus = B_NOT_ALLOWED;
        else {
            be_app = this;
            be_app_messenger = BMessenger(this);
        }
    }
    if (fInitStatus == B_OK) {
        // Threads made from now on inherit the mask, so only the signal
        // thread ever sees these two.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, &fOldMask);
        platform::SetProcessEndHook(platform::EndBecauseDisplayIsGone);
    }
    if (error)
        *error = fInitStatus;
}

BApplication::~BApplication()
{
    QuitAllWindows();
    StopSignalThread();
    if (fInitStatus == B_OK) {
        platform::SetProcessEndHook(nullptr);
        pthread_sigmask(SIG_SETMASK, &fOldMask, nullptr);
        std::lock_guard<std::mutex> g(gAppMutex);
        be_app = nullptr;
        be_app_messenger = BMessenger();
    }
}

thread_id BApplication::Run()
{
    if (fInitStatus != B_OK)
        return fInitStatus;
    if (fRunCalled)
        return B_BAD_VALUE;
    fRunCalled = true;
    std::vector<BMessage> launch;
    {
        std::lock_guard<std::mutex> g(gLaunchMutex);
        launch.swap(gLaunchMessages);
    }
    for (BMessage& m : launch)
        PostMessage(&m, this);
    PostMessage(B_READY_TO_RUN, this);
    if (!fQuitBeforeRun) {
        StartSignalThread();
        RunInCallingThread();
        StopSignalThread();
    }
    QuitAllWindows();
    return find_thread(nullptr);
}

void BApplication::Quit()
{
    if (!fRunCalled) {
        fQuitBeforeRun = true;
        return;
    }
    BLooper::Quit();
}

bool BApplication::QuitRequested()
{
    for (const WindowEntry& entry : WindowsSnapshot()) {
        if (entry.owned)
            continue;  // its owner's quit takes it along
        if (!entry.messenger.LockTarget())
            continue;  // it went away meanwhile
        if (entry.looper->IsQuitting()) {
            entry.looper->Unlock();
            continue;  // already on its way out: asking again would ask twice
        }
        if (!entry.looper->QuitRequested()) {
            entry.looper->Unlock();
            return false;
        }
        entry.looper->Quit();
    }
    return true;
}

void BApplication::ReadyToRun() {}

void BApplication::ArgvReceived(int32, char**) {}

void BApplication::RefsReceived(BMessage*) {}

void BApplication::AboutRequested() {}

void BApplication::MessageReceived(BMessage* message)
{
    BLooper::MessageReceived(message);
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler)
{
    if (handler != this) {
        BLooper::DispatchMessage(message, handler);
        return;
    }
    switch (message->what) {
        case B_ARGV_RECEIVED: {
            std::vector<std::string> args;
            const char* s;
            for (int32 i = 0; message->FindString("argv", i, &s) == B_OK; i++)
                args.emplace_back(s);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ArgvReceived(int32(args.size()), argv.data());
            break;
        }
        case B_REFS_RECEIVED:
            RefsReceived(message);
            break;
        case B_READY_TO_RUN:
            ReadyToRun();
            break;
        case B_ABOUT_REQUESTED:
            AboutRequested();
            break;
        default:
            BLooper::DispatchMessage(message, handler);
            break;
    }
}

BWindow* BApplication::WindowAt(int32 index) const
{
    std::lock_guard<std::mutex> g(fWindowsMutex);
    if (index < 0 || size_t(index) >= fWindows.size())
        return nullptr;
    return fWindows[size_t(index)].window;
}

int32 BApplication::CountWindows() const
{
    std::lock_guard<std::mutex> g(fWindowsMutex);
    return int32(fWindows.size());
}

void BApplication::AddWindow(BWindow* window, BLooper* looper)
{
    std::lock_guard<std::mutex> g(fWindowsMutex);
    fWindows.push_back(WindowEntry{window, looper, BMessenger(looper)});
}

namespace platform {

void MarkWindowOwned(BLooper* window)
{
    if (!be_app)
        return;
    std::lock_guard<std::mutex> g(be_app->fWindowsMutex);
    for (BApplication::WindowEntry& entry : be_app->fWindows)
        if (entry.looper == window)
            entry.owned = true;
}

}  // namespace platform

void BApplication::RemoveWindow(BLooper* looper)
{
    std::lock_guard<std::mutex> g(fWindowsMutex);
    for (auto it = fWindows.begin(); it != fWindows.end(); ++it) {
        if (it->looper == looper) {
            fWindows.erase(it);
            return;
        }
    }
}

std::vector<BApplication::WindowEntry> BApplication::WindowsSnapshot() const
{
    std::lock_guard<std::mutex> g(fWindowsMutex);
    return fWindows;
}

void BApplication::QuitAllWindows()
{
    // Windows another window owns go with their owners (deleting them here
    // would leave the owner a dangling pointer), so the owners come first.
    for (const WindowEntry& entry : WindowsSnapshot()) {
        if (entry.owned)
            continue;
        if (entry.messenger.LockTarget())
            entry.looper->Quit();
        else
            RemoveWindow(entry.looper);
    }
    // A window that was quitting already finishes in its own thread: wait
    // for every window to be gone, so no window thread outlives Run().
    // (A window leaves the list in its destructor, after its owned windows.)
    auto ownersLeft = [this] {
        for (const WindowEntry& entry : WindowsSnapshot())
            if (!entry.owned)
                return true;
        return false;
    };
    for (int i = 0; i < 500 && ownersLeft(); i++)
        snooze(10000);
    for (int i = 0; i < 50 && CountWindows() > 0; i++)
        snooze(10000);
    // What is left has no owner to take it along any more.
    for (const WindowEntry& entry : WindowsSnapshot()) {
        if (entry.messenger.LockTarget())
            entry.looper->Quit();
        else
            RemoveWindow(entry.looper);
    }
    // A window leaves the list when it starts to quit, but its thread goes
    // on taking it apart (and the windows it owns): let it finish before the
    // process goes on to exit and destroys what that thread still uses.
    if (!platform::LooperRegistry::WaitForAwaitedThreads(30000000))
        fprintf(stderr, "%s: a window did not finish closing\n", program_invocation_short_name);
}

void BApplication::StartSignalThread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    fSignalFd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    fStop = std::make_unique<platform::EventWake>();
    if (fSignalFd < 0 || !fStop->IsValid()) {
        StopSignalThread();
        return;
    }
    BMessenger self(this);
    BApplication* app = this;
    int signalFd = fSignalFd, stopFd = fStop->Fd();
    fSignalThread = std::thread([self, app, signalFd, stopFd] {
        int deadline = -1;  // ms left before the program is ended here
        for (;;) {
            pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            bigtime_t before = system_time();
            int ready = poll(fds, 2, deadline);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (ready == 0) {
                // The windows did not finish in time (an alert or a menu
                // waits for a user who is gone): what must be kept was kept.
                app->QuitFromOutside();
                _exit(0);
            }
            if (deadline >= 0)
                deadline = std::max(0, deadline - int((system_time() - before) / 1000));
            signalfd_siginfo info;
            bool any = false;
            while (read(signalFd, &info, sizeof(info)) == ssize_t(sizeof(info)))
                any = true;
            if (any && deadline < 0) {
                app->QuitFromOutside();
                self.SendMessage(B_QUIT_REQUESTED);
                deadline = kQuitFromOutsideMs;
            }
        }
    });
}

void BApplication::QuitFromOutside()
{
}

void BApplication::StopSignalThread()
{
    if (fSignalThread.joinable()) {
        fStop->Signal();
        fSignalThread.join();
    }
    if (fSignalFd >= 0)
        close(fSignalFd);
    fSignalFd = -1;
    fStop.reset();
}
