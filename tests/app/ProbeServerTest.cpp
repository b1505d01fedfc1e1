/*
 * Talks to a ProbeServer over a Unix socket, one JSON request per line and one JSON answer per
 * line. The fixture registers a few small ops and chooses the socket path; the tests start the
 * server themselves, because the result of Start is often what they check. ProbeClient handles
 * ordinary requests, while raw sockets serve where a test must control the bytes, such as half a
 * line. The later tests cover what may happen to a path already in use and which users are
 * answered.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/app/ProbeServer.h"
#include "app/RawSocket.h"

using platform::ProbeClient;
using platform::ProbeServer;
using platform::Json;

namespace {

std::string SocketPath(const char* leaf)
{
    // XDG_RUNTIME_DIR has to be set before the tests run, since a std::string cannot be built from
    // the null that getenv() would return.
    return std::string(getenv("XDG_RUNTIME_DIR")) + "/" + leaf;
}

Json Parsed(const std::string& line)
{
    Json value;
    std::string error;
    // A line that doesn't parse is reported as a failure, but the calling test goes on with the
    // value it gets.
    EXPECT_TRUE(Json::Parse(line, value, error)) << line << ": " << error;
    return value;
}

using rwtest::RawConnect;

// Reads until the peer closes, or (oneLine) until a newline; bounded wait.
std::string ReadAll(int fd, bool oneLine)
{
    std::string received;
    char buffer[4096];
    for (;;) {
        // Each round waits up to five seconds anew. If the peer stays silent, the loop ends and
        // returns what has arrived so far.
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            break;
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        received.append(buffer, size_t(n));
        if (oneLine && received.find('\n') != std::string::npos)
            break;
    }
    return received;
}

class ProbeServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fPath = SocketPath("insp.sock");
        fServer.RegisterOp("echo", [](const Json& request) { return request.get("data"); });
        fServer.RegisterOp("greet", [](const Json& request) {
            Json answer;
            answer.set("text", "hello " + request.get("name").AsString("nobody"));
            return answer;
        });
        // Sets ok itself; the server must pass that on instead of reporting success.
        fServer.RegisterOp("refuse", [](const Json&) {
            Json answer;
            answer.set("ok", false);
            answer.set("error", "not now");
            return answer;
        });
        fServer.RegisterOp("throw", [](const Json&) -> Json { throw std::runtime_error("boom"); });
        fServer.RegisterOp("nothing", [](const Json&) { return Json(); });
    }

    void TearDown() override
    {
        // Stops the server before the path is removed. The result of unlink() is ignored because
        // Stop() normally has removed the socket already.
        fServer.Stop();
        unlink(fPath.c_str());
    }

    void StartAndConnect(ProbeClient& client)
    {
        ASSERT_EQ(fServer.Start(fPath), B_OK);
        ASSERT_EQ(client.Connect(fPath), B_OK);
    }

    // TearDown uses the value it has at the end, so a test may point it elsewhere, as the one with
    // another user does.
    std::string fPath;
    ProbeServer fServer;
};

}  // namespace

TEST_F(ProbeServerTest, SocketIsPrivateAndStopRemovesIt)
{
    ASSERT_EQ(fServer.Start(fPath), B_OK);
    EXPECT_TRUE(fServer.IsRunning());
    EXPECT_EQ(fServer.Start(fPath), B_BUSY);
    struct stat st;
    ASSERT_EQ(lstat(fPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // The mask cuts off the file type and keeps the permission, set-id and sticky bits: just the
    // owner may read and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    ProbeClient client;
    ASSERT_EQ(client.Connect(fPath), B_OK);
    // Stops while a client is connected, which must end that connection as well as remove the
    // socket file.
    fServer.Stop();
    EXPECT_FALSE(fServer.IsRunning());
    EXPECT_NE(lstat(fPath.c_str(), &st), 0);
    std::string line;
    EXPECT_EQ(client.ReadLine(line), B_IO_ERROR);  // closed, not hanging
}

TEST_F(ProbeServerTest, AnswersEveryLineAndTheConnectionGoesOn)
{
    ProbeClient client;
    StartAndConnect(client);
    // All rows share one connection, so each answer also shows that the refusal before it did not
    // close the line. An answer that is no object is wrapped as "value", an object keeps an "ok"
    // of its own, and an id comes back at the end. A null answer marks rows where the parser's
    // wording is left open and just the start of the error is looked for.
    struct Case {
        const char* request;
        const char* answer;
    } cases[] = {
        {R"({"op":"greet","name":"Ann"})", R"({"ok":true,"text":"hello Ann"})"},
        {R"({"op":"greet","id":7})", R"({"ok":true,"text":"hello nobody","id":7})"},
        {R"({"op":"echo","data":[1,"two"]})", R"({"ok":true,"value":[1,"two"]})"},
        {R"({"op":"echo","data":{"ok":"mine"}})", R"({"ok":"mine"})"},
        {R"({"op":"nothing"})", R"({"ok":true})"},
        {R"({"op":"refuse"})", R"({"ok":false,"error":"not now"})"},
        {R"({"op":"throw"})", R"({"ok":false,"error":"throw failed: boom"})"},
        {R"({"op":"launch"})", R"({"ok":false,"error":"unknown op: launch"})"},
        {R"({"name":"x"})", R"({"ok":false,"error":"request has no op"})"},
        {R"({"op":5})", R"({"ok":false,"error":"request has no op"})"},
        {R"(["op","echo"])", R"({"ok":false,"error":"request is not an object"})"},
        {R"({"op":"greet")", nullptr},  // malformed
        {"\x01\xff", nullptr},            // not JSON at all
        {"{\"op\":\"greet\"}\r", R"({"ok":true,"text":"hello nobody"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        ASSERT_EQ(client.SendLine(c.request), B_OK);
        std::string line;
        ASSERT_EQ(client.ReadLine(line), B_OK);
        if (c.answer) {
            EXPECT_EQ(line, c.answer);
        } else {
            Json answer = Parsed(line);
            // The default is true, so an answer without "ok" fails here as well.
            EXPECT_FALSE(answer.get("ok").AsBool(true));
            EXPECT_NE(answer.get("error").AsString().find("malformed request"), std::string::npos) << line;
        }
    }
}

TEST_F(ProbeServerTest, OversizedLineIsRefusedAndTheNextRequestWorks)
{
    ProbeClient client;
    StartAndConnect(client);
    // One long line sent in pieces, then a good request right behind it in
    // the same write.
    std::string longLine = "{\"op\":\"echo\",\"data\":\"" + std::string(ProbeServer::kMaxLine, 'x') + "\"}";
    // The inner newline ends the long line and SendLine adds the last one. The server must skip
    // the rest of the long line and still find the request behind it: two lines, two answers.
    ASSERT_EQ(client.SendLine(longLine + "\n" + R"({"op":"greet","name":"Bo"})"), B_OK);
    std::string line;
    ASSERT_EQ(client.ReadLine(line), B_OK);
    EXPECT_EQ(line, R"({"ok":false,"error":"request line too long"})");
    ASSERT_EQ(client.ReadLine(line), B_OK);
    EXPECT_EQ(line, R"({"ok":true,"text":"hello Bo"})");

    // A line of exactly the cap is still served.
    std::string data(ProbeServer::kMaxLine - 32, 'y');
    std::string exact = "{\"op\":\"echo\",\"data\":\"" + data + "\"}";
    // The JSON around data takes 23 characters, so exact is 9 short of the cap and gets 9 spaces,
    // which JSON allows at the end. The newline does not count towards the cap.
    exact += std::string(ProbeServer::kMaxLine - exact.size(), ' ');
    ASSERT_EQ(client.SendLine(exact), B_OK);
    ASSERT_EQ(client.ReadLine(line), B_OK);
    EXPECT_EQ(Parsed(line).get("value").AsString(), data);
}

TEST_F(ProbeServerTest, LastLineWithoutNewlineIsAnsweredAfterHalfClose)
{
    ASSERT_EQ(fServer.Start(fPath), B_OK);
    int fd = RawConnect(fPath);
    ASSERT_GE(fd, 0);
    std::string request = R"({"op":"greet","name":"Cy"})";
    ASSERT_EQ(write(fd, request.data(), request.size()), ssize_t(request.size()));
    // Closes the sending side and leaves the receiving side open. The server sees the end of
    // input, takes the rest as a line, answers and closes, which ends ReadAll.
    shutdown(fd, SHUT_WR);
    EXPECT_EQ(ReadAll(fd, false), "{\"ok\":true,\"text\":\"hello Cy\"}\n");
    close(fd);
}

TEST_F(ProbeServerTest, TwoClientsAtOnce)
{
    ASSERT_EQ(fServer.Start(fPath), B_OK);
    int raw = RawConnect(fPath);
    ASSERT_GE(raw, 0);
    ProbeClient second;
    ASSERT_EQ(second.Connect(fPath), B_OK);

    // The first client's unfinished line must not hold up the second.
    std::string head = R"({"op":"greet",)";
    ASSERT_EQ(write(raw, head.data(), head.size()), ssize_t(head.size()));
    std::string line;
    ASSERT_EQ(second.SendLine(R"({"op":"greet","name":"two"})"), B_OK);
    ASSERT_EQ(second.ReadLine(line), B_OK);
    EXPECT_EQ(line, R"({"ok":true,"text":"hello two"})");

    std::string tail = "\"name\":\"one\"}\n";
    ASSERT_EQ(write(raw, tail.data(), tail.size()), ssize_t(tail.size()));
    // Reads one line only, because the connection stays open and waiting for its end would run
    // into the timeout.
    EXPECT_EQ(ReadAll(raw, true), "{\"ok\":true,\"text\":\"hello one\"}\n");
    close(raw);
}

TEST_F(ProbeServerTest, StaleSocketIsReplaced)
{
    // The path is taken by a socket nobody serves any more, and Start still has to succeed. A
    // socket that answers gives B_NAME_IN_USE in the next test.
    rwtest::MakeStaleSocket(fPath);
    ProbeClient client;
    StartAndConnect(client);
    Json answer;
    ASSERT_EQ(client.Request(Parsed(R"({"op":"greet"})"), answer), B_OK);
    EXPECT_TRUE(answer.get("ok").AsBool());
}

TEST_F(ProbeServerTest, LiveSocketAndOtherFilesAreLeftAlone)
{
    {
        // The braces around this line close the stream, so the text is on disk before Start looks
        // at the path.
        std::ofstream(fPath) << "keep me";
    }
    EXPECT_EQ(fServer.Start(fPath), B_FILE_EXISTS);
    EXPECT_FALSE(fServer.IsRunning());
    std::ifstream in(fPath);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "keep me");
    unlink(fPath.c_str());

    // A directory at the path is treated like a regular file: refused and left in place.
    ASSERT_EQ(mkdir(fPath.c_str(), 0700), 0);
    EXPECT_EQ(fServer.Start(fPath), B_FILE_EXISTS);
    rmdir(fPath.c_str());

    // A socket that still answers belongs to someone: not taken over.
    ProbeServer other;
    // This server has no ops registered, so its "unknown op" answer tells it apart from fServer,
    // which knows greet.
    ASSERT_EQ(other.Start(fPath), B_OK);
    EXPECT_EQ(fServer.Start(fPath), B_NAME_IN_USE);
    ProbeClient client;
    ASSERT_EQ(client.Connect(fPath), B_OK);
    Json answer;
    ASSERT_EQ(client.Request(Parsed(R"({"op":"greet"})"), answer), B_OK);
    EXPECT_EQ(answer.get("error").AsString(), "unknown op: greet");  // the other server answered

    EXPECT_EQ(fServer.Start(""), B_BAD_VALUE);
    // These 201 characters exceed what a Unix socket address can hold, 108 bytes on Linux.
    EXPECT_EQ(fServer.Start("/" + std::string(200, 'a')), B_NAME_TOO_LONG);
}

TEST_F(ProbeServerTest, EnvironmentDecidesWhetherAnythingListens)
{
    // Unset and empty both mean that nothing listens, and both count as success, so a program can
    // make this call in any case.
    unsetenv(ProbeServer::kEnvironmentVariable);
    EXPECT_EQ(fServer.StartFromEnvironment(), B_OK);
    EXPECT_FALSE(fServer.IsRunning());
    setenv(ProbeServer::kEnvironmentVariable, "", 1);
    EXPECT_EQ(fServer.StartFromEnvironment(), B_OK);
    EXPECT_FALSE(fServer.IsRunning());
    setenv(ProbeServer::kEnvironmentVariable, fPath.c_str(), 1);
    EXPECT_EQ(fServer.StartFromEnvironment(), B_OK);
    // Removed before the checks so that the setting does not leak into later tests of the same
    // process.
    unsetenv(ProbeServer::kEnvironmentVariable);
    EXPECT_TRUE(fServer.IsRunning());
    EXPECT_EQ(fServer.Path(), fPath);
}

TEST_F(ProbeServerTest, PeerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // A folder and socket that the other user can reach, so that only the
    // credential check stands between.
    char folder[] = "/tmp/rw-peer-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // mkdtemp() makes the folder private to its owner. With 0711 others can pass through it
    // without listing it, and the 0666 below replaces the socket's 0600. Without both, the child
    // would already fail at connect().
    ASSERT_EQ(chmod(folder, 0711), 0);
    fPath = std::string(folder) + "/s";
    ASSERT_EQ(fServer.Start(fPath), B_OK);
    ASSERT_EQ(chmod(fPath.c_str(), 0666), 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, fPath.c_str(), sizeof(address.sun_path) - 1);
    // Request and address are prepared before the fork. The server works on another thread of this
    // process, and a forked child of such a process may not rely on locks or memory allocation.
    static const char kRequest[] = "{\"op\":\"greet\"}\n";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The exit code tells how far the child came: 10 could not change identity, 11 could not
    // connect, 12 saw no reaction in time, 13 got an answer, and 0 was turned away. The group is
    // changed first, because after setuid() the right to do so is gone.
    if (child == 0) {
        // Only system calls from here on.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            _exit(11);
        (void)!send(fd, kRequest, sizeof(kRequest) - 1, MSG_NOSIGNAL);  // it may be closed already
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1)
            _exit(12);
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof(buffer));
        _exit(n <= 0 ? 0 : 13);  // closed without an answer
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to look at.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The owner is still served.
    ProbeClient client;
    ASSERT_EQ(client.Connect(fPath), B_OK);
    Json answer;
    ASSERT_EQ(client.Request(Parsed(R"({"op":"greet"})"), answer), B_OK);
    EXPECT_TRUE(answer.get("ok").AsBool());
    // Stop() removes the socket, which leaves the folder empty as rmdir() requires. The Stop() in
    // TearDown then meets a server that is already stopped.
    fServer.Stop();
    rmdir(folder);
}
