// Start-up to the first frame: from starting rosterweaver (fork + exec) to
// its main window's first presented frame, seen through the inspector (the
// first "screenshot" answer that has a frame). The floor, measured in the
// same run, is this program started again as a minimal SDL program that
// opens one window, presents one frame and says so through a pipe.
// The first start is on an empty home (settings made, volume indexed);
// the later ones reuse that home.
// Usage: bench_startup <rosterweaver> [starts] (default 5); needs DISPLAY.
#include <SDL.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/app/ProbeServer.h"
#include "platform/kernel/OS.h"
#include "platform/support/Json.h"

namespace fs = std::filesystem;
using platform::ProbeClient;
using platform::Json;

namespace {

double Now()
{
    return double(system_time()) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int FloorChild(int fd)
{
    SDL_SetHint("SDL_FRAMEBUFFER_ACCELERATION", "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Window* window = SDL_CreateWindow("floor", 6, 25, 640, 480, SDL_WINDOW_SHOWN);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface)
        return 1;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 216, 216, 216));
    SDL_UpdateWindowSurface(window);
    char done = 1;
    if (write(fd, &done, 1) != 1)
        return 1;
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

bool Reap(pid_t pid, int timeoutMs)
{
    for (int i = 0; i < timeoutMs; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        usleep(1000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

double FloorStart(const char* self)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execl(self, self, "--floor", fd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char byte = 0;
    double t = read(fds[0], &byte, 1) == 1 ? Now() - start : -1;
    close(fds[0]);
    Reap(pid, 5000);
    return t;
}

// One start of the program in `home`; the time to its first frame, or -1.
double ProgramStart(const std::string& program, const std::string& home, const std::string& runtime)
{
    std::string socket = runtime + "/inspector";
    unlink(socket.c_str());
    double start = Now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("RW_INSPECTOR", socket.c_str(), 1);
        unsetenv("RW_HEADLESS");
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double seen = -1;
    ProbeClient client;
    std::string shot = runtime + "/first.png";
    while (Now() - start < 30) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        if (!client.IsConnected() && client.Connect(socket) != B_OK) {
            usleep(500);
            continue;
        }
        Json windows;
        Json ask = Json::MakeObject();
        ask.set("op", "windows");
        if (client.Request(ask, windows) != B_OK)
            break;
        bool drawn = false;
        const Json& list = windows.get("windows");
        for (size_t i = 0; !drawn && !list.at(i).IsNull(); i++) {
            if (!list.at(i).get("shown").AsBool())
                continue;
            Json shotAsk = Json::MakeObject(), answer;
            shotAsk.set("op", "screenshot");
            shotAsk.set("window", list.at(i).get("id"));
            shotAsk.set("path", shot);
            double sent = Now();
            if (client.Request(shotAsk, answer) == B_OK && answer.get("ok").AsBool()) {
                seen = sent - start;
                drawn = true;
            }
        }
        if (drawn)
            break;
        usleep(500);
    }
    if (client.IsConnected()) {
        Json quit = Json::MakeObject(), answer;
        quit.set("op", "quit");
        client.Request(quit, answer);
    }
    if (!Reap(pid, 10000))
        fprintf(stderr, "the program did not quit; killed\n");
    return seen;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--floor") == 0)
        return FloorChild(atoi(argv[2]));
    if (argc < 2) {
        fprintf(stderr, "usage: %s <rosterweaver> [starts]\n", argv[0]);
        return 2;
    }
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
        fprintf(stderr, "start-up: no DISPLAY; skipped\n");
        return 0;
    }
    int starts = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    std::string root = (fs::temp_directory_path() / "rw-startup-bench-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 2;
    std::string home = root + "/home", runtime = root + "/runtime";
    fs::create_directories(home);
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);

    std::vector<double> floor, later;
    double first = ProgramStart(argv[1], home, runtime);
    for (int i = 0; i < starts; i++) {
        floor.push_back(FloorStart(argv[0]));
        later.push_back(ProgramStart(argv[1], home, runtime));
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    if (first < 0 || std::count(later.begin(), later.end(), -1.0) > 0) {
        printf("start-up: the program showed no frame\n");
        return 1;
    }
    double f = Median(floor), l = Median(later);
    printf("floor (SDL window, one frame presented): median %.1f ms of %d\n", f * 1e3, starts);
    printf("first start on an empty home to the first frame: %.1f ms (%.2fx floor)\n", first * 1e3, first / f);
    printf("start to the first frame: median %.1f ms of %d (%.2fx floor)\n", l * 1e3, starts, l / f);
    return 0;
}
