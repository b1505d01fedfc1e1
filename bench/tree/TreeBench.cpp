// People tree benchmarks, each a ratio against a floor measured in the same
// run:
//   floor          open each person file and read the five attributes the
//                  tree reads (group, name, nickname, company, notes), one
//                  thread; and the same spread over every core;
//   build          from PrepareQuery (the view attached) to M_SEARCH_ENABLE,
//                  with the volume's index warm, and right after the volume
//                  engine restarted (as at a program start); target: within
//                  1.5x the single-thread floor; heap held per person;
//   live add/remove one B_QUERY_UPDATE handled with every person in the tree
//                  (target: under 1 ms), against the floor for one file;
//   search         FindIncompletePerson over the whole list (no match),
//                  against the same case-insensitive search over a plain
//                  array of the descriptions.
// Usage: bench_tree [--persons=N] [--read-ahead=0|1] [benchmark flags]; N
// defaults to 10000; the platform's read-ahead is off unless asked for.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "model/PersonSchema.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/storage/AttrCache.h"
#include "platform/storage/DirectoryRegistry.h"
#include "platform/storage/File.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/ReadAhead.h"
#include "platform/volume/fs_index.h"
#include "platform/volume/VolumeEngine.h"
#include "tree/AbstractItem.h"
#include "tree/GroupItem.h"
#include "tree/PersonItem.h"
#include "tree/PeopleTreeView.h"

using namespace rw;

namespace fs = std::filesystem;

namespace {

// These are the names as the kernel knows them. QueryPass drops the first five characters,
// "user.", before asking BFile, and its read_ahead_share formula counts five reads a file, so both
// depend on this table.
const char* kRead[] = {"user.META:group", "user.META:name", "user.META:nickname", "user.META:company",
                       "user.META:notes"};
constexpr int kLiveFiles = 1000;

// Set from the command line before the volume is made and not changed afterwards. It is the count
// the queries and trees are checked against.
int gPersons = 10000;
std::string gRoot, gHome, gOutside;
std::vector<std::string> gPaths;
// The best times so far, in seconds. The benchmarks further down divide by them, so the two floors
// must run first; a filter that leaves them out leaves those ratios without meaning.
double gFloor = 0, gFloorParallel = 0;

double Now()
{
    return double(system_time()) / 1e6;
}

void SetAttr(int fd, const char* name, const std::string& value)
{
    fsetxattr(fd, name, value.c_str(), value.size() + 1, 0);
}

// The values repeat at different rates. Person 1234 gets nick234, Company 70, the year 1994 and
// Group 14, a single group, so the tree needs just one place for each person.
void MakePerson(const std::string& path, int i)
{
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return;
    SetAttr(fd, "user.META:name", "Person " + std::to_string(i));
    SetAttr(fd, "user.META:nickname", "nick" + std::to_string(i % 1000));
    SetAttr(fd, "user.META:company", "Company " + std::to_string(i % 97));
    SetAttr(fd, "user.META:notes", "met at the conference of year " + std::to_string(1990 + i % 30));
    SetAttr(fd, "user.META:group", "Group " + std::to_string(i % 20));
    close(fd);
}

void MakeVolume()
{
    for (int i = 0; i < gPersons; i++) {
        std::string dir = gHome + "/people/d" + std::to_string(i / 1000);
        if (i % 1000 == 0)
            fs::create_directories(dir);
        gPaths.push_back(dir + "/p" + std::to_string(i));
        MakePerson(gPaths.back(), i);
    }
    // Half as many files again that must stay out of the results. None has a group, so a query
    // count above gPersons would show that one slipped in.
    for (int i = 0; i < gPersons / 2; i++) {
        std::string dir = gHome + "/other/d" + std::to_string(i / 1000);
        if (i % 1000 == 0)
            fs::create_directories(dir);
        std::string path = dir + "/f" + std::to_string(i);
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
            if (i % 2 == 0)
                SetAttr(fd, "user.META:name", "not a person");  // no group: not selected
            close(fd);
        }
    }
    // Files for the live updates, off the volume so only our messages
    // announce them.
    fs::create_directories(gOutside);
    // Numbering goes on from gPersons, so no live person has the name of one already in the tree.
    for (int i = 0; i < kLiveFiles; i++)
        MakePerson(gOutside + "/live" + std::to_string(i), gPersons + i);
    // The live messages name their folder by device and inode only. Registering the pair with its
    // path lets it be turned back into a place on the disk.
    struct stat st;
    stat(gOutside.c_str(), &st);
    platform::RegisterDirectory(st.st_dev, st.st_ino, gOutside);
}

// One open serves all five reads, as a reader of the whole person would do it. A file that can't
// be opened is skipped, and a read that fails does not stop the others.
void ReadOne(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    char buffer[512];
    for (const char* name : kRead)
        benchmark::DoNotOptimize(fgetxattr(fd, name, buffer, sizeof(buffer)));
    close(fd);
}

