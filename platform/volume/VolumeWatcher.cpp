/*
 * Turns inotify events into a list of entries worth looking at again. Two maps, descriptor to
 * folder and folder to descriptor, are kept as inverses so that an event can be traced to its
 * folder. ReadEvents folds events into fDirty, Timeout tells how long to sleep, and TakeDue hands
 * out what has settled. Open has to come first, as it creates the descriptor the others use. When
 * watches run out, a timer for periodic reconciles starts instead.
 */
#include "platform/volume/VolumeWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/volume/VolumeFiles.h"
#include "platform/volume/VolumeTree.h"

namespace platform {

namespace {

constexpr bigtime_t kPeriodic = 2000000;  // µs between reconciles while watches are missing
// The last three flags refuse anything but a folder, do not follow a final symbolic link, and
// silence events for files already unlinked but still open.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

int sWatchLimit = 0;
bigtime_t sPeriodic = kPeriodic;
std::atomic<bool> sDropEvents{false};
std::atomic<bool> sLimitReported{false};
std::atomic<bool> sWatching{true};

}  // namespace

void VolumeWatcher::SetWatching(bool watch)
{
    sWatching = watch;
}

bool VolumeWatcher::Watching()
{
    return sWatching;
}

void VolumeWatcher::SetLimitForTesting(int limit, bigtime_t period)
{
    sWatchLimit = limit;
    sPeriodic = period > 0 ? period : kPeriodic;
}

void VolumeWatcher::DropEventsForTesting(bool drop)
{
    sDropEvents = drop;
}

VolumeWatcher::~VolumeWatcher()
{
    if (fInotify >= 0)
        close(fInotify);
}

bool VolumeWatcher::Open()
{
    // The setting is sampled here, so a later SetWatching leaves this watcher as it is. The
    // descriptor is made even when not watching.
    fWatching = sWatching;
    fInotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fInotify >= 0;
}

// ---------------------------------------------------------------- watches

int VolumeWatcher::TryWatch(const std::string& path, size_t watches, int& error) const
{
    error = 0;
    if (sWatchLimit > 0 && watches >= size_t(sWatchLimit)) {
        error = ENOSPC;
        return -1;
    }
    // Fails with error 0, which Record does not take for a reached limit, so no periodic
    // reconciles start.
    if (!fWatching)
        return -1;
    int wd = inotify_add_watch(fInotify, path.c_str(), kWatchMask);
    if (wd < 0)
        error = errno;
    return wd;
}

bool VolumeWatcher::Watch(ino_t dir, const std::string& path)
{
    if (IsWatched(dir))
        return true;
    // After the limit was hit, try again anyway: watches may have been freed.
    int error;
    int wd = TryWatch(path, fWatches.size(), error);
    return Record(dir, wd, error);
}

bool VolumeWatcher::WatchAfresh(ino_t dir, const std::string& path)
{
    auto recorded = fWatchOf.find(dir);
    int before = recorded == fWatchOf.end() ? -1 : recorded->second;
    int error;
    int wd = TryWatch(path, fWatches.size(), error);
    // Adding a watch for an inode that already has one returns the same descriptor. With 7
    // recorded, 7 means nothing to do, while 9 or a failure means the folder must be read.
    if (wd >= 0 && wd == before)
        return false;
    Record(dir, wd, error);
    return true;
}

bool VolumeWatcher::Record(ino_t dir, int wd, int error)
{
    if (wd < 0) {
        if (error == ENOSPC) {
            if (!fLimitHit) {
                if (!sLimitReported.exchange(true)) {
                    fprintf(stderr,
                        "volume: the limit of inotify watches is reached; changes in some folders are noticed "
                        "only every few seconds (raise fs.inotify.max_user_watches)\n");
                }
                // Set on the first hit only; setting it at each further refusal would keep pushing
                // the reconcile back.
                fNextPeriodic = VolumeFiles::Now() + sPeriodic;
            }
            fLimitHit = true;
        }
        return false;
    }
    // One inode may come back under the same watch (a directory moved).
    auto old = fWatches.find(wd);
    // The descriptor now stands for another node. The former folder's entry goes only if it still
    // names this descriptor, since it may have a newer watch.
    if (old != fWatches.end() && old->second != dir) {
        auto w = fWatchOf.find(old->second);
        if (w != fWatchOf.end() && w->second == wd)
            fWatchOf.erase(w);
    }
    fWatches[wd] = dir;
    fWatchOf[dir] = wd;
    return true;
}

void VolumeWatcher::Unwatch(ino_t dir)
{
    auto w = fWatchOf.find(dir);
    if (w == fWatchOf.end())
        return;
    // The kernel answers with an IN_IGNORED event, which ReadEvents skips because the descriptor
    // is no longer in fWatches.
    inotify_rm_watch(fInotify, w->second);
    fWatches.erase(w->second);
    fWatchOf.erase(w);
}

void VolumeWatcher::UnwatchRemoved(const VolumeTree::Changes& changes, size_t from)
{
    for (size_t i = from; i < changes.removed.size(); i++) {
        if (changes.removed[i].second.isDir)
            Unwatch(changes.removed[i].first);
    }
}

// ---------------------------------------------------------------- events

void VolumeWatcher::ReadEvents(const VolumeTree& tree)
{
    alignas(struct inotify_event) char buffer[64 * 1024];
    bigtime_t now = VolumeFiles::Now();
    for (;;) {
        // The descriptor does not block, so the loop ends once the queue is drained.
        ssize_t n = read(fInotify, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        if (sDropEvents)
            continue;
        for (ssize_t i = 0; i < n;) {
            const struct inotify_event* ev = reinterpret_cast<const struct inotify_event*>(buffer + i);
            i += ssize_t(sizeof(struct inotify_event) + ev->len);
            // Tested before the lookup, because an overflow event belongs to no watch and carries
            // descriptor -1.
            if (ev->mask & IN_Q_OVERFLOW) {
                fOverflow = true;
                continue;
            }
            auto w = fWatches.find(ev->wd);
            if (w == fWatches.end())
                continue;
            ino_t dir = w->second;
            if (ev->mask & IN_IGNORED) {
                auto d = fWatchOf.find(dir);
                // After WatchAfresh the folder may already have a newer descriptor, which the end
                // of the old watch must not erase.
                if (d != fWatchOf.end() && d->second == ev->wd)
                    fWatchOf.erase(d);
                fWatches.erase(w);
                continue;
            }
            Entry key;
            if (ev->len > 0) {
                // The kernel pads the name with zero bytes, and `len` counts them.
                key = {dir, std::string(ev->name, strnlen(ev->name, ev->len))};
            } else if (ev->mask & IN_ATTRIB) {
                // The directory's own attributes: evaluate it in its parent.
                const VolumeTree::Node* self = tree.FindNode(dir);
                if (!self)
                    continue;
                key = {self->directory, self->name};
            } else {
                // Other events without a name, such as the folder's own deletion or move, are left
                // to the watch on its parent, which reports them by name.
                continue;
            }
            // `first` stays as it was, so a steady stream of events cannot put the entry off
            // beyond kFoldMax.
            auto [it, inserted] = fDirty.try_emplace(std::move(key), Dirty{now, now});
            if (!inserted)
                it->second.last = now;
        }
    }
}

bool VolumeWatcher::Pending() const
{
    struct pollfd queued = {fInotify, POLLIN, 0};
    // The poll returns at once. A poll error counts as pending too.
    return !fDirty.empty() || poll(&queued, 1, 0) != 0;
}

std::vector<VolumeWatcher::Entry> VolumeWatcher::TakeDue(bool all)
{
    bigtime_t now = VolumeFiles::Now();
    std::vector<Entry> due;
    for (auto it = fDirty.begin(); it != fDirty.end();) {
        // An entry first touched at 0 and again every 1500 µs is never quiet for 2000 µs, so the
        // second limit makes it due at 30000.
        if (all || now >= it->second.last + kFoldQuiet || now >= it->second.first + kFoldMax) {
            due.push_back(it->first);
            it = fDirty.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

bigtime_t VolumeWatcher::Timeout(bigtime_t now) const
{
    bigtime_t wait = -1;
    for (const auto& [key, d] : fDirty) {
        // With first 0 and last 29000 this is min(31000, 30000), so at 29500 the wait is 500 µs.
        // Overdue entries give 0, as a negative result would read as no deadline.
        bigtime_t due = std::min(d.last + kFoldQuiet, d.first + kFoldMax);
        wait = wait < 0 ? std::max<bigtime_t>(0, due - now) : std::min(wait, std::max<bigtime_t>(0, due - now));
    }
    if (fLimitHit) {
        bigtime_t until = std::max<bigtime_t>(0, fNextPeriodic - now);
        wait = wait < 0 ? until : std::min(wait, until);
    }
    return wait;
}

// Counts from the `now` given, so the next period runs from there rather than from the previous
// due time.
void VolumeWatcher::SchedulePeriodic(bigtime_t now)
{
    fNextPeriodic = now + sPeriodic;
}

}  // namespace platform
