// The process runner of the fixture: posix_spawn and two pipes.
#include "CliFixture.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rw;

extern char** environ;

// The status stays -1 when a pipe or the spawn fails, which no exit code of the program can equal.
// Otherwise it is the exit code once both streams have ended.
RosterResult CliFixture::RunProcess(const std::vector<std::string>& args)
{
    RosterResult r;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> all = {RW_ROSTER_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    // The pointers lead into the strings of `all`, so that vector must not change until the spawn
    // is done.
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, RW_ROSTER_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copies of the write ends must go before reading starts: while one is open, read never
    // reports the end and the loop below would wait forever.
    close(out[1]);
    close(err[1]);
    if (rc == 0) {
        // Both pipes are drained together, since a child blocked on a full error pipe would never
        // finish the output we wait for.
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* into[2] = {&r.out, &r.err};
        int open = 2;
        while (open > 0 && poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; i++) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    // poll skips a negative descriptor, so the finished stream no longer wakes the
                    // loop.
                    fds[i].fd = -1;
                    open--;
                } else {
                    into[i]->append(buf, size_t(n));
                }
            }
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported as a shell does: signal 11 gives 139.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(out[0]);
    close(err[0]);
    return r;
}
