/*
 * Runs a poll loop on one thread that accepts local peers, reads their bytes into bounded buffers,
 * lets a hook consume them and writes out what the hook queued. Start prepares the path, binds,
 * records the socket file's identity and hands the listening descriptor to Run; Stop signals
 * fWake, joins the thread and cleans up. The connections live inside Run and need no lock, while
 * fLock guards the thread handle and the path that callers on other threads reach. In each round a
 * ready connection passes through ReadInput, then FlushOutput, then the checks that may close it.
 */
#include "platform/app/SocketServer.h"
#include "platform/support/ThreadSignals.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

// umask is per process: bind() calls that narrow it take turns.
std::mutex sUmaskLock;

constexpr size_t kReadChunk = 16384;

// Steady time, so setting the system clock neither expires a connection nor prolongs it.
int64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

SocketServer::SocketServer(const Options& options) : fOptions(options) {}

SocketServer::~SocketServer()
{
    Stop();
}

bool SocketServer::MakeAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so that a zero byte from the memset still ends it.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.data(), path.size());
    return true;
}

status_t SocketServer::Probe(const std::string& path)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return B_BAD_VALUE;
    // Non-blocking: a listener with a full backlog must not hold us up.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return status_from_errno(errno);
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Kept before close(), which may overwrite errno. EAGAIN from a non-blocking Unix connect()
    // means a full backlog, and only a listening socket has one.
    int err = errno;
    close(fd);
    if (rc == 0 || err == EAGAIN)
        return B_OK;
    if (err == ENOENT || err == ECONNREFUSED)
        return B_ENTRY_NOT_FOUND;
    return status_from_errno(err);
}

status_t SocketServer::Start(const std::string& path, Existing existing, InputHook hook, std::string* why)
{
    auto fail = [&](status_t status, std::string text) {
        if (why)
            *why = std::move(text);
        return status;
    };
    // Held to the end, so of two concurrent calls the second finds the thread running and gets
    // B_BUSY. The members are set only after every step that can return an error, so such a
    // failure leaves them as they were.
    std::lock_guard<std::mutex> guard(fLock);
    if (fThread.joinable())
        return fail(B_BUSY, "already listening on " + fPath);
    if (path.empty())
        return fail(B_BAD_VALUE, "no socket path");
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return fail(B_NAME_TOO_LONG, "socket path too long: " + path);
    if (!fWake.IsValid())
        return fail(B_NO_MEMORY, "no wake-up for the service thread");

    struct stat st;
    // lstat() judges a symbolic link itself, not its target, so a link at the path is refused as
    // not a socket.
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail(B_FILE_EXISTS, path + " exists and is not a socket; leaving it alone");
        if (existing == Existing::kReplaceStale) {
            // A socket that still answers belongs to a running program.
            status_t alive = Probe(path);
            if (alive == B_OK)
                return fail(B_NAME_IN_USE, "someone listens on " + path);
            // In doubt the file stays: a probe refused with EACCES, say, doesn't prove that the
            // socket is stale.
            if (alive != B_ENTRY_NOT_FOUND)
                return fail(alive, "cannot tell whether anyone listens on " + path);
        }
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            int err = errno;
            return fail(status_from_errno(err), "cannot remove the stale socket " + path + ": " + strerror(err));
        }
    } else if (errno != ENOENT) {
        int err = errno;
        return fail(status_from_errno(err), "cannot look at " + path + ": " + strerror(err));
    }

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        int err = errno;
        return fail(status_from_errno(err), std::string("socket: ") + strerror(err));
    }
    int rc, err;
    {
        // The socket file is created 0600 from the start.
        std::lock_guard<std::mutex> umaskGuard(sUmaskLock);
        // The mask takes away the owner's execute bit and everything from group and others: 0777 &
        // ~0177 = 0600. It is put back right after bind(), since it applies to files made by any
        // thread.
        mode_t old = umask(0177);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        err = errno;
        umask(old);
    }
    // stat() reads the device and inode that Stop compares later. If it or listen() fails, the
    // file bind() just made is removed again.
    if (rc == 0 && (stat(path.c_str(), &st) != 0 || listen(fd, fOptions.backlog) != 0)) {
        rc = -1;
        err = errno;
        unlink(path.c_str());
    }
    if (rc != 0) {
        close(fd);
        return fail(status_from_errno(err), "cannot listen on " + path + ": " + strerror(err));
    }
    fWake.Drain();  // a wake-up left from an earlier Stop
    fPath = path;
    fSocketDevice = st.st_dev;
    fSocketNode = st.st_ino;
    fListenFd = fd;
    // Run gets the descriptor by value, so the loop never has to read fListenFd, which is written
    // under the lock.
    fThread = StartSignalFreeThread([this, fd, hook = std::move(hook)] { Run(fd, hook); });
    return B_OK;
}

void SocketServer::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (!fThread.joinable() || fThread.get_id() == std::this_thread::get_id())
            return;
        fWake.Signal();
        // The handle is moved out so that join() runs without fLock: a hook calling IsRunning() or
        // Path() at that moment needs the lock, and both threads would wait for each other.
        thread = std::move(fThread);
    }
    thread.join();
    std::lock_guard<std::mutex> guard(fLock);
    // Closed only after the join, so Run never polls a descriptor number that has been closed or
    // reused.
    CloseFd(fListenFd);
    // Remove the socket only while it is still ours: a later instance may
    // have put its own there.
    struct stat st;
    if (lstat(fPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == fSocketDevice &&
        st.st_ino == fSocketNode)
        unlink(fPath.c_str());
    fPath.clear();
}

