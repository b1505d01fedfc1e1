// The inspector: a local channel through which tests and tools look into the
// running program and drive it. It listens only when RW_INSPECTOR names a
// Unix socket path; the socket is the user's alone (mode 0600, peers of
// another uid are refused). Requests and answers are JSON objects, one per
// line; a request names its "op" and the handler registered for that op
// answers it.
//
// ProbeClient, the other end, lives here too: it exists only to talk to
// this server (tests, tools).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/app/SocketServer.h"
#include "platform/support/Json.h"
#include "platform/support/SupportDefs.h"

namespace platform {

class ProbeServer {
public:
    using Handler = std::function<Json(const Json& request)>;

    static constexpr const char* kEnvironmentVariable = "RW_INSPECTOR";
    // Longest request line; a longer one is answered with an error and
    // skipped up to its newline.
    static constexpr size_t kMaxLine = 64 * 1024;
    static constexpr size_t kMaxClients = 16;
    // A client that stops reading its answers is dropped past this.
    static constexpr size_t kMaxPendingOutput = 64u << 20;

    ProbeServer();
    ~ProbeServer();  // stops
    ProbeServer(const ProbeServer&) = delete;
    ProbeServer& operator=(const ProbeServer&) = delete;

    // Handlers may be registered before or after Start(); a later one
    // replaces an earlier one of the same op. They run on the server's
    // thread, one at a time. What a handler returns becomes the answer: an
    // object gets "ok":true unless it sets "ok" itself (and the request's
    // "id" unless it sets one); another value is answered as {"value":...}.
    // A handler that throws is answered with {"ok":false,"error":...}.
    void RegisterOp(const std::string& op, Handler handler);

    // Starts on the path in RW_INSPECTOR. Absent or empty: nothing listens
    // and the result is B_OK.
    status_t StartFromEnvironment();
    // Listens on `socketPath`. A stale socket there (nobody answers) is
    // replaced; a live one gives B_NAME_IN_USE and anything that is not a
    // socket gives B_FILE_EXISTS (and is left alone).
    status_t Start(const std::string& socketPath);
    // Closes every connection, joins the thread and removes the socket.
    // Not to be called from a handler.
    void Stop();

    bool IsRunning() const;
    std::string Path() const;

    // The answer (one line, no newline) to one request line: what the
    // server's thread does for each line it reads.
    std::string HandleLine(std::string_view line);

private:
    void ServeInput(SocketServer::Connection& connection);

    mutable std::mutex fLock;
    std::map<std::string, Handler, std::less<>> fHandlers;
    SocketServer fServer;
};

// A blocking client with timeouts: connect, send a request line, read an
// answer line.
class ProbeClient {
public:
    static constexpr size_t kMaxAnswer = 64u << 20;

    ProbeClient() = default;
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    status_t Connect(const std::string& socketPath);
    void Close();
    bool IsConnected() const { return fFd >= 0; }

    // Sends `line` and a newline (raw; no check that it is JSON).
    status_t SendLine(std::string_view line, int timeoutMs = 5000);
    // Reads the next line without its newline. B_TIMED_OUT when none came in
    // time, B_IO_ERROR when the server closed the connection.
    status_t ReadLine(std::string& line, int timeoutMs = 5000);
    // SendLine(request) then ReadLine, parsed.
    status_t Request(const Json& request, Json& answer, int timeoutMs = 5000);

private:
    int fFd = -1;
    std::string fBuffer;
};

}  // namespace platform
