// Start-up to the first frame: from starting rosterweaver (fork + exec) to
// its main window's first presented frame, seen through the inspector (the
// first "screenshot" answer that has a frame). The floor, measured in the
// same run, is this program started again as a minimal SDL program that
// opens one window, presents one frame and says so through a pipe.
// Each start is also timed to the tree complete (the search field enabled).
// The home holds `persons` person files, a hundred to a folder, and half as
// many ordinary files beside them, fifty to a folder; its floor is the bare
// first frame plus reading every person's five tree attributes (group, name,
// nickname, company, notes) on 15 threads. The first start has no index.
// Usage: bench_startup <rosterweaver> [starts] [--persons=N] [--home=DIR] [--settle=S]
// (default 5 starts, an empty home; with --home the generated home is kept
// in DIR and reused by later runs; with --settle the first start stays up to
// S seconds more, until its index is complete, which is timed too, so that
// the later starts find the index a lasting session leaves; its floor is
// the bare first frame plus every person's 17 values read and loaded into
// a new SQLite file). Needs DISPLAY.
#include <SDL.h>
#include <sqlite3.h>
#include <sys/xattr.h>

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
#include <thread>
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

const char* kAttributes[] = {"META:name", "META:firstname", "META:lastname", "META:address", "META:city",
    "META:state", "META:country", "META:hphone", "META:cphone", "META:email", "META:company", "META:wphone",
    "META:wcphone", "META:email2", "META:group", "META:icq", "META:jabber"};
const char* kTreeAttributes[] = {"user.META:group", "user.META:name", "user.META:nickname", "user.META:company",
    "user.META:notes"};

// One person file with 17 attributes, as the editor writes them; one in five
// has no group.
void MakePerson(const std::string& path, int i)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return;
    char value[128];
    for (const char* attr : kAttributes) {
        if (strcmp(attr, "META:group") == 0 && i % 5 == 4)
            continue;
        if (strcmp(attr, "META:group") == 0)
            snprintf(value, sizeof(value), "Group%d", i % 40);
        else
            snprintf(value, sizeof(value), "%s of person %d", attr + 5, i);
        fsetxattr(fd, (std::string("user.") + attr).c_str(), value, strlen(value) + 1, 0);
    }
    close(fd);
}

std::string PersonPath(const std::string& home, int i)
{
    return home + "/people" + std::to_string(i / 100) + "/person" + std::to_string(i);
}

