// Single launch: the first instance of an application listens on a Unix
// socket named after its signature; a later launch hands its working
// directory, arguments and files to it there and exits.
//
// The socket lies in $XDG_RUNTIME_DIR, or in /tmp/rw-<uid> when that is
// unset or unusable. A lock file beside it (flock, held by the primary for
// its whole life) decides who is primary, so two launches at the same moment
// cannot both win and a socket left by a crashed instance is known to be
// stale. Only peers of our own uid are served; a request travels as one
// size-bounded frame that is checked in full before use. Launches are served
// side by side, each within a short deadline, so a client that connects and
// falls silent never holds up a real launch. A launch that finds another
// instance but cannot hand itself over says so and does not run beside it.
//
// LaunchRequest, the value that travels, is the public launch_request
// (SingleLaunch.h, the face the application uses).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/SingleLaunch.h"
#include "platform/app/SocketServer.h"
#include "platform/support/SupportDefs.h"

namespace platform {

enum class LaunchResult {
    kPrimary,    // we listen now; later launches reach onRequest
    kForwarded,  // the running instance took our launch: exit 0
    // Another instance runs (it holds the lock, or its socket answers) but
    // did not take our launch in time: do not run a second copy; say so
    // (ErrorText()) and fail.
    kUnreachable,
    // No single launch here and no sign of another instance (no private
    // folder for the socket, a request too large to travel, ...): run
    // standalone and say so (ErrorText()).
    kError,
};

class LaunchChannel {
public:
    // Frame: "RWLR", version (u16), zero (u16), frame length (u32), argument
    // count (u32), file count (u32), then the working directory, the
    // arguments and the files, each a u32 length and its bytes. Integers are
    // little-endian.
    static constexpr size_t kHeaderSize = 20;
    static constexpr uint16 kVersion = 1;
    static constexpr size_t kMaxFrame = 1u << 20;
    static constexpr size_t kMaxStrings = 4096;  // the working directory included
    static constexpr size_t kMaxString = 64 * 1024;
    // The answer to a frame: one byte.
    static constexpr char kAccepted = 0x06;
    static constexpr char kRefused = 0x15;

    using RequestHook = std::function<void(LaunchRequest)>;

    LaunchChannel();
    ~LaunchChannel();  // releases
    LaunchChannel(const LaunchChannel&) = delete;
    LaunchChannel& operator=(const LaunchChannel&) = delete;

    // How long a served launch may take to send its frame; one that is
    // slower (or sends nothing) is dropped, and never holds up the others.
    static constexpr int kFrameDeadlineMs = 1000;
    // Launches served at once; more wait in the socket's backlog.
    static constexpr size_t kMaxConnections = 64;

    // Tries to become the primary instance of `signature`. As primary,
    // `onRequest` is called on the channel's own thread for every later
    // launch, before that launch is told it was accepted; `mine` is not
    // passed to it (the caller handles its own launch). Waits at most a few
    // seconds for an instance that is still starting, and a few more for
    // one that does not answer.
    LaunchResult Claim(const std::string& signature, const LaunchRequest& mine, RequestHook onRequest);
    // Stops serving, removes the socket and gives up the lock. Not to be
    // called from onRequest.
    void Release();

    bool IsPrimary() const;
    std::string SocketPath() const;
    // Why the last Claim gave kError.
    std::string ErrorText() const;

    // The pure halves of the wire format (also used by the fuzz target).
    // EncodeFrame refuses requests that ParseFrame would refuse.
    static status_t EncodeFrame(const LaunchRequest& request, std::string& frame);
    static status_t ParseFrame(const void* data, size_t size, LaunchRequest& out, std::string* why = nullptr);

    // The signature as a file name: letters, digits, '.', '-' and '_' kept,
    // everything else '_', at most 64 bytes; empty when nothing is left.
    static std::string SanitizeSignature(std::string_view signature);
    // The folder for the socket: $XDG_RUNTIME_DIR when it is a folder of
    // ours that nobody else may write to, else /tmp/rw-<uid>.
    static status_t ChannelDirectory(std::string& directory, std::string& why);
    // Creates `path` 0700 when missing; accepts it only as a real folder
    // (not a symlink) owned by us that nobody else may write to.
    static status_t EnsurePrivateDirectory(const std::string& path);

private:
    status_t Forward(const std::string& frame, std::string& why);
    void ServeInput(SocketServer::Connection& connection);

    mutable std::mutex fLock;
    RequestHook fOnRequest;
    std::string fSocketPath;
    std::string fError;
    int fLockFd = -1;
    SocketServer fServer;
};

}  // namespace platform