// Stands in for the application's window. It passes query updates on to the tree and notes when
// the tree reports that its build is done.
class Host : public BWindow {
public:
    Host() : BWindow(BRect(0, 0, 299, 599), "bench", B_TITLED_WINDOW, 0) {}
    void MessageReceived(BMessage* message) override
    {
        // The tree's selection and invocation messages are dropped here; whatever is left goes to
        // the base class.
        if (message->what == B_QUERY_UPDATE)
            tree->MessageReceived(message);
        else if (message->what == M_SEARCH_ENABLE)
            enabledAt.store(system_time());
        else if (message->what != M_TREE_SELECT && message->what != M_TREE_INVOKE)
            BWindow::MessageReceived(message);
    }
    TPeopleTreeView* tree = nullptr;
    // Written by the window's thread and polled by OpenTree without the lock, so it has to be
    // atomic. Zero means that the build has not finished.
    std::atomic<bigtime_t> enabledAt{0};
};

// Opens a window with a tree and waits for the build; the build's time.
Host* OpenTree(double* seconds)
{
    Host* host = new Host();
    host->Show();
    host->Lock();
    // The clock starts with the lock already held and before the tree is constructed, so the
    // constructor is timed but the opening of the window is not.
    bigtime_t start = system_time();
    // The pointer is set before the view is attached, and under the lock, so an update that
    // reaches the window finds a tree to go to.
    host->tree = new TPeopleTreeView(host->Bounds(), "PeopleTreeView");
    host->AddChild(host->tree);  // attaching runs PrepareQuery
    // The window's thread needs the lock to handle messages. Waiting below with it held would keep
    // M_SEARCH_ENABLE from ever being handled.
    host->Unlock();
    // The end time is taken in the message handler, so waking up to 200 microseconds late does not
    // lengthen the result.
    while (host->enabledAt.load() == 0)
        snooze(200);
    *seconds = double(host->enabledAt.load() - start) / 1e6;
    return host;
}

void CloseTree(Host* host)
{
    // The window must be locked for Quit, which destroys it together with the tree. Callers can't
    // use the host afterwards.
    host->Lock();
    host->Quit();
}

void BM_ReadFloor(benchmark::State& state)
{
    for (auto _ : state) {
        double start = Now();
        for (const std::string& path : gPaths)
            ReadOne(path);
        double t = Now() - start;
        // Keeps the fastest pass, with 0 standing for none yet: passes of 52, 48 and 50 ms leave
        // 48 ms. The reported iteration time is still that of the pass itself.
        gFloor = gFloor == 0 ? t : std::min(gFloor, t);
        state.SetIterationTime(t);
    }
    state.counters["us_per_file"] = gFloor * 1e6 / gPersons;
}

void BM_ReadFloorParallel(benchmark::State& state)
{
    // hardware_concurrency may return 0 when the number is not known, so at least one thread is
    // used.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        double start = Now();
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; t++)
            pool.emplace_back([&] {
                // fetch_add gives each index to one thread only, so no file is read twice. With
                // two threads and three paths, 0, 1 and 2 are read, and the indexes 3 and 4 send
                // the threads home.
                for (size_t i; (i = next.fetch_add(1)) < gPaths.size();)
                    ReadOne(gPaths[i]);
            });
        // Joining before the clock is read counts the slowest thread. It also keeps next alive for
        // as long as a thread refers to it. Starting the threads is part of the time as well.
        for (std::thread& t : pool)
            t.join();
        double t = Now() - start;
        gFloorParallel = gFloorParallel == 0 ? t : std::min(gFloorParallel, t);
        state.SetIterationTime(t);
    }
    state.counters["threads"] = threads;
    state.counters["vs_single"] = gFloorParallel / gFloor;
}

