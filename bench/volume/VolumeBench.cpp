// Volume benchmarks, each a ratio against a floor measured in the same run:
//   fetch    every file with "META:group" through the engine, against a bare
//            SQLite select of the same rows (target: within 2x);
//   crawl    the reconciling crawl of an unchanged volume (engine start until
//            current), against a bare readdir + statx walk (within 1.5x);
//   latency  from another process's last attribute write of a new person
//            file to the live update reaching the target (median and 99th
//            percentile; targets 20 ms and 100 ms).
// Usage: bench_volume [persons] (default 10000). Runs in a temporary home.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/AppDefs.h"
#include "platform/volume/VolumeEngine.h"

using platform::QueryRun;
using platform::VolumeEngine;

namespace {

const char* kAttributes[] = {"META:name", "META:firstname", "META:lastname", "META:address", "META:city",
    "META:state", "META:country", "META:hphone", "META:cphone", "META:email", "META:company", "META:wphone",
    "META:wcphone", "META:email2", "META:group", "META:icq", "META:jabber"};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The fastest run: on a shared machine the other runs measure the neighbours.
double Best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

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

void Generate(const std::string& home, int persons)
{
    // Person files a hundred to a folder (1,000 folders at 100,000), and
    // half as many ordinary files beside them, fifty to a folder.
    for (int i = 0; i < persons; i++) {
        std::string dir = home + "/people" + std::to_string(i / 100);
        if (i % 100 == 0)
            mkdir(dir.c_str(), 0755);
        MakePerson(dir + "/person" + std::to_string(i), i);
    }
    for (int d = 0; d < persons / 100; d++) {
        std::string dir = home + "/docs" + std::to_string(d);
        mkdir(dir.c_str(), 0755);
        for (int f = 0; f < 50; f++)
            close(open((dir + "/file" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY, 0644));
    }
}

size_t Drain(VolumeEngine& engine, QueryRun& run)
{
    size_t n = 0;
    ino_t dir, node;
    std::string name;
    while (engine.Next(&run, dir, name, node) == B_OK)
        n++;
    return n;
}

size_t FloorWalk(const std::string& root)
{
    size_t n = 0;
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        std::string path = std::move(stack.back());
        stack.pop_back();
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!d)
            continue;
        while (struct dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            struct statx st;
            if (statx(fd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_CTIME, &st) != 0)
                continue;
            n++;
            if (S_ISDIR(st.stx_mode))
                stack.push_back(path + "/" + e->d_name);
        }
        closedir(d);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    int persons = argc > 1 ? atoi(argv[1]) : 10000;
    if (persons <= 0)
        persons = 10000;
    std::string tmpl = (std::filesystem::temp_directory_path() / "rw-volume-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return 1;
    std::string home = tmpl;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);

    double t0 = Now();
    Generate(home, persons);
    printf("persons: %d (generated in %.2f s)\n", persons, Now() - t0);

    // First start: crawl, then fill the 17 indices.
    t0 = Now();
    auto engine = VolumeEngine::Boot();
    for (const char* attr : kAttributes)
        engine->CreateIndex(attr, B_STRING_TYPE);
    engine->WaitCurrent(600000000);
    printf("first start with 17 new indices: %.3f s\n", Now() - t0);

    // --- fetch against a bare select
    std::vector<double> fetch;
    size_t answers = 0;
    for (int i = 0; i < 40; i++) {
        QueryRun run;
        run.predicate.Parse("META:group==\"**\" || META:group!=\"**\"");
        double s = Now();
        engine->Start(&run);
        answers = Drain(*engine, run);
        fetch.push_back(Now() - s);
        engine->Stop(&run);
    }
    std::string indexPath = engine->IndexPath();
    engine.reset();
    VolumeEngine::ShutdownBoot();

    sqlite3* db = nullptr;
    sqlite3_open_v2(indexPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<double> floor;
    size_t rows = 0;
    for (int i = 0; i < 40; i++) {
        sqlite3_stmt* st = nullptr;
        double s = Now();
        // The rows the fetch reads: one a file, its values packed together.
        sqlite3_prepare_v2(db, "SELECT node, packed, directory, name FROM record", -1, &st, nullptr);
        rows = 0;
        int64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_int64(st, 2) +
                   sqlite3_column_bytes(st, 3);
            if (sqlite3_column_blob(st, 1) == nullptr && sqlite3_column_blob(st, 3) == nullptr)
                sum++;
            rows++;
        }
        sqlite3_finalize(st);
        floor.push_back(Now() - s);
        if (sum == 42)
            printf(" ");
    }
    sqlite3_close(db);
    printf("fetch META:group: %zu answers in %.2f ms (median %.2f); bare select of %zu rows %.2f ms (median %.2f); "
           "ratio %.2f (target <= 2)\n",
        answers, Best(fetch) * 1e3, Median(fetch) * 1e3, rows, Best(floor) * 1e3, Median(floor) * 1e3,
        Best(fetch) / Best(floor));

    // --- reconciling crawl of an unchanged volume against a bare walk
    std::vector<double> crawl, walk;
    size_t entries = 0;
    for (int i = 0; i < 9; i++) {
        double s = Now();
        entries = FloorWalk(home);
        walk.push_back(Now() - s);
        s = Now();
        auto e = VolumeEngine::Boot();
        e->WaitCurrent(600000000);
        crawl.push_back(Now() - s);
        e.reset();
        VolumeEngine::ShutdownBoot();
    }
    printf("start on an unchanged volume (%zu entries): %.2f ms (median %.2f); bare readdir+statx walk %.2f ms "
           "(median %.2f); ratio %.2f (target <= 1.5)\n",
        entries, Best(crawl) * 1e3, Median(crawl) * 1e3, Best(walk) * 1e3, Median(walk) * 1e3,
        Best(crawl) / Best(walk));

    // --- latency from another process's last write to the update
    engine = VolumeEngine::Boot();
    engine->WaitCurrent(600000000);
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<std::string, double>> received;
    QueryRun live;
    live.predicate.Parse("META:group=*");
    live.sink = std::make_shared<platform::UpdateSink>([&](const platform::QueryUpdate& u) {
        double t = Now();
        std::lock_guard<std::mutex> g(lock);
        if (u.opcode == B_ENTRY_CREATED)
            received.emplace_back(u.name, t);
        cv.notify_all();
    });
    engine->Start(&live);
    Drain(*engine, live);
    const int kNew = 300;
    mkdir((home + "/incoming").c_str(), 0755);
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return 1;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        for (int i = 0; i < kNew; i++) {
            MakePerson(home + "/incoming/new" + std::to_string(i), i * 5);  // every one with a group
            double t = Now();
            if (write(pipefd[1], &t, sizeof(t)) != sizeof(t))
                _exit(1);
            usleep(3000);
        }
        _exit(0);
    }
    close(pipefd[1]);
    std::vector<double> written;
    double t;
    while (read(pipefd[0], &t, sizeof(t)) == sizeof(t))
        written.push_back(t);
    close(pipefd[0]);
    waitpid(pid, nullptr, 0);
    {
        std::unique_lock<std::mutex> g(lock);
        cv.wait_for(g, std::chrono::seconds(10), [&]() { return received.size() >= size_t(kNew); });
    }
    std::vector<double> latency;
    {
        std::lock_guard<std::mutex> g(lock);
        for (const auto& [name, at] : received) {
            int i = atoi(name.c_str() + 3);
            if (i >= 0 && i < int(written.size()))
                latency.push_back(at - written[size_t(i)]);
        }
    }
    engine->Stop(&live);
    engine.reset();
    VolumeEngine::ShutdownBoot();
    if (latency.empty()) {
        printf("latency: no update arrived\n");
    } else {
        printf("latency of %zu/%d new persons: median %.2f ms, 99th percentile %.2f ms (targets 20 / 100 ms)\n",
            latency.size(), kNew, Median(latency) * 1e3, Percentile(latency, 0.99) * 1e3);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
