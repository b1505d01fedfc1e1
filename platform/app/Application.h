// BApplication: the application's looper, run on the main thread by Run().
//
// Run() first delivers the launch messages (B_ARGV_RECEIVED with int32
// "argc" and strings "argv"; B_REFS_RECEIVED with entry_refs "refs"), then
// B_READY_TO_RUN, then serves messages until Quit(). SIGINT, SIGTERM and
// SIGHUP end the program from outside (a thread reads them from a signalfd;
// they are blocked in every thread made after the constructor): first
// QuitFromOutside() runs on that thread, then B_QUIT_REQUESTED goes to the
// application; a program still running two seconds after the signal (a
// window waiting in an alert, say) is ended there. When Run() returns every
// window has quit and no thread of the kits is left running.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/Looper.h"
#include "platform/app/Messenger.h"

class BWindow;

namespace platform {
class EventWake;
}  // namespace platform

namespace platform {
// A window that another window owns and deletes (a save panel): the
// application's quit does not ask it; its owner's going takes it along.
void MarkWindowOwned(BLooper* window);
}  // namespace platform

class BApplication : public BLooper {
public:
    // Sets be_app. There is only one: a second gives InitCheck() B_NOT_ALLOWED
    // and leaves be_app alone.
    explicit BApplication(const char* signature);
    BApplication(const char* signature, status_t* error);
    ~BApplication() override;

    status_t InitCheck() const { return fInitStatus; }
    const char* Signature() const { return fSignature.c_str(); }

    // The message loop, on the calling thread; returns after Quit().
    thread_id Run() override;
    // Ends Run() after the current message (from any thread). Never deletes
    // the application: main() does.
    void Quit() override;
    // Asks every window, in order, to quit (locked, its QuitRequested, then
    // its Quit); false as soon as one refuses.
    bool QuitRequested() override;

    virtual void ReadyToRun();
    virtual void ArgvReceived(int32 argc, char** argv);
    virtual void RefsReceived(BMessage* message);
    virtual void AboutRequested();
    // The program is being ended from outside (a signal, or the display gone)
    // and will end within two seconds, whatever its windows do. Runs on a
    // service thread, before the windows are asked to quit: keep what must
    // not be lost, and never wait for a window (one may be showing an
    // alert). The default does nothing.
    virtual void QuitFromOutside();
    void MessageReceived(BMessage* message) override;
    void DispatchMessage(BMessage* message, BHandler* handler) override;

    BWindow* WindowAt(int32 index) const;
    int32 CountWindows() const;

private:
    friend class BWindow;
    struct WindowEntry {
        BWindow* window;
        BLooper* looper;
        BMessenger messenger;
        bool owned = false;  // quits with the window that owns it
    };

    void AddWindow(BWindow* window, BLooper* looper);
    friend void platform::MarkWindowOwned(BLooper* window);
    void RemoveWindow(BLooper* looper);
    std::vector<WindowEntry> WindowsSnapshot() const;
    void QuitAllWindows();
    void StartSignalThread();
    void StopSignalThread();

    std::string fSignature;
    status_t fInitStatus = B_OK;
    std::atomic<bool> fRunCalled{false};
    std::atomic<bool> fQuitBeforeRun{false};
    mutable std::mutex fWindowsMutex;
    std::vector<WindowEntry> fWindows;

    sigset_t fOldMask;
    int fSignalFd = -1;
    std::unique_ptr<platform::EventWake> fStop;  // tells the signal thread to end
    std::thread fSignalThread;
};

extern BApplication* be_app;
// A messenger to be_app while it exists.
extern BMessenger be_app_messenger;

// A message to deliver first thing in Run(), before B_READY_TO_RUN (the
// launch's own B_REFS_RECEIVED and B_ARGV_RECEIVED), in the order queued.
// Call before Run().
void queue_launch_message(const BMessage& message);

namespace platform {

// For main(): the program's command line, delivered as B_ARGV_RECEIVED by
// Run() when there is more than the program name. Call before Run().
void SetLaunchArguments(int argc, const char* const* argv);
// Any other message to deliver first thing in Run() (B_REFS_RECEIVED for
// files opened from the desktop), in the order queued.
void QueueLaunchMessage(const BMessage& message);
// For a display backend whose display went away: the application keeps what
// it must (QuitFromOutside) and the process ends at once with `status`.
[[noreturn]] void EndBecauseDisplayIsGone(int status);

}  // namespace platform
