#include "platform/app/LaunchChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr char kMagic[4] = {'R', 'W', 'L', 'R'};
// How long a launch waits for an instance that holds the lock but does not
// listen yet, and how long either side waits for the other's bytes.
constexpr int64 kStartupWaitMs = 3000;
constexpr int64 kExchangeWaitMs = 5000;

int64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int RemainingMs(int64 deadline)
{
    int64 left = deadline - NowMs();
    return left < 0 ? 0 : int(left);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads the one-byte answer before the deadline; false when the peer
// closed or took too long.
bool ReadByte(int fd, char& byte, int64 deadline)
{
    for (;;) {
        ssize_t n = read(fd, &byte, 1);
        if (n == 1)
            return true;
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd p = {fd, POLLIN, 0};
        int left = RemainingMs(deadline);
        if (left == 0 || poll(&p, 1, left) <= 0)
            return false;
    }
}

void PutU16(std::string& out, uint16 v)
{
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void PutU32(std::string& out, uint32 v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

uint32 GetU32(const unsigned char* p)
{
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

uint16 GetU16(const unsigned char* p)
{
    return uint16(p[0] | (p[1] << 8));
}

// Why a string may not travel, or nullptr when it may.
const char* CheckString(std::string_view s)
{
    if (s.size() > LaunchChannel::kMaxString)
        return "string too long";
    if (s.find('\0') != std::string_view::npos)
        return "zero byte in string";
    return nullptr;
}

bool Refuse(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

// Checks the fixed header against the whole frame's size as announced.
// Used by the parser and, before the body is read, by the server.
bool CheckHeader(const unsigned char* p, size_t available, uint32& length, std::string* why)
{
    if (available < LaunchChannel::kHeaderSize)
        return Refuse(why, "truncated header");
    if (memcmp(p, kMagic, 4) != 0)
        return Refuse(why, "bad magic");
    if (GetU16(p + 4) != LaunchChannel::kVersion)
        return Refuse(why, "unknown version");
    if (GetU16(p + 6) != 0)
        return Refuse(why, "reserved field set");
    length = GetU32(p + 8);
    if (length < LaunchChannel::kHeaderSize)
        return Refuse(why, "frame length too small");
    if (length > LaunchChannel::kMaxFrame)
        return Refuse(why, "frame too large");
    uint64 strings = 1 + uint64(GetU32(p + 12)) + uint64(GetU32(p + 16));
    if (strings > LaunchChannel::kMaxStrings)
        return Refuse(why, "too many strings");
    // Every string needs at least its length field.
    if (strings * 4 > length - LaunchChannel::kHeaderSize)
        return Refuse(why, "counts exceed the frame");
    return true;
}

SocketServer::Options ServerOptions()
{
    SocketServer::Options options;
    options.maxConnections = LaunchChannel::kMaxConnections;
    options.backlog = int(LaunchChannel::kMaxConnections);
    // Room for the largest frame and a little more, so that a sender who
    // goes on past its frame is seen and refused.
    options.maxInput = LaunchChannel::kMaxFrame + 16384;
    options.maxPendingOutput = 16;  // one byte of answer
    options.deadlineMs = LaunchChannel::kFrameDeadlineMs;
    return options;
}

}  // namespace

LaunchChannel::LaunchChannel() : fServer(ServerOptions()) {}

LaunchChannel::~LaunchChannel()
{
    Release();
}

// -- Wire format --------------------------------------------------------------

status_t LaunchChannel::EncodeFrame(const LaunchRequest& request, std::string& frame)
{
    if (!request.workingDirectory.empty() && request.workingDirectory[0] != '/')
        return B_BAD_VALUE;
    if (1 + request.arguments.size() + request.files.size() > kMaxStrings)
        return B_BAD_VALUE;
    size_t total = kHeaderSize + 4 + request.workingDirectory.size();
    if (CheckString(request.workingDirectory))
        return B_BAD_VALUE;
    for (const std::string& s : request.arguments) {
        if (CheckString(s))
            return B_BAD_VALUE;
        total += 4 + s.size();
    }
    for (const std::string& s : request.files) {
        if (CheckString(s) || s.empty() || s[0] != '/')
            return B_BAD_VALUE;
        total += 4 + s.size();
    }
    if (total > kMaxFrame)
        return B_BAD_VALUE;

    frame.clear();
    frame.reserve(total);
    frame.append(kMagic, 4);
    PutU16(frame, kVersion);
    PutU16(frame, 0);
    PutU32(frame, uint32(total));
    PutU32(frame, uint32(request.arguments.size()));
    PutU32(frame, uint32(request.files.size()));
    auto put = [&](const std::string& s) {
        PutU32(frame, uint32(s.size()));
        frame += s;
    };
    put(request.workingDirectory);
    for (const std::string& s : request.arguments)
        put(s);
    for (const std::string& s : request.files)
        put(s);
    return B_OK;
}

status_t LaunchChannel::ParseFrame(const void* data, size_t size, LaunchRequest& out, std::string* why)
{
    const auto* p = static_cast<const unsigned char*>(data);
    uint32 length;
    if (!data || !CheckHeader(p, size, length, why))
        return B_BAD_DATA;
    if (length != size) {
        Refuse(why, length > size ? "truncated frame" : "bytes after the frame");
        return B_BAD_DATA;
    }
    const uint32 argumentCount = GetU32(p + 12);
    const uint32 fileCount = GetU32(p + 16);
    size_t offset = kHeaderSize;
    auto next = [&](std::string& s) {
        if (size - offset < 4)
            return Refuse(why, "truncated string length");
        uint32 n = GetU32(p + offset);
        offset += 4;
        if (n > kMaxString)
            return Refuse(why, "string too long");
        if (n > size - offset)
            return Refuse(why, "string runs past the frame");
        s.assign(reinterpret_cast<const char*>(p + offset), n);
        offset += n;
        if (s.find('\0') != std::string::npos)
            return Refuse(why, "zero byte in string");
        return true;
    };

    LaunchRequest request;
    if (!next(request.workingDirectory))
        return B_BAD_DATA;
    if (!request.workingDirectory.empty() && request.workingDirectory[0] != '/') {
        Refuse(why, "relative working directory");
        return B_BAD_DATA;
    }
    // The counts are bounded by CheckHeader, so sizing up front is safe.
    request.arguments.resize(argumentCount);
    for (std::string& s : request.arguments) {
        if (!next(s))
            return B_BAD_DATA;
    }
    request.files.resize(fileCount);
    for (std::string& s : request.files) {
        if (!next(s))
            return B_BAD_DATA;
        if (s.empty() || s[0] != '/') {
            Refuse(why, "file path not absolute");
            return B_BAD_DATA;
        }
    }
    if (offset != size) {
        Refuse(why, "bytes after the last string");
        return B_BAD_DATA;
    }
    out = std::move(request);
    return B_OK;
}

// -- Where the socket lives ---------------------------------------------------

std::string LaunchChannel::SanitizeSignature(std::string_view signature)
{
    std::string name;
    for (char c : signature.substr(0, 64)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name;
}

status_t LaunchChannel::EnsurePrivateDirectory(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return B_BAD_VALUE;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return status_from_errno(errno);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return status_from_errno(errno);
    if (!S_ISDIR(st.st_mode))
        return B_NOT_A_DIRECTORY;  // a symlink or a file stands there
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return B_PERMISSION_DENIED;
    return B_OK;
}

status_t LaunchChannel::ChannelDirectory(std::string& directory, std::string& why)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        struct stat st;
        if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            directory = runtime;
            return B_OK;
        }
    }
    std::string fallback = "/tmp/rw-" + std::to_string(geteuid());
    status_t status = EnsurePrivateDirectory(fallback);
    if (status != B_OK) {
        why = "no private folder for the launch socket (" + fallback + ": " + status_text(status) + ")";
        return status;
    }
    directory = fallback;
    return B_OK;
}

// -- Claiming -----------------------------------------------------------------

LaunchResult LaunchChannel::Claim(const std::string& signature, const LaunchRequest& mine, RequestHook onRequest)
{
    std::lock_guard<std::mutex> guard(fLock);
    auto unreachable = [&](std::string why) {
        fError = std::move(why);
        CloseFd(fLockFd);
        return LaunchResult::kUnreachable;
    };
    // Whatever went wrong, a socket that answers means another instance
    // runs: this launch must not become a second one.
    auto fail = [&](std::string why) {
        if (!fSocketPath.empty() && SocketServer::Probe(fSocketPath) == B_OK)
            return unreachable("another instance listens on " + fSocketPath + ", but " + why);
        fError = std::move(why);
        CloseFd(fLockFd);
        return LaunchResult::kError;
    };
    if (fLockFd >= 0) {
        fError = "this channel is already claimed";
        return LaunchResult::kError;
    }

    fSocketPath.clear();
    std::string name = SanitizeSignature(signature);
    if (name.empty())
        return fail("empty application signature");
    std::string directory, why;
    if (ChannelDirectory(directory, why) != B_OK)
        return fail(why);
    sockaddr_un probe;
    if (!SocketServer::MakeAddress(directory + "/" + name + ".sock", probe))
        return fail("launch socket path too long: " + directory + "/" + name + ".sock");
    fSocketPath = directory + "/" + name + ".sock";
    std::string lockPath = directory + "/" + name + ".lock";
    std::string frame;
    if (EncodeFrame(mine, frame) != B_OK)
        return fail("the launch request is too large to hand over");

    fLockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fLockFd < 0)
        return fail("cannot open " + lockPath + ": " + strerror(errno));
    struct stat st;
    if (fstat(fLockFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return fail(lockPath + " is not a lock file of ours");

    const int64 deadline = NowMs() + kStartupWaitMs;
    for (;;) {
        if (flock(fLockFd, LOCK_EX | LOCK_NB) == 0) {
            // A socket left there by an instance that ended is replaced. One
            // that still answers belongs to an instance whose lock file was
            // removed under it: hand the launch to that one instead.
            fOnRequest = std::move(onRequest);
            status_t status = fServer.Start(
                fSocketPath, SocketServer::Existing::kReplaceStale,
                [this](SocketServer::Connection& c) { ServeInput(c); }, &why);
            if (status == B_NAME_IN_USE) {
                fOnRequest = nullptr;
                if (Forward(frame, why) != B_OK)
                    return unreachable(why);
                CloseFd(fLockFd);
                fError.clear();
                return LaunchResult::kForwarded;
            }
            if (status != B_OK) {
                fOnRequest = nullptr;
                return fail(why);
            }
            fError.clear();
            return LaunchResult::kPrimary;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(std::string("cannot lock ") + lockPath + ": " + strerror(errno));

        // Another instance holds the lock: from here on, never run beside it.
        status_t status = Forward(frame, why);
        if (status == B_OK) {
            CloseFd(fLockFd);
            fError.clear();
            return LaunchResult::kForwarded;
        }
        // Not listening yet (or gone just now): try again for a while.
        if (status != B_ENTRY_NOT_FOUND)
            return unreachable(why);
        if (NowMs() >= deadline)
            return unreachable("another instance holds " + lockPath + " but does not listen on " + fSocketPath);
        usleep(20000);
    }
}

status_t LaunchChannel::Forward(const std::string& frame, std::string& why)
{
    sockaddr_un address;
    SocketServer::MakeAddress(fSocketPath, address);
    // Non-blocking from the start: a primary whose backlog is full must not
    // hold this launch up for ever.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::string("socket: ") + strerror(errno);
        return B_ERROR;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        int err = errno;
        close(fd);
        why = "the running instance does not answer at " + fSocketPath + ": " + strerror(err);
        return err == ENOENT || err == ECONNREFUSED || err == EAGAIN ? B_ENTRY_NOT_FOUND : B_ERROR;
    }
    const int64 deadline = NowMs() + kExchangeWaitMs;
    size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd p = {fd, POLLOUT, 0};
        if (n < 0 && errno == EAGAIN && poll(&p, 1, RemainingMs(deadline)) > 0)
            continue;
        close(fd);
        why = "could not hand the launch over to the running instance";
        return B_ERROR;
    }
    char answer = 0;
    bool got = ReadByte(fd, answer, deadline);
    close(fd);
    if (!got) {
        why = "the running instance did not acknowledge the launch";
        return B_TIMED_OUT;
    }
    if (answer != kAccepted) {
        why = "the running instance refused the launch";
        return B_NOT_ALLOWED;
    }
    return B_OK;
}

void LaunchChannel::Release()
{
    // From onRequest: stopping would wait for ourselves.
    if (fServer.OnServiceThread())
        return;
    // The socket goes first, then the lock lets the next instance take over.
    fServer.Stop();
    std::lock_guard<std::mutex> guard(fLock);
    CloseFd(fLockFd);
    fOnRequest = nullptr;
}

bool LaunchChannel::IsPrimary() const
{
    return fServer.IsRunning();
}

std::string LaunchChannel::SocketPath() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fSocketPath;
}

std::string LaunchChannel::ErrorText() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fError;
}

