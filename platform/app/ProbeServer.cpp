/*
 * Turns bytes arriving on a Unix socket into calls of registered handlers, and gives the client
 * for the same line protocol. SocketServer owns the thread and the connections; its hook,
 * ServeInput, cuts the input into lines, HandleLine parses each and finds its handler, and the
 * answers return through the connection's output queue. The handler map is shared between threads,
 * and fLock covers just the lookup or the insertion. The client end keeps bytes read past a
 * newline for the next ReadLine, so answers come out in the order they arrived.
 */
#include "platform/app/ProbeServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace platform {

namespace {

// Resets the caller's descriptor to -1, so a second call does nothing instead of closing a number
// the system may have given out again.
void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

Json ErrorAnswer(const std::string& message)
{
    Json answer = Json::MakeObject();
    answer.set("ok", false);
    answer.set("error", message);
    return answer;
}

// Rounds down to whole milliseconds and stops at 0: 0.4 ms left gives 0, which callers take as
// timed out. A negative number would make poll() wait forever.
int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

// maxInput lies above kMaxLine so that ServeInput sees an overlong line before the server drops
// the connection for a full buffer: 65536 + 16384 = 81920 bytes, which leaves room for at least
// 16384 more after each call of the hook.
SocketServer::Options ServerOptions()
{
    SocketServer::Options options;
    options.maxConnections = ProbeServer::kMaxClients;
    // The line handler never leaves more than kMaxLine unconsumed.
    options.maxInput = ProbeServer::kMaxLine + 16384;
    options.maxPendingOutput = ProbeServer::kMaxPendingOutput;
    return options;  // no deadline: tools stay connected for a whole session
}

}  // namespace

ProbeServer::ProbeServer() : fServer(ServerOptions()) {}

ProbeServer::~ProbeServer()
{
    Stop();
}

void ProbeServer::RegisterOp(const std::string& op, Handler handler)
{
    std::lock_guard<std::mutex> guard(fLock);
    fHandlers[op] = std::move(handler);
}

status_t ProbeServer::StartFromEnvironment()
{
    const char* path = getenv(kEnvironmentVariable);
    if (!path || !*path)
        return B_OK;
    return Start(path);
}

status_t ProbeServer::Start(const std::string& socketPath)
{
    return fServer.Start(socketPath, SocketServer::Existing::kReplaceStale,
                         [this](SocketServer::Connection& c) { ServeInput(c); });
}

void ProbeServer::Stop()
{
    fServer.Stop();
}

bool ProbeServer::IsRunning() const
{
    return fServer.IsRunning();
}

std::string ProbeServer::Path() const
{
    return fServer.Path();
}

std::string ProbeServer::HandleLine(std::string_view line)
{
    // Lines may end in CRLF. The '\r' goes before the length check, so it doesn't count towards
    // kMaxLine here.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() > kMaxLine)
        return ErrorAnswer("request line too long").Serialize();

    Json::Limits limits;
    limits.maxInput = kMaxLine;
    limits.maxString = kMaxLine;
    Json request;
    std::string error;
    if (!Json::Parse(line, request, error, limits))
        return ErrorAnswer("malformed request: " + error).Serialize();
    if (!request.IsObject())
        return ErrorAnswer("request is not an object").Serialize();
    const Json& op = request.get("op");
    if (!op.IsString())
        return ErrorAnswer("request has no op").Serialize();

    // The handler is copied under the lock and called without it. A slow handler then doesn't hold
    // up RegisterOp, a handler may register ops itself without deadlock, and one that is replaced
    // meanwhile stays alive for this call.
    Handler handler;
    {
        std::lock_guard<std::mutex> guard(fLock);
        auto it = fHandlers.find(op.StringRef());
        if (it != fHandlers.end())
            handler = it->second;
    }
    // An empty function registered for the op ends here too, so the call below has a target.
    if (!handler)
        return ErrorAnswer("unknown op: " + op.StringRef()).Serialize();

    Json result;
    try {
        result = handler(request);
    } catch (const std::exception& e) {
        return ErrorAnswer(op.StringRef() + " failed: " + e.what()).Serialize();
    } catch (...) {
        return ErrorAnswer(op.StringRef() + " failed").Serialize();
    }

    // For a request with "id":7, a handler's {"n":3} becomes ok true, n 3, id 7; a returned 5
    // becomes ok true, value 5, id 7; null gives just ok and id.
    Json answer = Json::MakeObject();
    if (!result.IsObject() || !result.has("ok"))
        answer.set("ok", true);
    if (result.IsObject()) {
        for (const Json::Member& m : result.members())
            answer.set(m.first, m.second);
    } else if (!result.IsNull()) {
        answer.set("value", result);
    }
    if (request.has("id") && !answer.has("id"))
        answer.set("id", request.get("id"));
    return answer.Serialize();
}

