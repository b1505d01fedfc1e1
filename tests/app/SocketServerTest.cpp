// The socket server on its own: the bounds it keeps for every owner (input,
// unread output, deadline, number of connections) and its life across Stop.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app/SocketServer.h"
#include "app/RawSocket.h"

using platform::SocketServer;

namespace {

using rwtest::RawConnect;

// What arrives before the server closes the connection; "(open)" is
// appended when it did not close within a bounded wait.
std::string ReadUntilClosed(int fd)
{
    std::string got;
    char buffer[4096];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            return got;
        got.append(buffer, size_t(n));
    }
    return got + "(open)";
}

class SocketServerTest : public ::testing::Test {
protected:
    void TearDown() override { unlink(fPath.c_str()); }

    std::string fPath = std::string(getenv("XDG_RUNTIME_DIR")) + "/server.sock";
};

// Answers "ok" to every "ping" and consumes nothing else.
void PingHook(SocketServer::Connection& c)
{
    std::string& in = c.Input();
    for (size_t at; (at = in.find("ping")) == 0; in.erase(0, 4))
        c.Send("ok");
}

}  // namespace

TEST_F(SocketServerTest, BoundsDropTheConnectionThatOverstepsThem)
{
    struct Case {
        const char* name;
        SocketServer::Options options;
        std::string sent;
        bool readAnswers;
        const char* expected;  // what the client reads before the close; any when null
    };
    auto with = [](auto change) {
        SocketServer::Options o;
        change(o);
        return o;
    };
    Case cases[] = {
        // Dropped at once: whether the answers queued before got out is open.
        {"input left unconsumed at the bound", with([](auto& o) { o.maxInput = 8; }), "pingpingxxxxxxxxxxxx", true,
         nullptr},
        {"input below the bound stays", with([](auto& o) { o.maxInput = 64; o.deadlineMs = 300; }), "pingxxxx", true,
         "ok"},
        {"answers left unread", with([](auto& o) { o.maxPendingOutput = 1000; }), "", false, nullptr},
        {"deadline", with([](auto& o) { o.deadlineMs = 200; }), "ping", true, "ok"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketServer server(c.options);
        std::string text = c.sent;
        if (!c.readAnswers)
            text = std::string(4 * 200000, 'p');  // pings, ever more answers
        auto hook = c.readAnswers ? SocketServer::InputHook(PingHook) : [](SocketServer::Connection& conn) {
            conn.Send(std::string(conn.Input().size() * 8, 'a'));
            conn.Input().clear();
        };
        ASSERT_EQ(server.Start(fPath, SocketServer::Existing::kReplaceStale, hook), B_OK);
        int fd = RawConnect(fPath);
        ASSERT_GE(fd, 0);
        if (c.readAnswers) {
            ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
            std::string got = ReadUntilClosed(fd);
            if (c.expected)
                EXPECT_EQ(got, c.expected);
            else
                EXPECT_EQ(got.find("(open)"), std::string::npos) << got;
        } else {
            // Send without reading: the server's queue grows past its bound
            // and the connection goes, so our sending fails in the end.
            pollfd p = {fd, POLLOUT, 0};
            size_t sent = 0;
            while (sent < text.size() && poll(&p, 1, 10000) == 1) {
                ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n < 0 && errno != EAGAIN)
                    break;
                sent += n > 0 ? size_t(n) : 0;
            }
            EXPECT_LT(sent, text.size());
        }
        close(fd);
        server.Stop();
    }
}

TEST_F(SocketServerTest, ConnectionsBeyondTheLimitWaitTheirTurn)
{
    SocketServer::Options options;
    options.maxConnections = 2;
    options.deadlineMs = 300;
    SocketServer server(options);
    ASSERT_EQ(server.Start(fPath, SocketServer::Existing::kReplaceStale, PingHook), B_OK);
    std::vector<int> fds;
    for (int i = 0; i < 5; ++i) {
        int fd = RawConnect(fPath);  // the backlog holds those not served yet
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "ping", 4), 4);
        fds.push_back(fd);
    }
    // Each is served once an earlier one has gone at its deadline.
    for (int fd : fds) {
        EXPECT_EQ(ReadUntilClosed(fd), "ok");
        close(fd);
    }
}

TEST_F(SocketServerTest, StartsAgainAfterStopAndStopsFromItsOwnThreadNever)
{
    SocketServer server(SocketServer::Options{});
    bool stayedRunning = false;
    auto hook = [&](SocketServer::Connection& c) {
        server.Stop();  // does nothing here
        stayedRunning = server.IsRunning() && server.OnServiceThread();
        PingHook(c);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(server.Start(fPath, SocketServer::Existing::kReplaceStale, hook), B_OK);
        EXPECT_EQ(server.Start(fPath, SocketServer::Existing::kReplaceStale, hook), B_BUSY);
        EXPECT_EQ(SocketServer::Probe(fPath), B_OK);
        int fd = RawConnect(fPath);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "ping", 4), 4);
        shutdown(fd, SHUT_WR);
        EXPECT_EQ(ReadUntilClosed(fd), "ok");  // the thread of the second round serves too
        close(fd);
        EXPECT_TRUE(stayedRunning);
        EXPECT_FALSE(server.OnServiceThread());
        server.Stop();
        EXPECT_FALSE(server.IsRunning());
        EXPECT_EQ(SocketServer::Probe(fPath), B_ENTRY_NOT_FOUND);
    }
}