void Generate(const std::string& home, int persons)
{
    std::string done = home + "/.generated-" + std::to_string(persons);
    if (access(done.c_str(), F_OK) == 0)
        return;
    for (int i = 0; i < persons; i++) {
        if (i % 100 == 0)
            mkdir((home + "/people" + std::to_string(i / 100)).c_str(), 0755);
        MakePerson(PersonPath(home, i), i);
    }
    for (int d = 0; d < persons / 100; d++) {
        std::string dir = home + "/docs" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int f = 0; f < 50; f++)
            close(open((dir + "/file" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    close(open(done.c_str(), O_CREAT | O_WRONLY, 0644));
}

// Reading the five attributes of every person by path on 15 threads.
double FloorRead(const std::string& home, int persons)
{
    std::vector<std::string> paths;
    for (int i = 0; i < persons; i++)
        paths.push_back(PersonPath(home, i));
    double start = Now();
    std::vector<std::thread> pool;
    for (int t = 0; t < 15; t++) {
        pool.emplace_back([&paths, t] {
            char buffer[512];
            for (size_t i = size_t(t); i < paths.size(); i += 15)
                for (const char* attr : kTreeAttributes)
                    (void)lgetxattr(paths[i].c_str(), attr, buffer, sizeof(buffer));
        });
    }
    for (std::thread& t : pool)
        t.join();
    return Now() - start;
}

// The index's floor: every person's 17 values read by path on 15 threads,
// then loaded by one thread into a new SQLite file (write-ahead log, no
// syncs, one transaction), a row a value. The index holds more than that
// (every other file's entry, the folders), so the floor is on the low side.
double FloorIndexLoad(const std::string& home, int persons, const std::string& scratch)
{
    std::string path = scratch + "/floor-index.sqlite";
    fs::remove(path);
    double start = Now();
    constexpr size_t kCount = std::size(kAttributes);
    std::vector<std::string> values(size_t(persons) * kCount);
    std::vector<std::thread> pool;
    for (int t = 0; t < 15; t++) {
        pool.emplace_back([&, t] {
            char buffer[512];
            for (int i = t; i < persons; i += 15) {
                std::string file = PersonPath(home, i);
                for (size_t a = 0; a < kCount; a++) {
                    ssize_t n = lgetxattr(file.c_str(), (std::string("user.") + kAttributes[a]).c_str(), buffer,
                        sizeof(buffer));
                    if (n > 0)
                        values[size_t(i) * kCount + a].assign(buffer, size_t(n));
                }
            }
        });
    }
    for (std::thread& t : pool)
        t.join();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return -1;
    sqlite3_exec(db,
        "PRAGMA page_size = 16384; PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;"
        "CREATE TABLE value(node INTEGER, attribute INTEGER, value BLOB, PRIMARY KEY(node, attribute))"
        " WITHOUT ROWID; BEGIN;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* put = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO value VALUES(?1, ?2, ?3)", -1, &put, nullptr);
    for (size_t k = 0; k < values.size(); k++) {
        if (values[k].empty())
            continue;
        sqlite3_bind_int64(put, 1, int64_t(k / kCount));
        sqlite3_bind_int64(put, 2, int64_t(k % kCount));
        sqlite3_bind_blob(put, 3, values[k].data(), int(values[k].size()), SQLITE_STATIC);
        sqlite3_step(put);
        sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    double took = Now() - start;
    fs::remove(path);
    fs::remove(path + "-wal");
    fs::remove(path + "-shm");
    return took;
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

struct Start {
    double frame = -1;  // to the first frame
    double tree = -1;   // to the search field enabled: the tree complete
    double resident = -1;  // MB resident once the tree is complete
    double indexed = -1;   // to every index complete (when waited for)
};

// Every index in the program's index file is filled (read as another
// program would, without disturbing the owner).
bool IndexComplete(const std::string& home)
{
    sqlite3* db = nullptr;
    std::string path = home + "/.cache/rosterweaver-volume/index.sqlite";
    bool complete = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 100);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*), min(complete) FROM attribute", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            complete = sqlite3_column_int(st, 0) > 0 && sqlite3_column_int(st, 1) == 1;
        sqlite3_finalize(st);
    }
    sqlite3_close_v2(db);
    return complete;
}

// The resident memory of a process, in MB (-1 when unknown).
double ResidentMB(pid_t pid)
{
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    double mb = -1;
    while (fgets(line, sizeof line, f)) {
        long kb = 0;
        if (sscanf(line, "VmRSS: %ld kB", &kb) == 1)
            mb = double(kb) / 1024;
    }
    fclose(f);
    return mb;
}

// One start of the program in `home`; the times, -1 for what was not seen.
// With `settle` > 0 the program is left running after the tree is complete
// until its index is complete (at most `settle` seconds), as a session that
// lasts leaves it for the next start.
Start ProgramStart(const std::string& program, const std::string& home, const std::string& runtime,
    double settle = 0)
{
    Start result;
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
            return result;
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
    result.frame = seen;
    // Then the tree: the search field is enabled once the builder is done.
    // Asked every few milliseconds for that one view, as each asking takes
    // the window's lock (all of its views, with 2,000 of the tree's rows,
    // held it long enough to slow the first start's builder).
    while (seen >= 0 && client.IsConnected() && Now() - start < 120) {
        Json windows;
        Json ask = Json::MakeObject();
        ask.set("op", "windows");
        if (client.Request(ask, windows) != B_OK)
            break;
        bool done = false;
        const Json& list = windows.get("windows");
        for (size_t i = 0; !done && !list.at(i).IsNull(); i++) {
            Json viewAsk = Json::MakeObject(), answer;
            viewAsk.set("op", "view");
            viewAsk.set("window", list.at(i).get("id"));
            viewAsk.set("name", "searchField");
            double sent = Now();
            if (client.Request(viewAsk, answer) != B_OK)
                continue;
            const Json* field = answer.get("view").IsObject() ? &answer.get("view") : nullptr;
            if (field && field->get("enabled").AsBool()) {
                result.tree = sent - start;
                result.resident = ResidentMB(pid);
                done = true;
            }
        }
        if (done)
            break;
        usleep(3000);
    }
    while (settle > 0 && result.tree >= 0 && Now() - start < result.tree + settle) {
        if (IndexComplete(home)) {
            result.indexed = Now() - start;
            break;
        }
        usleep(20000);
    }
    if (client.IsConnected()) {
        Json quit = Json::MakeObject(), answer;
        quit.set("op", "quit");
        client.Request(quit, answer);
    }
    if (!Reap(pid, 10000))
        fprintf(stderr, "the program did not quit; killed\n");
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--floor") == 0)
        return FloorChild(atoi(argv[2]));
    if (argc < 2) {
        fprintf(stderr, "usage: %s <rosterweaver> [starts] [--persons=N] [--home=DIR]\n", argv[0]);
        return 2;
    }
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
        fprintf(stderr, "start-up: no DISPLAY; skipped\n");
        return 0;
    }
    int starts = 5, persons = 0;
    double settle = 0;
    std::string kept;
    for (int i = 2; i < argc; i++) {
        if (strncmp(argv[i], "--persons=", 10) == 0)
            persons = atoi(argv[i] + 10);
        else if (strncmp(argv[i], "--home=", 7) == 0)
            kept = argv[i] + 7;
        else if (strncmp(argv[i], "--settle=", 9) == 0)
            settle = atof(argv[i] + 9);
        else
            starts = std::max(1, atoi(argv[i]));
    }
    std::string root = (fs::temp_directory_path() / "rw-startup-bench-XXXXXX").string();
    if (!mkdtemp(root.data()))
        return 2;
    std::string home = kept.empty() ? root + "/home" : kept, runtime = root + "/runtime";
    fs::create_directories(home);
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    std::error_code ec;
    if (persons > 0) {
        Generate(home, persons);
        // The first start builds the index and settings from nothing.
        fs::remove_all(home + "/.cache", ec);
        fs::remove_all(home + "/.config", ec);
        // With nothing of the old index or the generated home still on its
        // way to the disk: the first start writes a new index of its own.
        ::sync();
    }

    std::vector<double> floor, frames, trees, reads, resident;
    // Read once before the very first start too, so that it meets the files
    // as warm as the floor it is compared with (other work on the machine
    // may have pushed them out of the caches).
    if (persons > 0)
        reads.push_back(FloorRead(home, persons));
    Start first = ProgramStart(argv[1], home, runtime, settle);
    double indexFloor = persons > 0 && settle > 0 ? FloorIndexLoad(home, persons, root) : -1;
    bool failed = first.frame < 0 || first.tree < 0;
    for (int i = 0; i < starts; i++) {
        floor.push_back(FloorStart(argv[0]));
        if (persons > 0)
            reads.push_back(FloorRead(home, persons));
        Start later = ProgramStart(argv[1], home, runtime);
        failed = failed || later.frame < 0 || later.tree < 0;
        frames.push_back(later.frame);
        trees.push_back(later.tree);
        resident.push_back(later.resident);
    }
    fs::remove_all(root, ec);
    if (failed) {
        printf("start-up: the program showed no frame or no complete tree\n");
        return 1;
    }
    double f = Median(floor), l = Median(frames), t = Median(trees);
    double treeFloor = f + (reads.empty() ? 0 : Median(reads));
    printf("persons: %d (%d a folder, ordinary files beside them)\n", persons, 100);
    printf("floor (SDL window, one frame presented): median %.1f ms of %d\n", f * 1e3, starts);
    if (!reads.empty())
        printf("floor read (five attributes of every person, 15 threads): median %.1f ms\n",
               Median(reads) * 1e3);
    printf("first start (no index) to the first frame: %.1f ms (%.2fx floor)\n", first.frame * 1e3,
           first.frame / f);
    printf("first start (no index) to the tree complete: %.1f ms (%.2fx tree floor %.1f ms; target 3x)\n",
           first.tree * 1e3, first.tree / treeFloor, treeFloor * 1e3);
    if (indexFloor > 0)
        printf("floor index (17 values of every person read on 15 threads, loaded into a new SQLite file): %.1f ms\n",
               indexFloor * 1e3);
    if (settle > 0 && first.indexed >= 0 && indexFloor > 0)
        printf("first start (no index) to the index complete: %.1f ms (%.2fx index floor %.1f ms with the frame;"
               " target 1.5x)\n",
               first.indexed * 1e3, first.indexed / (f + indexFloor), (f + indexFloor) * 1e3);
    else if (settle > 0 && first.indexed >= 0)
        printf("first start (no index) to the index complete: %.1f ms (%.2fx tree floor)\n", first.indexed * 1e3,
               first.indexed / treeFloor);
    else if (settle > 0)
        printf("first start (no index): the index was not complete after %.0f s more\n", settle);
    printf("start to the first frame: median %.1f ms of %d (%.2fx floor; target 1.2x)\n", l * 1e3, starts,
           l / f);
    printf("start to the tree complete: median %.1f ms of %d (%.2fx tree floor %.1f ms; target 2x)\n",
           t * 1e3, starts, t / treeFloor, treeFloor * 1e3);
    printf("resident once the tree is complete: median %.1f MB (first start %.1f MB; target 150 MB at 100,000)\n",
           Median(resident), first.resident);
    return 0;
}
