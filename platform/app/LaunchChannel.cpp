#include "platform/app/LaunchChannel.h"
#include "platform/support/ThreadSignals.h"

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
constexpr int64 kFrameReadMs = 2000;

// umask is per process: bind() calls that narrow it take turns.
std::mutex sUmaskLock;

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

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return false;
    memcpy(address.sun_path, path.data(), path.size());
    return true;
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

}  // namespace

LaunchChannel::LaunchChannel() = default;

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
    auto fail = [&](std::string why) {
        fError = std::move(why);
        CloseFd(fLockFd);
        return LaunchResult::kError;
    };
    if (fLockFd >= 0) {
        fError = "this channel is already claimed";
        return LaunchResult::kError;
    }

    std::string frame;
    if (EncodeFrame(mine, frame) != B_OK)
        return fail("the launch request is too large to hand over");
    std::string name = SanitizeSignature(signature);
    if (name.empty())
        return fail("empty application signature");
    std::string directory, why;
    if (ChannelDirectory(directory, why) != B_OK)
        return fail(why);
    fSocketPath = directory + "/" + name + ".sock";
    std::string lockPath = directory + "/" + name + ".lock";
    sockaddr_un probe;
    if (!FillAddress(fSocketPath, probe))
        return fail("launch socket path too long: " + fSocketPath);

    fLockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fLockFd < 0)
        return fail("cannot open " + lockPath + ": " + strerror(errno));
    struct stat st;
    if (fstat(fLockFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return fail(lockPath + " is not a lock file of ours");

    const int64 deadline = NowMs() + kStartupWaitMs;
    for (;;) {
        if (flock(fLockFd, LOCK_EX | LOCK_NB) == 0) {
            // Whatever socket is there was left by an instance that ended.
            fOnRequest = std::move(onRequest);
            if (BecomePrimary(why) != B_OK) {
                fOnRequest = nullptr;
                return fail(why);
            }
            fError.clear();
            return LaunchResult::kPrimary;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail(std::string("cannot lock ") + lockPath + ": " + strerror(errno));

        status_t status = Forward(frame, why);
        if (status == B_OK) {
            CloseFd(fLockFd);
            fError.clear();
            return LaunchResult::kForwarded;
        }
        // Not listening yet (or gone just now): try again for a while.
        if (status != B_ENTRY_NOT_FOUND || NowMs() >= deadline)
            return fail(why);
        usleep(20000);
    }
}

status_t LaunchChannel::Forward(const std::string& frame, std::string& why)
{
    sockaddr_un address;
    FillAddress(fSocketPath, address);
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
    bool got = ReadFully(fd, &answer, 1, deadline);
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

status_t LaunchChannel::BecomePrimary(std::string& why)
{
    sockaddr_un address;
    FillAddress(fSocketPath, address);
    struct stat st;
    if (lstat(fSocketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            why = fSocketPath + " exists and is not a socket; leaving it alone";
            return B_FILE_EXISTS;
        }
        if (unlink(fSocketPath.c_str()) != 0 && errno != ENOENT) {
            why = "cannot remove the stale socket " + fSocketPath + ": " + strerror(errno);
            return status_from_errno(errno);
        }
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = std::string("socket: ") + strerror(errno);
        return status_from_errno(errno);
    }
    int rc, err;
    {
        // The socket file is created 0600 from the start.
        std::lock_guard<std::mutex> umaskGuard(sUmaskLock);
        mode_t old = umask(0177);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        err = errno;
        umask(old);
    }
    if (rc == 0 && (stat(fSocketPath.c_str(), &st) != 0 || listen(fd, 16) != 0)) {
        rc = -1;
        err = errno;
        unlink(fSocketPath.c_str());
    }
    int wake[2];
    if (rc == 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        rc = -1;
        err = errno;
        unlink(fSocketPath.c_str());
    }
    if (rc != 0) {
        close(fd);
        why = "cannot listen on " + fSocketPath + ": " + strerror(err);
        return status_from_errno(err);
    }
    fSocketDevice = st.st_dev;
    fSocketNode = st.st_ino;
    fListenFd = fd;
    fWakeRead = wake[0];
    fWakeWrite = wake[1];
    fThread = StartSignalFreeThread([this] { Serve(); });
    return B_OK;
}

void LaunchChannel::Release()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (fThread.joinable()) {
            if (fThread.get_id() == std::this_thread::get_id())
                return;  // from onRequest: joining ourselves would never end
            char byte = 1;
            ssize_t ignored = write(fWakeWrite, &byte, 1);
            (void)ignored;
            thread = std::move(fThread);
        }
    }
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> guard(fLock);
    if (fListenFd >= 0) {
        // Remove the socket only while it is still ours; then let the next
        // instance take over.
        struct stat st;
        if (lstat(fSocketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == fSocketDevice &&
            st.st_ino == fSocketNode)
            unlink(fSocketPath.c_str());
    }
    CloseFd(fListenFd);
    CloseFd(fWakeRead);
    CloseFd(fWakeWrite);
    CloseFd(fLockFd);
    fOnRequest = nullptr;
}

bool LaunchChannel::IsPrimary() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fListenFd >= 0;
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

// Reads exactly `size` bytes before the deadline. Gives up early when the
// peer closes or the channel is being released.
bool LaunchChannel::ReadFully(int fd, char* buffer, size_t size, int64 deadline)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        pollfd p[2] = {{fd, POLLIN, 0}, {fWakeRead, POLLIN, 0}};
        int left = RemainingMs(deadline);
        // fWakeRead is -1 on the forwarding side; poll ignores it there.
        if (left == 0 || poll(p, 2, left) <= 0 || p[1].revents)
            return false;
    }
    return true;
}

void LaunchChannel::Serve()
{
    const int listenFd = fListenFd;
    const int wakeFd = fWakeRead;
    for (;;) {
        pollfd p[2] = {{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[0].revents)
            return;
        if (!(p[1].revents & POLLIN))
            continue;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        ServeConnection(fd);
        close(fd);
    }
}

void LaunchChannel::ServeConnection(int fd)
{
    ucred cred;
    socklen_t length = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof(cred) ||
        cred.uid != geteuid())
        return;  // another user: closed without a word

    auto answer = [fd](char byte) { (void)!send(fd, &byte, 1, MSG_NOSIGNAL); };
    const int64 deadline = NowMs() + kFrameReadMs;
    // Judge the header before reading (or allocating) what it announces.
    std::string frame(kHeaderSize, '\0');
    uint32 frameLength;
    if (!ReadFully(fd, frame.data(), kHeaderSize, deadline) ||
        !CheckHeader(reinterpret_cast<const unsigned char*>(frame.data()), kHeaderSize, frameLength, nullptr)) {
        answer(kRefused);
        return;
    }
    frame.resize(frameLength);
    LaunchRequest request;
    if (!ReadFully(fd, frame.data() + kHeaderSize, frameLength - kHeaderSize, deadline) ||
        ParseFrame(frame.data(), frame.size(), request) != B_OK) {
        answer(kRefused);
        return;
    }
    // A sender that goes on talking past its frame is refused too.
    char extra;
    if (recv(fd, &extra, 1, MSG_DONTWAIT | MSG_PEEK) > 0) {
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