// -- Serving ------------------------------------------------------------------

// One frame a connection, answered with one byte. Launches are served side
// by side: one that is slow to send only runs into its own deadline.
void LaunchChannel::ServeInput(SocketServer::Connection& c)
{
    auto answer = [&c](char byte) {
        c.Send(std::string_view(&byte, 1));
        c.Finish();
    };
    const std::string& frame = c.Input();
    if (frame.size() < kHeaderSize) {
        if (c.InputClosed())
            answer(kRefused);
        return;
    }
    // Judge the header before waiting for (or keeping) what it announces.
    uint32 frameLength;
    if (!CheckHeader(reinterpret_cast<const unsigned char*>(frame.data()), kHeaderSize, frameLength, nullptr)) {
        answer(kRefused);
        return;
    }
    if (frame.size() < frameLength) {
        if (c.InputClosed())
            answer(kRefused);
        return;
    }
    // A sender that goes on talking past its frame is refused too.
    LaunchRequest request;
    if (frame.size() > frameLength || ParseFrame(frame.data(), frame.size(), request) != B_OK) {
        answer(kRefused);
        return;
    }
    RequestHook hook;
    {
        std::lock_guard<std::mutex> guard(fLock);
        hook = fOnRequest;
    }
    if (hook) {
        try {
            hook(std::move(request));
        } catch (...) {
            answer(kRefused);
            return;
        }
    }
    answer(kAccepted);
}

}  // namespace platform