// The platform's share of the build: the query alone, then the query with
// each file opened by its entry_ref and its five attributes read through
// BFile, all on one thread and without a tree.
void QueryPass(benchmark::State& state, bool read)
{
    // The hit counter is never reset here, so the share is worked out from the difference.
    uint64 hits = platform::AttrCache::Hits();
    double best = 0;
    for (auto _ : state) {
        double start = Now();
        BVolume volume;
        BVolumeRoster().GetBootVolume(&volume);
        BQuery query;
        query.SetVolume(&volume);
        // The predicate is pushed in postfix order: equal to the pattern, not equal to it, then
        // OR. The two halves cover any value, so a file is selected for having the attribute at
        // all.
        query.PushAttr("META:group");
        query.PushString("**");
        query.PushOp(B_EQ);
        query.PushAttr("META:group");
        query.PushString("**");
        query.PushOp(B_NE);
        query.PushOp(B_OR);
        query.Fetch();
        entry_ref ref;
        int32 count = 0;
        while (query.GetNextRef(&ref) == B_OK) {
            count++;
            if (!read)
                continue;
            // Opened and closed once for each hit. This cost is part of the pass, just as the open
            // is in ReadOne.
            BFile file(&ref, B_READ_ONLY);
            char buffer[512];
            for (const char* name : kRead)
                benchmark::DoNotOptimize(file.ReadAttr(name + 5, B_STRING_TYPE, 0, buffer, sizeof(buffer)));
        }
        double t = Now() - start;
        // Checked after the clock has stopped. A short or long count would make the time
        // incomparable with the floor, so the run is marked as failed.
        if (count != gPersons)
            state.SkipWithError("the query missed persons");
        best = best == 0 ? t : std::min(best, t);
        state.SetIterationTime(t);
    }
    state.counters["vs_floor"] = best / gFloor;
    // Hits over the reads that were asked for. Three iterations at 10,000 persons make 150,000
    // reads, so 75,000 hits give 0.5.
    state.counters["read_ahead_share"] =
        double(platform::AttrCache::Hits() - hits) / (double(state.iterations()) * gPersons * 5);
}

void BM_QueryOnly(benchmark::State& state)
{
    QueryPass(state, false);
}

void BM_QueryAndRead(benchmark::State& state)
{
    QueryPass(state, true);
}

void Build(benchmark::State& state, bool restartEngine)
{
    double best = 0;
    double bytes = 0;
    for (auto _ : state) {
        // Done in each iteration, so that each build meets a newly started engine. The shutdown
        // itself is not timed, because OpenTree keeps its own clock.
        if (restartEngine)
            platform::VolumeEngine::ShutdownBoot();
        malloc_trim(0);
        // The heap in use is taken before the window is made and again while it is open. The
        // difference therefore includes the window and its buffers, spread over the persons, and
        // the last iteration's figure is the one reported.
        size_t before = mallinfo2().uordblks;
        double t = 0;
        Host* host = OpenTree(&t);
        size_t after = mallinfo2().uordblks;
        bytes = double(after - before) / gPersons;
        host->Lock();
        // The count is read under the lock because the tree belongs to the window's thread. A
        // build that lost persons would look fast, so it is turned into an error.
        bool complete = host->tree->GetPeopleCount() == gPersons;
        host->Unlock();
        if (!complete)
            state.SkipWithError("the tree does not hold every person");
        CloseTree(host);
        best = best == 0 ? t : std::min(best, t);
        state.SetIterationTime(t);
    }
    state.counters["vs_floor"] = best / gFloor;
    state.counters["vs_parallel_floor"] = best / gFloorParallel;
    state.counters["heap_bytes_per_person"] = bytes;
}

void BM_Build(benchmark::State& state)
{
    Build(state, false);
}

void BM_BuildAfterEngineRestart(benchmark::State& state)
{
    Build(state, true);
}

// Filled in by BM_LiveUpdate before it makes any message. LiveMessage takes the folder's inode
// from it and so needs no second stat for each file.
struct stat gOutsideStat;

// Builds the fields of a query update by hand: what happened, the device, the folder, the file's
// inode and its leaf name. The file must exist, since its inode is read from the disk.
BMessage LiveMessage(int32 opcode, int i)
{
    std::string leaf = "live" + std::to_string(i);
    struct stat st;
    stat((gOutside + "/" + leaf).c_str(), &st);
    BMessage msg(B_QUERY_UPDATE);
    msg.AddInt32("opcode", opcode);
    msg.AddInt32("device", int32(st.st_dev));
    msg.AddInt64("directory", int64(gOutsideStat.st_ino));
    msg.AddInt64("node", int64(st.st_ino));
    msg.AddString("name", leaf.c_str());
    return msg;
}

// One live addition and one live removal with every person in the tree,
// handled as the window does: its lock held, straight into the tree.
void BM_LiveUpdate(benchmark::State& state)
{
    stat(gOutside.c_str(), &gOutsideStat);
    double t = 0;
    Host* host = OpenTree(&t);
    // The messages are made ahead of the timed loop, so their stat calls and allocations are not
    // counted. The same ones serve each iteration.
    std::vector<BMessage> adds, removes;
    for (int i = 0; i < kLiveFiles; i++) {
        adds.push_back(LiveMessage(B_ENTRY_CREATED, i));
        removes.push_back(LiveMessage(B_ENTRY_REMOVED, i));
    }
    double add = 0, remove = 0;
    for (auto _ : state) {
        // Holding the lock for both passes keeps the window's thread from handling anything in
        // between.
        host->Lock();
        double start = Now();
        for (BMessage& m : adds)
            host->tree->MessageReceived(&m);
        double mid = Now();
        for (BMessage& m : removes)
            host->tree->MessageReceived(&m);
        double end = Now();
        // The removals must undo the additions, or the next iteration would start from a larger
        // tree.
        bool back = host->tree->GetPeopleCount() == gPersons;
        host->Unlock();
        if (!back)
            state.SkipWithError("the live files did not come and go");
        // A mean over the 1,000 messages: 20 ms for the additions gives 20 microseconds each. The
        // counters show the last iteration's values.
        add = (mid - start) / kLiveFiles;
        remove = (end - mid) / kLiveFiles;
        state.SetIterationTime(end - start);
    }
    CloseTree(host);
    // The floor for one file is an even share of the best full pass: 50 ms over 10,000 persons is
    // 5 microseconds.
    double floor = gFloor / gPersons;
    state.counters["add_us"] = add * 1e6;
    state.counters["remove_us"] = remove * 1e6;
    state.counters["floor_one_file_us"] = floor * 1e6;
    state.counters["add_vs_floor"] = add / floor;
}