// Answers every complete line the client sent. A line longer than kMaxLine
// is answered once with an error and skipped up to its newline.
void ProbeServer::ServeInput(SocketServer::Connection& c)
{
    if (!c.State().has_value())
        c.State() = false;
    // A reference into the connection's own state, so the flag set below lasts until the next
    // call, when more of the same line may arrive.
    bool& discarding = *std::any_cast<bool>(&c.State());
    std::string& input = c.Input();
    auto queue = [&c](std::string_view answer) {
        c.Send(answer);
        c.Send("\n");
    };
    size_t start = 0;
    for (;;) {
        size_t newline = input.find('\n', start);
        if (newline == std::string::npos)
            break;
        // This newline ends the overlong line already answered: its tail is dropped and the next
        // line counts again.
        if (discarding)
            discarding = false;
        else
            queue(HandleLine(std::string_view(input).substr(start, newline - start)));
        start = newline + 1;
    }
    input.erase(0, start);
    // What remains is an unfinished line. If 70000 bytes came without a newline, the error is
    // queued once and the buffer emptied; later pieces are dropped silently until the newline.
    if (input.size() > kMaxLine) {
        if (!discarding)
            queue(ErrorAnswer("request line too long").Serialize());
        discarding = true;
        input.clear();
    }
    if (c.InputClosed()) {
        // The client has finished sending; a last line without its newline
        // is still a request.
        if (!discarding && !input.empty())
            queue(HandleLine(input));
        input.clear();
    }
}

// -- ProbeClient --------------------------------------------------------

ProbeClient::~ProbeClient()
{
    Close();
}

status_t ProbeClient::Connect(const std::string& socketPath)
{
    Close();
    sockaddr_un address;
    if (!SocketServer::MakeAddress(socketPath, address))
        return B_BAD_VALUE;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return status_from_errno(errno);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int err = errno;
        close(fd);
        return status_from_errno(err);
    }
    // Non-blocking only after connect(), which may wait; from here on send() and read() return at
    // once and poll() does the waiting, bounded by the deadline.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fFd = fd;
    return B_OK;
}

void ProbeClient::Close()
{
    CloseFd(fFd);
    fBuffer.clear();
}

status_t ProbeClient::SendLine(std::string_view line, int timeoutMs)
{
    if (fFd < 0)
        return B_NO_INIT;
    std::string data(line);
    data += '\n';
    // One deadline for the whole line, not for each send(). A timeout may leave part of the line
    // already sent.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = send(fFd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fFd, POLLOUT, 0};
            int left = RemainingMs(deadline);
            // A poll() that fails, as on a signal, isn't 0, so the loop tries send() again with
            // the time that is left.
            if (left == 0 || poll(&p, 1, left) == 0)
                return B_TIMED_OUT;
            continue;
        }
        return B_IO_ERROR;
    }
    return B_OK;
}

status_t ProbeClient::ReadLine(std::string& line, int timeoutMs)
{
    if (fFd < 0)
        return B_NO_INIT;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer comes first: a line that arrived along with an earlier one is returned
        // without touching the socket, even with a timeout of 0.
        size_t newline = fBuffer.find('\n');
        if (newline != std::string::npos) {
            line = fBuffer.substr(0, newline);
            fBuffer.erase(0, newline + 1);
            return B_OK;
        }
        if (fBuffer.size() > kMaxAnswer)
            return B_BUFFER_OVERFLOW;
        char buffer[16384];
        ssize_t n = read(fFd, buffer, sizeof(buffer));
        if (n > 0) {
            fBuffer.append(buffer, size_t(n));
            continue;
        }
        if (n == 0)
            return B_IO_ERROR;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return B_IO_ERROR;
        pollfd p = {fFd, POLLIN, 0};
        int left = RemainingMs(deadline);
        if (left == 0 || poll(&p, 1, left) == 0)
            return B_TIMED_OUT;
    }
}

// Sending and reading each get the full timeout, so with 5000 ms the call may take about 10000 ms.
status_t ProbeClient::Request(const Json& request, Json& answer, int timeoutMs)
{
    status_t status = SendLine(request.Serialize(), timeoutMs);
    if (status != B_OK)
        return status;
    std::string line;
    status = ReadLine(line, timeoutMs);
    if (status != B_OK)
        return status;
    Json::Limits limits;
    limits.maxInput = kMaxAnswer;
    limits.maxString = kMaxAnswer;
    std::string error;
    return Json::Parse(line, answer, error, limits) ? B_OK : B_BAD_DATA;
}

}  // namespace platform