bool SocketServer::IsRunning() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fThread.joinable();
}

bool SocketServer::OnServiceThread() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fThread.joinable() && fThread.get_id() == std::this_thread::get_id();
}

std::string SocketServer::Path() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fPath;
}

// Reads what the peer sent, up to the input bound, and lets the hook
// consume it; again while more is waiting. False when the connection is to
// be dropped.
bool SocketServer::ReadInput(Connection& c, const InputHook& hook)
{
    char buffer[kReadChunk];
    for (;;) {
        bool drained = false;
        bool got = false;
        while (!c.fInputClosed && c.fInput.size() < fOptions.maxInput) {
            // Asks for no more than the room left, so fInput never passes maxInput: with 81920
            // allowed and 80000 held, at most 1920 bytes are read.
            ssize_t n = read(c.fFd, buffer, std::min(sizeof(buffer), fOptions.maxInput - c.fInput.size()));
            if (n > 0) {
                c.fInput.append(buffer, size_t(n));
                got = true;
            } else if (n == 0) {
                // The end of input counts as news, so the hook runs once more and can deal with an
                // unfinished last message.
                c.fInputClosed = true;
                got = true;
            } else if (errno != EINTR) {
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return false;
                drained = true;
                break;
            }
        }
        if (got)
            hook(c);
        // Tested before the output bound, so a finished connection still gets to send everything
        // it queued.
        if (c.fFinished)
            return true;
        if (c.fOutput.size() > fOptions.maxPendingOutput)
            return false;
        // A hook that leaves the buffer full is waiting for more than any
        // frame may hold.
        if (c.fInput.size() >= fOptions.maxInput)
            return false;
        // Otherwise the buffer filled up before the socket was empty; the hook has made room, so
        // reading goes on.
        if (drained || c.fInputClosed)
            return true;
    }
}

// Writes as much queued output as the socket takes. False on failure.
bool SocketServer::FlushOutput(Connection& c)
{
    while (!c.fOutput.empty()) {
        ssize_t n = send(c.fFd, c.fOutput.data(), c.fOutput.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.fOutput.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full socket buffer is no failure: the rest stays queued and Run asks for POLLOUT.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void SocketServer::Run(int listenFd, InputHook hook)
{
    std::vector<std::unique_ptr<Connection>> connections;
    std::vector<pollfd> fds;
    const uid_t self = geteuid();
    for (;;) {
        const int64 now = NowMs();
        // -1 waits without limit. Otherwise the nearest deadline wins: with 1200 and 300 ms left,
        // poll() waits 300.
        int timeout = -1;
        for (auto& c : connections) {
            if (c->fDeadline != 0) {
                int64 left = std::max<int64>(0, c->fDeadline - now);
                if (timeout < 0 || left < timeout)
                    timeout = int(left);
            }
        }
        // The order is fixed: entry 0 is the wake-up, 1 the listener, and i + 2 belongs to
        // connections[i].
        fds.clear();
        fds.push_back({fWake.Fd(), POLLIN, 0});
        // At the limit the listener is polled for nothing, so waiting callers don't wake the loop
        // over and over.
        fds.push_back({listenFd, short(connections.size() < fOptions.maxConnections ? POLLIN : 0), 0});
        for (auto& c : connections) {
            // A socket at its end stays readable, so asking for POLLIN again would make the loop
            // spin.
            short events = c->fInputClosed || c->fFinished ? 0 : POLLIN;
            if (!c->fOutput.empty())
                events |= POLLOUT;
            fds.push_back({c->fFd, events, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;

        // Serve the connections first: the list grows below.
        const int64 after = NowMs();
        for (size_t i = 0; i < connections.size(); ++i) {
            Connection& c = *connections[i];
            short revents = fds[i + 2].revents;
            bool keep = true;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                // Nothing more is read here; a hang-up alone still lets FlushOutput try the queued
                // bytes, while an error ends the connection.
                if (c.fInputClosed || c.fFinished)
                    keep = (revents & POLLERR) == 0;
                else
                    keep = ReadInput(c, hook);
            }
            if (keep)
                keep = FlushOutput(c);
            if (keep && (c.fInputClosed || c.fFinished) && c.fOutput.empty())
                keep = false;
            // Uses the time taken after poll(), so the deadline that ended the wait counts in this
            // same round.
            if (keep && c.fDeadline != 0 && after >= c.fDeadline)
                keep = false;
            // Just marks the entry with -1. Erasing it inside the loop would shift the later
            // connections away from their poll entries.
            if (!keep)
                CloseFd(c.fFd);
        }
        std::erase_if(connections, [](const std::unique_ptr<Connection>& c) { return c->fFd < 0; });

        // Takes one caller a round; if more wait, the next poll() returns at once.
        if (fds[1].revents & POLLIN) {
            int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ucred cred;
                socklen_t length = sizeof(cred);
                // The kernel supplies the peer's uid, so this check doesn't depend on the file's
                // mode: even root, which passes file permissions, is refused unless we run as
                // root.
                if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred) ||
                    cred.uid != self) {
                    close(fd);  // another user: closed without a word
                } else {
                    auto c = std::make_unique<Connection>();
                    c->fFd = fd;
                    if (fOptions.deadlineMs > 0)
                        c->fDeadline = NowMs() + fOptions.deadlineMs;
                    connections.push_back(std::move(c));
                }
            }
        }
    }
    for (auto& c : connections)
        CloseFd(c->fFd);
}

}  // namespace platform
