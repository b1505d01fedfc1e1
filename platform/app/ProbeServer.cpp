#include "platform/app/ProbeServer.h"
#include "platform/support/ThreadSignals.h"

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
#include <memory>
#include <vector>

namespace platform {

namespace {

// umask is per process: bind() calls that narrow it take turns.
std::mutex sUmaskLock;

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.data(), path.size());
    return true;
}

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

int RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

}  // namespace

struct ProbeServer::Client {
    int fd = -1;
    std::string input;
    std::string output;
    bool discarding = false;  // inside a line that was too long
    bool inputClosed = false;
};

ProbeServer::ProbeServer() = default;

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
    std::lock_guard<std::mutex> guard(fLock);
    if (fThread.joinable())
        return B_BUSY;
    sockaddr_un address;
    if (socketPath.empty())
        return B_BAD_VALUE;
    if (!FillAddress(socketPath, address))
        return B_NAME_TOO_LONG;

    struct stat st;
    if (lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return B_FILE_EXISTS;
        // A socket that still answers belongs to a running program.
        // (Non-blocking: a busy listener must not hold us up.)
        int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (probe < 0)
            return status_from_errno(errno);
        int rc = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        int err = errno;
        close(probe);
        if (rc == 0 || err == EAGAIN)
            return B_NAME_IN_USE;
        if (err != ECONNREFUSED)
            return status_from_errno(err);
        if (unlink(socketPath.c_str()) != 0 && errno != ENOENT)
            return status_from_errno(errno);
    } else if (errno != ENOENT) {
        return status_from_errno(errno);
    }

    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return status_from_errno(errno);
    int rc, err;
    {
        // The socket file is created 0600 from the start.
        std::lock_guard<std::mutex> umaskGuard(sUmaskLock);
        mode_t old = umask(0177);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        err = errno;
        umask(old);
    }
    if (rc != 0) {
        close(fd);
        return status_from_errno(err);
    }
    if (stat(socketPath.c_str(), &st) != 0 || listen(fd, 16) != 0) {
        err = errno;
        close(fd);
        unlink(socketPath.c_str());
        return status_from_errno(err);
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        err = errno;
        close(fd);
        unlink(socketPath.c_str());
        return status_from_errno(err);
    }
    fPath = socketPath;
    fSocketDevice = st.st_dev;
    fSocketNode = st.st_ino;
    fListenFd = fd;
    fWakeRead = wake[0];
    fWakeWrite = wake[1];
    fThread = StartSignalFreeThread([this] { Run(); });
    return B_OK;
}

void ProbeServer::Stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (!fThread.joinable())
            return;
        if (fThread.get_id() == std::this_thread::get_id())
            return;  // from a handler: joining ourselves would never end
        char byte = 1;
        ssize_t ignored = write(fWakeWrite, &byte, 1);
        (void)ignored;
        thread = std::move(fThread);
    }
    thread.join();
    std::lock_guard<std::mutex> guard(fLock);
    CloseFd(fListenFd);
    CloseFd(fWakeRead);
    CloseFd(fWakeWrite);
    // Remove the socket only while it is still ours.
    struct stat st;
    if (lstat(fPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == fSocketDevice &&
        st.st_ino == fSocketNode)
        unlink(fPath.c_str());
    fPath.clear();
}

bool ProbeServer::IsRunning() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fThread.joinable();
}

std::string ProbeServer::Path() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fPath;
}

std::string ProbeServer::HandleLine(std::string_view line)
{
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

    Handler handler;
    {
        std::lock_guard<std::mutex> guard(fLock);
        auto it = fHandlers.find(op.StringRef());
        if (it != fHandlers.end())
            handler = it->second;
    }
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

void ProbeServer::Queue(Client& client, std::string_view answer)
{
    client.output.append(answer);
    client.output += '\n';
}

// Reads what the client sent and answers every complete line. False when
// the connection is to be closed.
bool ProbeServer::ServeInput(Client& client)
{
    char buffer[16384];
    for (;;) {
        ssize_t n = read(client.fd, buffer, sizeof(buffer));
        if (n > 0) {
            client.input.append(buffer, size_t(n));
            size_t start = 0;
            for (;;) {
                size_t newline = client.input.find('\n', start);
                if (newline == std::string::npos)
                    break;
                if (client.discarding)
                    client.discarding = false;
                else
                    Queue(client, HandleLine(std::string_view(client.input).substr(start, newline - start)));
                start = newline + 1;
            }
            client.input.erase(0, start);
            if (client.input.size() > kMaxLine) {
                if (!client.discarding)
                    Queue(client, ErrorAnswer("request line too long").Serialize());
                client.discarding = true;
                client.input.clear();
            }
            if (client.output.size() > kMaxPendingOutput)
                return false;
            continue;
        }
        if (n == 0) {
            // The client has finished sending; a last line without its
            // newline is still a request.
            if (!client.discarding && !client.input.empty())
                Queue(client, HandleLine(client.input));
            client.input.clear();
            client.inputClosed = true;
            return true;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Writes as much pending output as the socket takes. False on failure.
bool ProbeServer::FlushOutput(Client& client)
{
    while (!client.output.empty()) {
        ssize_t n = send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL);
        if (n > 0) {
            client.output.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void ProbeServer::Run()
{
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<pollfd> fds;
    const uid_t self = geteuid();
    for (;;) {
        fds.clear();
        fds.push_back({fWakeRead, POLLIN, 0});
        fds.push_back({fListenFd, short(clients.size() < kMaxClients ? POLLIN : 0), 0});
        for (auto& c : clients) {
            short events = c->inputClosed ? 0 : POLLIN;
            if (!c->output.empty())
                events |= POLLOUT;
            fds.push_back({c->fd, events, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;

        // Serve the clients first: the vector of clients grows below.
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = *clients[i];
            short revents = fds[i + 2].revents;
            bool keep = true;
            if (revents & (POLLIN | POLLHUP | POLLERR))
                keep = c.inputClosed ? (revents & POLLERR) == 0 : ServeInput(c);
            if (keep)
                keep = FlushOutput(c);
            if (keep && c.inputClosed && c.output.empty())
                keep = false;
            if (!keep)
                CloseFd(c.fd);
        }
        std::erase_if(clients, [](const std::unique_ptr<Client>& c) { return c->fd < 0; });

        if (fds[1].revents & POLLIN) {
            int fd = accept4(fListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                ucred cred;
                socklen_t length = sizeof(cred);
                if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred) ||
                    cred.uid != self) {
                    close(fd);
                } else {
                    auto client = std::make_unique<Client>();
                    client->fd = fd;
                    clients.push_back(std::move(client));
                }
            }
        }
    }
    for (auto& c : clients)
        CloseFd(c->fd);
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
    if (!FillAddress(socketPath, address))
        return B_BAD_VALUE;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return status_from_errno(errno);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int err = errno;
        close(fd);
        return status_from_errno(err);
    }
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
