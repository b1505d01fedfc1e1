// A Unix-socket server with one service thread, shared by the single-launch
// channel and the inspector. It binds the socket under a private umask (the
// file is 0600 from its first moment), serves only peers of our own uid,
// keeps every connection's unread input within a bound, and drops a
// connection that outlives its deadline, so an idle or slow client never
// holds up the others. Its owner speaks the protocol: a hook sees each
// connection's input as it arrives and queues the answers.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <any>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/support/EventWake.h"
#include "platform/support/SupportDefs.h"

namespace platform {

class SocketServer {
public:
    // One accepted connection, seen only by the service thread.
    class Connection {
    public:
        // What the peer sent and the hook has not consumed yet; the hook
        // erases what it used.
        std::string& Input() { return fInput; }
        // The peer has finished sending.
        bool InputClosed() const { return fInputClosed; }
        // Queues bytes for the peer.
        void Send(std::string_view bytes) { fOutput.append(bytes); }
        // Reads no more; the connection closes once its queued bytes are sent.
        void Finish() { fFinished = true; }
        bool Finished() const { return fFinished; }
        // Whatever the owner keeps for this connection; empty at first.
        std::any& State() { return fState; }

    private:
        friend class SocketServer;
        int fFd = -1;
        int64 fDeadline = 0;  // steady ms; 0 when none
        std::string fInput;
        std::string fOutput;
        bool fInputClosed = false;
        bool fFinished = false;
        std::any fState;
    };

    struct Options {
        size_t maxConnections = 16;  // beyond this, callers wait in the backlog
        int backlog = 16;
        // A connection whose unconsumed input reaches this is dropped.
        size_t maxInput = 64 * 1024;
        // A peer that leaves more than this of our answers unread is dropped.
        size_t maxPendingOutput = 64u << 20;
        // A connection is dropped this long after it was accepted; 0: never.
        int deadlineMs = 0;
    };

    // Called on the service thread whenever new input arrived or the peer
    // finished sending. Not called again once the connection is Finish()ed.
    using InputHook = std::function<void(Connection&)>;

    // What Start does with a socket file already at the path.
    enum class Existing {
        kReplaceStale,  // replace it only when nobody listens (else B_NAME_IN_USE)
        kReplace,       // the caller knows it is stale: always replace it
    };

    explicit SocketServer(const Options& options);
    ~SocketServer();  // stops
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Listens on `path` and starts the service thread. Anything there that
    // is not a socket gives B_FILE_EXISTS and is left alone. `why` (when
    // given) tells a person what went wrong.
    status_t Start(const std::string& path, Existing existing, InputHook hook, std::string* why = nullptr);
    // Wakes and joins the service thread, closes every connection and
    // removes the socket file while it is still the one we made. Does
    // nothing when called on the service thread (it would wait for itself).
    void Stop();

    bool IsRunning() const;
    bool OnServiceThread() const;
    std::string Path() const;

    // Fills a socket address; false when the path is empty or too long.
    static bool MakeAddress(const std::string& path, sockaddr_un& address);
    // Whether something listens on `path`: B_OK when a connection was taken
    // (or the backlog is full), B_ENTRY_NOT_FOUND when there is no socket or
    // nobody listens on it, another error when that cannot be told.
    static status_t Probe(const std::string& path);

private:
    void Run(int listenFd, InputHook hook);
    bool ReadInput(Connection& connection, const InputHook& hook);
    bool FlushOutput(Connection& connection);

    const Options fOptions;
    mutable std::mutex fLock;
    EventWake fWake;
    std::string fPath;
    dev_t fSocketDevice = 0;
    ino_t fSocketNode = 0;
    int fListenFd = -1;
    std::thread fThread;
};

}  // namespace platform
