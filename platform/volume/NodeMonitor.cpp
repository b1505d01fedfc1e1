// One inotify descriptor and one thread for all folder watches of the
// process, started at the first watch; a pipe wakes the thread to stop.
#include "platform/volume/NodeMonitor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/app/Message.h"

namespace {

// One registration. inotify returns the same wd when a folder is added again, so several entries
// can share a wd.
struct Watch {
    int wd;
    BMessenger target;
};

class Monitor {
public:
    static Monitor& Get()
    {
        static Monitor monitor;
        return monitor;
    }

    status_t Add(const char* path, BMessenger target)
    {
        // The lock is held from adding the watch to storing it, so Loop cannot handle an event of
        // the new wd before its entry is in fWatches.
        std::lock_guard<std::mutex> lock(fLock);
        if (!Start())
            return B_ERROR;
        int wd = inotify_add_watch(fFd, path,
                                   IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB |
                                       IN_MODIFY | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd < 0)
            return errno == ENOENT ? B_ENTRY_NOT_FOUND : errno == ENOTDIR ? B_NOT_A_DIRECTORY : B_ERROR;
        fWatches.push_back({wd, target});
        return B_OK;
    }

    status_t Remove(BMessenger target)
    {
        // Sending happens under the lock, so nothing reaches the target
        // once the watch is gone.
        std::lock_guard<std::mutex> lock(fLock);
        for (size_t i = 0; i < fWatches.size();) {
            if (fWatches[i].target == target) {
                int wd = fWatches[i].wd;
                fWatches.erase(fWatches.begin() + long(i));
                bool shared = false;
                for (const Watch& w : fWatches)
                    shared = shared || w.wd == wd;
                // The kernel's watch belongs to the folder, not to a target, so it goes only with
                // its last entry.
                if (!shared)
                    inotify_rm_watch(fFd, wd);
            } else {
                i++;
            }
        }
        return B_OK;
    }

    ~Monitor()
    {
        // The wake byte ends Loop, and the descriptors are closed after the join because the
        // thread polls them until then. fLock is not taken here: the thread may need it to finish
        // its last batch, and the join would then never return.
        if (fThread.joinable()) {
            char c = 0;
            (void)!write(fWake[1], &c, 1);
            fThread.join();
        }
        if (fFd >= 0)
            close(fFd);
        if (fWake[0] >= 0) {
            close(fWake[0]);
            close(fWake[1]);
        }
    }

private:
    // Called with fLock held. fFd doubles as the mark of a running thread, so it goes back to -1
    // when the pipe fails and the next Add tries again.
    bool Start()
    {
        if (fFd >= 0)
            return true;
        fFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fFd < 0)
            return false;
        if (pipe2(fWake, O_CLOEXEC) != 0) {
            close(fFd);
            fFd = -1;
            return false;
        }
        fThread = std::thread([this] { Loop(); });
        return true;
    }

    void Loop()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            pollfd fds[2] = {{fFd, POLLIN, 0}, {fWake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            if (fds[1].revents)
                return;
            // After EINTR the revents are still zero and the read goes ahead; the descriptor is
            // nonblocking, so without events it fails at once and the loop polls again.
            ssize_t got = read(fFd, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            std::lock_guard<std::mutex> lock(fLock);
            for (ssize_t at = 0; at < got;) {
                const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
                // Events vary in length: e->len counts the name with its zero padding, so a 16
                // byte header with a len of 16 moves `at` by 32.
                at += ssize_t(sizeof(inotify_event) + e->len);
                // Writes, attribute changes and an overflow keep this value. A rename inside one
                // watched folder arrives as two B_ENTRY_MOVED messages, one with the old name and
                // one with the new.
                int32 opcode = B_STAT_CHANGED;
                if (e->mask & IN_CREATE)
                    opcode = B_ENTRY_CREATED;
                else if (e->mask & IN_DELETE)
                    opcode = B_ENTRY_REMOVED;
                else if (e->mask & (IN_MOVED_FROM | IN_MOVED_TO))
                    opcode = B_ENTRY_MOVED;
                for (const Watch& w : fWatches) {
                    // An overflow concerns every watch.
                    if (w.wd != e->wd && !(e->mask & IN_Q_OVERFLOW))
                        continue;
                    BMessage message(B_NODE_MONITOR);
                    message.AddInt32("opcode", opcode);
                    message.AddString("name", e->len ? e->name : "");
                    w.target.SendMessage(&message);
                }
            }
        }
    }

    std::mutex fLock;
    int fFd = -1;
    int fWake[2] = {-1, -1};
    std::thread fThread;
    std::vector<Watch> fWatches;
};

}  // namespace

status_t watch_directory(const char* path, BMessenger target)
{
    if (!path || !target.IsValid())
        return B_BAD_VALUE;
    return Monitor::Get().Add(path, target);
}

// Drops every watch of the target at once, and gives B_OK also when it had none.
status_t stop_watching(BMessenger target)
{
    return Monitor::Get().Remove(target);
}
