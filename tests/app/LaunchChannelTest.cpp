/*
 * Drives LaunchChannel from both ends of its Unix socket: one claim of a signature becomes the
 * primary and listens, and later claims must hand it their request and learn what became of it.
 * The tests share one signature, hence one socket and one lock in XDG_RUNTIME_DIR, so each relies
 * on its channels letting go when they are destroyed before the next test claims. Inbox records
 * what the primary's hook is given, Frame and SendRaw go round Claim to put chosen bytes on the
 * wire, and SilentInstance plays an owner that does not cooperate.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestHome.h"
#include "app/RawSocket.h"
#include "platform/app/LaunchChannel.h"

using platform::LaunchChannel;
using platform::LaunchRequest;
using platform::LaunchResult;

namespace {

const char kSignature[] = "application/x-vnd.Quillmark-PEPL";

// Collects what reaches the primary.
struct Inbox {
    // The hook may run on another thread than the test's, so `requests` is touched only under this
    // lock.
    std::mutex lock;
    std::vector<LaunchRequest> requests;

    // The returned hook keeps a pointer to this Inbox, so the Inbox must outlive the channel that
    // holds it. Declaring it before the channel does that, since locals are destroyed in reverse
    // order.
    LaunchChannel::RequestHook Hook()
    {
        return [this](LaunchRequest r) {
            std::lock_guard<std::mutex> guard(lock);
            requests.push_back(std::move(r));
        };
    }
    // Returns a copy made under the lock, so a test can examine it while the primary goes on
    // receiving.
    std::vector<LaunchRequest> Taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        return requests;
    }
};

// Holds what a careless encoding would lose: an empty argument, doubled and trailing blanks,
// spaces in paths and multi-byte UTF-8. Encoded it takes 154 bytes: a 20-byte header, seven 4-byte
// lengths and 106 bytes of text. The malformed-frame tests depend on the last file being "/x",
// because they patch the final two bytes.
LaunchRequest SampleRequest()
{
    LaunchRequest r;
    r.workingDirectory = "/home/some one";
    r.arguments = {"META:firstname Ann", "", "META:notes  two  blanks ", "META:city \xe6\x97\xa5\xe6\x9c\xac"};
    r.files = {"/home/some one/people/Ann Lee", "/x"};
    return r;
}

std::string Frame(const LaunchRequest& r)
{
    std::string frame;
    EXPECT_EQ(LaunchChannel::EncodeFrame(r, frame), B_OK);
    return frame;
}

// Overwrites four bytes in place, lowest byte first: 5000 (0x1388) is stored as 88 13 00 00. The
// caller must keep at + 3 inside the frame.
void PutU32(std::string& frame, size_t at, uint32 v)
{
    for (int i = 0; i < 4; ++i)
        frame[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

using rwtest::RawConnect;

// Sends raw bytes as a launch would and returns the one-byte answer, or -1
// when the connection was closed without one.
int SendRaw(const std::string& path, const std::string& bytes)
{
    // A failed connection gives -2, which keeps it apart from the -1 of a connection that was made
    // but not answered.
    int fd = RawConnect(path);
    if (fd < 0)
        return -2;
    (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Closes only the sending half. The primary sees the end of the input, so a frame that stops
    // short can be judged at once, while the answer can still come back.
    shutdown(fd, SHUT_WR);
    pollfd p = {fd, POLLIN, 0};
    int result = -1;
    char answer;
    // A primary that says nothing for 5 seconds also leaves the result at -1.
    if (poll(&p, 1, 5000) == 1 && read(fd, &answer, 1) == 1)
        result = answer;
    close(fd);
    return result;
}

// Reads the environment on each call, so the path follows any change of XDG_RUNTIME_DIR. A test
// that moves the variable has to ask the channel for its path instead.
std::string ExpectedSocketPath()
{
    return std::string(getenv("XDG_RUNTIME_DIR")) + "/application_x-vnd.Quillmark-PEPL.sock";
}

}  // namespace

TEST(LaunchChannelTest, FirstClaimListensAndLaterLaunchesArriveExactly)
{
    Inbox inbox;
    LaunchChannel primary;
    ASSERT_EQ(primary.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kPrimary)
        << primary.ErrorText();
    EXPECT_TRUE(primary.IsPrimary());
    EXPECT_EQ(primary.SocketPath(), ExpectedSocketPath());
    struct stat st;
    ASSERT_EQ(lstat(ExpectedSocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Connecting to a Unix socket on Linux needs write permission on its file, so mode 0600 keeps
    // other ordinary users out before any credential check.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Claiming again on a channel that is already primary is an error, and it must not cost the
    // channel its role.
    EXPECT_EQ(primary.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kError);
    EXPECT_TRUE(primary.IsPrimary());

    // The hook has run by the time a launch learns it was forwarded.
    LaunchChannel second;
    EXPECT_EQ(second.Claim(kSignature, SampleRequest(), inbox.Hook()), LaunchResult::kForwarded)
        << second.ErrorText();
    EXPECT_FALSE(second.IsPrimary());
    LaunchChannel third;
    EXPECT_EQ(third.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kForwarded);
    auto got = inbox.Taken();
    // Two requests, not three: the request passed by the claim that became primary is not
    // delivered to its own hook.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], SampleRequest());
    EXPECT_EQ(got[1], LaunchRequest());

    // After the primary lets go, the next launch takes over.
    primary.Release();
    EXPECT_NE(lstat(ExpectedSocketPath().c_str(), &st), 0);
    LaunchChannel next;
    EXPECT_EQ(next.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kPrimary);
}

TEST(LaunchChannelTest, SimultaneousLaunchesElectOnePrimary)
{
    constexpr int kLaunches = 6;
    Inbox inbox;
    // Sized once before the threads start, so the elements never move while threads work on them.
    std::vector<LaunchChannel> channels(kLaunches);
    std::vector<LaunchResult> results(kLaunches, LaunchResult::kError);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kLaunches; ++i) {
        threads.emplace_back([&, i] {
            // Holds each thread back until all are created. Otherwise the first could finish its
            // claim before the last one starts, and nothing would race.
            while (!go.load())
                std::this_thread::yield();
            LaunchRequest r;
            r.arguments = {std::to_string(i)};
            // Each thread writes only its own element and the results are read after the joins, so
            // they need no lock.
            results[size_t(i)] = channels[size_t(i)].Claim(kSignature, r, inbox.Hook());
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    int primaries = 0, forwarded = 0;
    for (LaunchResult r : results) {
        primaries += r == LaunchResult::kPrimary;
        forwarded += r == LaunchResult::kForwarded;
    }
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(forwarded, kLaunches - 1);
    // Each launch that lost the race must also have had its request delivered, not merely been
    // told that it was forwarded.
    EXPECT_EQ(inbox.Taken().size(), size_t(kLaunches - 1));
}

TEST(LaunchChannelTest, StaleSocketIsReplacedButOtherFilesAreNot)
{
    rwtest::MakeStaleSocket(ExpectedSocketPath());
    Inbox inbox;
    {
        LaunchChannel primary;
        ASSERT_EQ(primary.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kPrimary)
            << primary.ErrorText();
        // A forwarded launch shows that the new socket really accepts connections, which the
        // kPrimary result alone would not.
        LaunchChannel second;
        EXPECT_EQ(second.Claim(kSignature, SampleRequest(), inbox.Hook()), LaunchResult::kForwarded);
        EXPECT_EQ(inbox.Taken().size(), 1u);
    }

    {
        // The scope above has to end first: a socket file cannot be opened as a stream, so the
        // text would never be written while the primary's socket is there.
        std::ofstream(ExpectedSocketPath()) << "not a socket";
    }
    LaunchChannel blocked;
    EXPECT_EQ(blocked.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kError);
    EXPECT_NE(blocked.ErrorText().find("not a socket"), std::string::npos) << blocked.ErrorText();
    std::ifstream in(ExpectedSocketPath());
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "not a socket");
    // The refused claim left the file in place, so it has to go before the path can be claimed
    // again.
    unlink(ExpectedSocketPath().c_str());
    // The failed claim gave the lock back.
    LaunchChannel after;
    EXPECT_EQ(after.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kPrimary);
}

TEST(LaunchChannelTest, ParserRefusesMalformedFrames)
{
    const std::string good = Frame(SampleRequest());
    LaunchRequest parsed;
    ASSERT_EQ(LaunchChannel::ParseFrame(good.data(), good.size(), parsed), B_OK);
    EXPECT_EQ(parsed, SampleRequest());

    // Offsets: header 0..19; the working directory's length at 20.
    const size_t cwdLength = 20;
    // For the sample this is 20 + 4 + 14 = 38: the first argument's length sits at 38 to 41 and
    // its text begins at 42.
    const size_t firstArgLength = cwdLength + 4 + SampleRequest().workingDirectory.size();
    // Changes a fresh copy of the good frame, so the cases cannot affect one another.
    auto with = [&](auto change) {
        std::string f = good;
        change(f);
        return f;
    };
    // Bytes 8 to 11 announce the size of the whole frame. Updating them, here from 154 to 159,
    // lets the trailing string pass the size check and reach the check on the strings; the "extra
    // byte" case leaves them alone and fails earlier.
    auto resized = [&](std::string f) {
        PutU32(f, 8, uint32(f.size()));
        return f;
    };
    // The counts stand at 12 for arguments and 16 for files, 4 and 2 in the sample. A file count
    // of 3 asks for a string where no bytes are left, and 1 leaves "/x" unread. With 0xFFFFFFFF
    // files a 32-bit sum with the 4 arguments would wrap to 3 and look harmless. A hundred
    // arguments need 400 bytes for their lengths alone, more than the whole frame.
    struct Case {
        const char* name;
        // Of the two bad string lengths, 99999 breaks the limit for a single string, while 1000 is
        // within it but reaches past the end. The path cases overwrite a leading slash: the one of
        // "/x" at size - 2, and the working directory's at offset 24.
        std::string frame;
        // All cases give the same status, so this text is what shows that the intended check
        // refused the frame.
        const char* why;
    } cases[] = {
        {"empty", "", "truncated header"},
        {"header cut", good.substr(0, 19), "truncated header"},
        {"body cut", good.substr(0, good.size() - 1), "truncated frame"},
        {"extra byte", good + "x", "bytes after the frame"},
        {"bad magic", with([](std::string& f) { f[0] = 'X'; }), "bad magic"},
        {"version", with([](std::string& f) { f[4] = 2; }), "unknown version"},
        {"reserved", with([](std::string& f) { f[7] = 1; }), "reserved field set"},
        {"length below header", with([](std::string& f) { PutU32(f, 8, 4); }), "too small"},
        {"announces 2 MiB", with([](std::string& f) { PutU32(f, 8, 2u << 20); }), "frame too large"},
        {"too many strings", with([](std::string& f) { PutU32(f, 12, 5000); }), "too many strings"},
        {"huge count", with([](std::string& f) { PutU32(f, 16, 0xFFFFFFFF); }), "too many strings"},
        {"count beyond bytes", with([](std::string& f) { PutU32(f, 12, 100); }), "counts exceed the frame"},
        {"count one too many", with([](std::string& f) { PutU32(f, 16, 3); }), "truncated string length"},
        {"count one too few", with([](std::string& f) { PutU32(f, 16, 1); }), "bytes after the last string"},
        {"string past end", with([&](std::string& f) { PutU32(f, firstArgLength, 100000 - 1); }), "string too long"},
        {"string overruns", with([&](std::string& f) { PutU32(f, firstArgLength, 1000); }),
         "string runs past the frame"},
        {"zero byte", with([&](std::string& f) { f[firstArgLength + 4] = '\0'; }), "zero byte"},
        {"relative file", with([&](std::string& f) { f[f.size() - 2] = 'x'; }), "not absolute"},
        {"relative cwd", with([&](std::string& f) { f[cwdLength + 4] = 'h'; }), "relative working directory"},
        {"trailing string", resized(good + std::string("\x01\0\0\0z", 5)), "bytes after the last string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchRequest out;
        // A marker: a refused frame must leave the caller's request as it was, not half filled.
        out.arguments = {"untouched"};
        std::string why;
        EXPECT_EQ(LaunchChannel::ParseFrame(c.frame.data(), c.frame.size(), out, &why), B_BAD_DATA);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_EQ(out.arguments, std::vector<std::string>{"untouched"});
    }
}

TEST(LaunchChannelTest, RequestsThatCannotTravelAreRefusedBeforeSending)
{
    auto request = [](auto change) {
        LaunchRequest r;
        change(r);
        return r;
    };
    // Each request breaks a rule of its own. Twenty strings of 60000 bytes make 1,200,000, above
    // the 1,048,576 of 1 MiB. The explicit length 3 keeps the zero byte inside "a\0b", which would
    // otherwise end the string after the "a".
    LaunchRequest cases[] = {
        request([](LaunchRequest& r) { r.arguments.assign(LaunchChannel::kMaxStrings, "a"); }),
        request([](LaunchRequest& r) { r.arguments = {std::string(LaunchChannel::kMaxString + 1, 'a')}; }),
        request([](LaunchRequest& r) { r.arguments.assign(20, std::string(60000, 'a')); }),  // over 1 MiB
        request([](LaunchRequest& r) { r.arguments = {std::string("a\0b", 3)}; }),
        request([](LaunchRequest& r) { r.files = {"relative/file"}; }),
        request([](LaunchRequest& r) { r.files = {""}; }),
        request([](LaunchRequest& r) { r.workingDirectory = "relative"; }),
    };
    for (const LaunchRequest& r : cases) {
        std::string frame;
        EXPECT_EQ(LaunchChannel::EncodeFrame(r, frame), B_BAD_VALUE);
    }
    // The largest request that fits still travels and parses.
    LaunchRequest most;
    // One argument fewer than the first refused case. Empty strings cost only their 4-byte
    // lengths, so the number of strings is tested here and not the frame size.
    most.arguments.assign(LaunchChannel::kMaxStrings - 1, "");
    std::string frame = Frame(most);
    LaunchRequest back;
    EXPECT_EQ(LaunchChannel::ParseFrame(frame.data(), frame.size(), back), B_OK);
    EXPECT_EQ(back, most);

    Inbox inbox;
    LaunchChannel channel;
    // Nobody is listening, so this claim would otherwise become the primary; a request that cannot
    // be encoded is refused all the same.
    EXPECT_EQ(channel.Claim(kSignature, cases[0], inbox.Hook()), LaunchResult::kError);
    EXPECT_FALSE(channel.ErrorText().empty());
}

TEST(LaunchChannelTest, BadFramesOnTheSocketAreRefusedAndThePrimaryGoesOn)
{
    Inbox inbox;
    LaunchChannel primary;
    ASSERT_EQ(primary.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kPrimary);
    const std::string good = Frame(SampleRequest());
    std::string huge = good;
    PutU32(huge, 8, 2u << 20);
    // Replaces the "x" of the last file, so the sizes and counts stay right and only the text is
    // bad.
    std::string zero = good;
    zero[good.size() - 1] = '\0';
    const std::string frames[] = {
        "",
        "hello, primary",
        good.substr(0, 30),  // announces more than it sends, then stops
        huge,
        zero,
        good + "more",
    };
    // The primary must answer each bad frame with a refusal, not just hang up, and the message
    // gives the size to tell which frame failed.
    for (const std::string& f : frames)
        EXPECT_EQ(SendRaw(ExpectedSocketPath(), f), LaunchChannel::kRefused) << f.size();
    EXPECT_TRUE(inbox.Taken().empty());

    LaunchChannel next;
    EXPECT_EQ(next.Claim(kSignature, SampleRequest(), inbox.Hook()), LaunchResult::kForwarded);
    auto got = inbox.Taken();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], SampleRequest());
}

TEST(LaunchChannelTest, PeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // A runtime folder the other user can reach, and a socket opened to
    // everyone, so that only the credential check stands between.
    std::string runtime = getenv("XDG_RUNTIME_DIR");
    // The usual runtime folder lies under a mkdtemp directory of mode 0700, which another user
    // cannot pass through, so this test needs a folder of its own.
    char folder[] = "/tmp/rw-peer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chmod(folder, 0711), 0);
    setenv("XDG_RUNTIME_DIR", folder, 1);

    Inbox inbox;
    LaunchChannel primary;
    LaunchResult result = primary.Claim(kSignature, LaunchRequest(), inbox.Hook());
    // Put back before the result is asserted, because a failed ASSERT leaves the function at once
    // and later tests would inherit the wrong folder.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ASSERT_EQ(result, LaunchResult::kPrimary) << primary.ErrorText();
    std::string path = primary.SocketPath();
    ASSERT_EQ(path.rfind(folder, 0), 0u);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    // The frame and the address are built before the fork. The primary may have threads, and a
    // child forked from such a process must not allocate memory, as a lock could have been held at
    // that moment.
    const std::string frame = Frame(SampleRequest());
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The exit code tells where the child stopped: 10 changing user, 11 connecting, 12 waiting, 13
    // receiving an answer, 0 being cut off as wanted. The group changes first, since after setuid
    // the process no longer has the right to do so.
    if (child == 0) {
        // Only system calls from here on.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(11);
        (void)!send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            _exit(12);
        char answer;
        // A Unix socket closed with input still unread can give its peer a reset error instead of
        // end of file, so both count as closed.
        _exit(read(fd, &answer, 1) <= 0 ? 0 : 13);  // closed without an answer
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(inbox.Taken().empty());
    EXPECT_EQ(SendRaw(path, frame), LaunchChannel::kAccepted);  // the owner still gets through

    // The release removes the socket and the lock file is deleted by hand, because rmdir only
    // takes an empty folder.
    primary.Release();
    std::string lock = std::string(folder) + "/application_x-vnd.Quillmark-PEPL.lock";
    unlink(lock.c_str());
    rmdir(folder);
}

TEST(LaunchChannelTest, PrivateDirectoryIsCheckedBeforeUse)
{
    std::string pattern = rw_test_home() + "/private-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string base = pattern;
    ASSERT_EQ(mkdir((base + "/open").c_str(), 0700), 0);
    // The umask trims the mode given to mkdir, for instance 0777 to 0755 under 022, so the open
    // mode has to be set separately.
    ASSERT_EQ(chmod((base + "/open").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((base + "/searchable").c_str(), 0711), 0);
    ASSERT_EQ(symlink((base + "/searchable").c_str(), (base + "/link").c_str()), 0);
    std::ofstream(base + "/file") << "x";
    // Others may pass through the folder (0711) but not write to it (0777). The link is refused
    // although its target would be accepted, so the path itself is judged. Only the last level is
    // created: a missing parent is an error.
    struct Case {
        std::string path;
        status_t status;
    } cases[] = {
        {base + "/new", B_OK},
        {base + "/searchable", B_OK},
        {base + "/open", B_PERMISSION_DENIED},
        {base + "/link", B_NOT_A_DIRECTORY},
        {base + "/file", B_NOT_A_DIRECTORY},
        {"relative", B_BAD_VALUE},
        {base + "/missing/deeper", B_ENTRY_NOT_FOUND},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchChannel::EnsurePrivateDirectory(c.path), c.status) << c.path;
    struct stat st;
    ASSERT_EQ(stat((base + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Only root can give a folder away. The mode is still 0700, so the refusal that follows can
    // only come from the owner.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((base + "/new").c_str(), 65534, 65534), 0);
        EXPECT_EQ(LaunchChannel::EnsurePrivateDirectory(base + "/new"), B_PERMISSION_DENIED);
    }

    // A usable runtime folder is taken as it is.
    std::string directory, why;
    EXPECT_EQ(LaunchChannel::ChannelDirectory(directory, why), B_OK) << why;
    EXPECT_EQ(directory, getenv("XDG_RUNTIME_DIR"));
}

TEST(LaunchChannelTest, SignatureBecomesASafeFileName)
{
    // Slashes are replaced and dots kept, so "../../etc/passwd" becomes one harmless path
    // component. A null name marks the overlong case, where 100 characters are cut to 64.
    struct Case {
        std::string signature;
        const char* name;
    } cases[] = {
        {kSignature, "application_x-vnd.Quillmark-PEPL"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a b\nc\0d", "a_b_c"},
        {std::string(100, 'x'), nullptr},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string name = LaunchChannel::SanitizeSignature(c.signature);
        if (c.name)
            EXPECT_EQ(name, c.name);
        else
            EXPECT_EQ(name, std::string(64, 'x'));
    }
    Inbox inbox;
    LaunchChannel channel;
    // An empty signature gives an empty file name, so the claim has to refuse it.
    EXPECT_EQ(channel.Claim("", LaunchRequest(), inbox.Hook()), LaunchResult::kError);
}

namespace {

std::string ExpectedLockPath()
{
    return std::string(getenv("XDG_RUNTIME_DIR")) + "/application_x-vnd.Quillmark-PEPL.lock";
}

// Waits (bounded) until the primary closes `fd`; true when it closed it
// without sending anything.
bool ClosedWithoutAnswer(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    char byte;
    // The end of the connection also wakes poll, and read then returns 0; an answer byte would
    // make it return 1. The 10 seconds must stay longer than the primary's own deadline for a
    // silent connection.
    return poll(&p, 1, 10000) == 1 && read(fd, &byte, 1) == 0;
}

}  // namespace

TEST(LaunchChannelTest, IdleAndSlowConnectionsDoNotHoldUpALaunch)
{
    const std::string good = Frame(SampleRequest());
    // Ten bytes end inside the 20-byte header. Thirty carry a full header announcing 154 bytes and
    // stop within the working directory's text.
    struct Case {
        const char* name;
        int connections;
        std::string sent;  // what each sends before it falls silent
    } cases[] = {
        {"3 silent", 3, ""},
        {"20 silent", 20, ""},
        {"3 stop inside the header", 3, good.substr(0, 10)},
        {"20 stop inside the frame", 20, good.substr(0, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inbox inbox;
        LaunchChannel primary;
        ASSERT_EQ(primary.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kPrimary)
            << primary.ErrorText();
        std::vector<int> idle;
        // Unlike SendRaw, these connections keep their sending half open, so the primary sees no
        // end of input and cannot tell a silent peer from a slow one.
        for (int i = 0; i < c.connections; ++i) {
            int fd = RawConnect(ExpectedSocketPath());
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, c.sent.data(), c.sent.size()), ssize_t(c.sent.size()));
            idle.push_back(fd);
        }
        // While they all still hang on, a real launch goes through.
        LaunchChannel second;
        EXPECT_EQ(second.Claim(kSignature, SampleRequest(), inbox.Hook()), LaunchResult::kForwarded)
            << second.ErrorText();
        auto got = inbox.Taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], SampleRequest());
        // Past their deadline the silent ones are dropped without an answer.
        for (int fd : idle) {
            EXPECT_TRUE(ClosedWithoutAnswer(fd));
            close(fd);
        }
    }
}

namespace {

// Stands in for an instance that exists but does not take launches: it may
// hold the lock, keep a socket that listens, accept and read without ever
// answering, or answer with a refusal.
class SilentInstance {
public:
    enum Socket { kNoSocket, kStaleSocket, kListenOnly, kAcceptAndRead, kRefuse };

    SilentInstance(bool holdLock, Socket socketKind)
    {
        // The pipe wakes the accepting thread, which otherwise waits in poll without a time limit.
        EXPECT_EQ(pipe2(fStop, O_CLOEXEC), 0);
        if (holdLock) {
            // An flock belongs to the opened file, not to the process, so a claim that opens the
            // lock file for itself is kept out even within this same process.
            fLockFd = open(ExpectedLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_EQ(flock(fLockFd, LOCK_EX | LOCK_NB), 0);
        }
        if (socketKind == kNoSocket)
            return;
        fListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, ExpectedSocketPath().c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(bind(fListenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        struct stat st;
        EXPECT_EQ(lstat(ExpectedSocketPath().c_str(), &st), 0);
        // Remembered so that SocketUntouched can tell this socket file from another one put at the
        // same path.
        fNode = st.st_ino;
        // Closing a bound socket does not remove its file, which leaves a path that refuses
        // connections.
        if (socketKind == kStaleSocket) {
            close(fListenFd);
            fListenFd = -1;
            return;
        }
        // With a backlog, the kernel completes connections that nobody accepts, so under
        // kListenOnly a launch can connect and even send before it finds no one answering.
        EXPECT_EQ(listen(fListenFd, 16), 0);
        if (socketKind == kListenOnly)
            return;
        fThread = std::thread([this, socketKind] {
            pollfd p[2] = {{fListenFd, POLLIN, 0}, {fStop[0], POLLIN, 0}};
            while (poll(p, 2, -1) > 0 && !p[1].revents) {
                int fd = accept(fListenFd, nullptr, nullptr);
                if (fd < 0)
                    continue;
                if (socketKind == kRefuse) {
                    char byte = LaunchChannel::kRefused;
                    (void)!write(fd, &byte, 1);
                }
                fAccepted.push_back(fd);  // kept open: the peer waits for nothing
            }
        });
    }

    SilentInstance(const SilentInstance&) = delete;
    SilentInstance& operator=(const SilentInstance&) = delete;

    ~SilentInstance()
    {
        // The thread must end before the descriptors it uses are closed. Until the join it alone
        // touches fAccepted, which is why that needs no lock.
        if (fThread.joinable()) {
            (void)!write(fStop[1], "x", 1);
            fThread.join();
        }
        for (int fd : fAccepted)
            close(fd);
        if (fListenFd >= 0)
            close(fListenFd);
        close(fStop[0]);
        close(fStop[1]);
        unlink(ExpectedSocketPath().c_str());
        // Closing the descriptor gives up the lock. It comes after the socket file is gone, so
        // whoever takes the lock next does not find that file.
        if (fLockFd >= 0)
            close(fLockFd);
    }

    // The socket file is still the one this instance made.
    bool SocketUntouched() const
    {
        struct stat st;
        return fNode != 0 && lstat(ExpectedSocketPath().c_str(), &st) == 0 && st.st_ino == fNode;
    }

private:
    int fLockFd = -1;
    int fListenFd = -1;
    int fStop[2] = {-1, -1};
    ino_t fNode = 0;
    std::vector<int> fAccepted;
    std::thread fThread;
};

}  // namespace

TEST(LaunchChannelTest, LaunchThatCannotReachTheRunningInstanceFailsInsteadOfRunningBesideIt)
{
    struct Case {
        const char* name;
        bool holdLock;
        SilentInstance::Socket socketKind;
        const char* why;
    } cases[] = {
        {"listens but never accepts", true, SilentInstance::kListenOnly, "did not acknowledge"},
        {"accepts and reads, never answers", true, SilentInstance::kAcceptAndRead, "did not acknowledge"},
        {"refuses", true, SilentInstance::kRefuse, "refused"},
        {"holds the lock, never listens", true, SilentInstance::kNoSocket, "does not listen"},
        {"holds the lock, socket left stale", true, SilentInstance::kStaleSocket, "does not listen"},
        // Its lock file was removed under it: the live socket still counts.
        {"lock free, socket answers nothing", false, SilentInstance::kAcceptAndRead, "did not acknowledge"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier claims leave the lock file behind. Without it the lock looks free, and only the
        // live socket can stop the launch from becoming a second primary.
        if (!c.holdLock)
            unlink(ExpectedLockPath().c_str());
        LaunchResult result = LaunchResult::kPrimary;
        std::string why;
        bool untouched = false;
        {
            SilentInstance running(c.holdLock, c.socketKind);
            Inbox inbox;
            LaunchChannel second;
            // Bounded: the launch gives up by itself; the wait only keeps a
            // launch that never does from hanging the test.
            auto claim = std::async(std::launch::async, [&] {
                return second.Claim(kSignature, SampleRequest(), inbox.Hook());
            });
            ASSERT_EQ(claim.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            result = claim.get();
            why = second.ErrorText();
            EXPECT_FALSE(second.IsPrimary());
            EXPECT_TRUE(inbox.Taken().empty());
            // Without a listening socket there is nothing to protect, so those two kinds pass; for
            // the others, the launch must not have replaced the socket file.
            untouched = c.socketKind == SilentInstance::kNoSocket || c.socketKind == SilentInstance::kStaleSocket ||
                        running.SocketUntouched();
        }
        EXPECT_EQ(result, LaunchResult::kUnreachable);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        EXPECT_TRUE(untouched);
    }
    // With nobody left, the next launch is the primary.
    Inbox inbox;
    LaunchChannel next;
    EXPECT_EQ(next.Claim(kSignature, LaunchRequest(), inbox.Hook()), LaunchResult::kPrimary) << next.ErrorText();
}