void BM_FindIncompletePerson(benchmark::State& state)
{
    double t = 0;
    Host* host = OpenTree(&t);
    host->Lock();
    std::vector<BString> plain;
    for (int32 i = 0; i < host->tree->FullListCountItems(); i++) {
        // Groups and persons share the full list, so the row is asked what it is before it is cast
        // to a person.
        auto* item = static_cast<AbstractItem*>(host->tree->FullListItemAt(i));
        if (item->IsPerson())
            plain.push_back(*static_cast<PersonItem*>(item)->GetDescr());
    }
    host->Unlock();
    double floor = 0, scan = 0;
    for (auto _ : state) {
        double start = Now();
        int32 found = 0;
        // IFindFirst returns a negative value when nothing is found. The text occurs in no
        // description, so both searches have to go through to the end.
        for (const BString& d : plain)
            found += d.IFindFirst("no such text") >= 0;
        benchmark::DoNotOptimize(found);
        double mid = Now();
        // Taking the lock counts towards the tree's search, as it would for a caller outside the
        // window's thread.
        host->Lock();
        benchmark::DoNotOptimize(host->tree->FindIncompletePerson("no such text", 0, 0));
        host->Unlock();
        double end = Now();
        // The two minimums are kept apart and may come from different iterations. Only the tree's
        // search is reported as the iteration time.
        floor = floor == 0 ? mid - start : std::min(floor, mid - start);
        scan = scan == 0 ? end - mid : std::min(scan, end - mid);
        state.SetIterationTime(end - mid);
    }
    CloseTree(host);
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["vs_floor"] = scan / floor;
}

}  // namespace

// Benchmarks run in the order they are registered, so the floors stand first. UseManualTime makes
// the values given to SetIterationTime the reported ones, which leaves set-up and checks out.
BENCHMARK(BM_ReadFloor)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloorParallel)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryOnly)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryAndRead)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAfterEngineRestart)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveUpdate)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindIncompletePerson)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; i++) {
        // The program's own flags are taken out here, and the rest, with the program name, goes to
        // the benchmark library. The 10 and 13 are the lengths of the prefixes. A count that is
        // not a number becomes 1.
        if (strncmp(argv[i], "--persons=", 10) == 0)
            gPersons = std::max(1, atoi(argv[i] + 10));
        else if (strncmp(argv[i], "--read-ahead=", 13) == 0)
            platform::ReadAhead::SetEnabled(atoi(argv[i] + 13) != 0);
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/rw-bench-tree-XXXXXX";
    if (!mkdtemp(tmpl))
        return 2;
    gRoot = tmpl;
    gHome = gRoot + "/home";
    gOutside = gRoot + "/outside";
    fs::create_directories(gHome);
    fs::create_directories(gRoot + "/runtime");
    // The environment is changed before any volume or window is used, so the benchmark works on
    // its own home and leaves the user's alone.
    setenv("HOME", gHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (gHome + "/.cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (gHome + "/.local/share").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (gRoot + "/runtime").c_str(), 1);
    setenv("RW_HEADLESS", "1", 1);

    double start = Now();
    MakeVolume();
    fprintf(stderr, "volume: %d persons, %d other files, made in %.1f s\n", gPersons, gPersons / 2, Now() - start);
    // As the application does at start: the group attribute is indexed, so
    // the query answers from the index. The first query builds it; that is
    // the volume's cost, not the tree's.
    {
        BVolume volume;
        BVolumeRoster().GetBootVolume(&volume);
        fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0);
    }
    double first = 0;
    // This tree is built and thrown away so that the indexing is paid for before the first timed
    // benchmark.
    CloseTree(OpenTree(&first));
    fprintf(stderr, "first build, indexing the volume: %.2f s\n", first);

    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The engine stops before its volume is deleted, so it does not have to follow the removal of
    // thousands of files.
    platform::VolumeEngine::ShutdownBoot();
    std::error_code ec;
    fs::remove_all(gRoot, ec);
    return 0;
}
