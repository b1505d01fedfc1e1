// The engine against a real temporary volume (the test home) with a real
// watcher; other processes change the files while live queries run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "TestHome.h"
#include "platform/app/AppDefs.h"
#include "platform/volume/VolumeEngine.h"
#include "platform/volume/VolumeRoster.h"

extern char** environ;

using platform::QueryRun;
using platform::QueryUpdate;
using platform::VolumeEngine;
namespace fs = std::filesystem;

namespace {

void Spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << args[0];
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args[0] << " " << args.back();
}

void SetAttr(const std::string& path, const std::string& name, const std::string& value, bool zero = true)
{
    std::string bytes = value;
    if (zero)
        bytes.push_back('\0');
    ASSERT_EQ(setxattr(path.c_str(), ("user." + name).c_str(), bytes.data(), bytes.size(), 0), 0) << path;
}

std::string Person(const std::string& path, const char* group, const char* name = "Someone")
{
    std::ofstream(path).flush();
    if (group)
        SetAttr(path, "META:group", group);
    SetAttr(path, "META:name", name);
    return path;
}

struct Live {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<QueryUpdate> updates;

    std::shared_ptr<platform::UpdateSink> Sink()
    {
        return std::make_shared<platform::UpdateSink>([this](const QueryUpdate& u) {
            std::lock_guard<std::mutex> g(lock);
            updates.push_back(u);
            cv.notify_all();
        });
    }
    // Waits (bounded) until n updates arrived, then a little for extras.
    std::vector<QueryUpdate> Take(size_t n)
    {
        std::unique_lock<std::mutex> g(lock);
        cv.wait_for(g, std::chrono::seconds(5), [&]() { return updates.size() >= n; });
        // Anything beyond n would be a duplicate: give it the time a fold
        // takes to show up.
        cv.wait_for(g, std::chrono::milliseconds(60), [&]() { return updates.size() > n; });
        std::vector<QueryUpdate> out;
        out.swap(updates);
        return out;
    }
};

std::string Describe(const std::vector<QueryUpdate>& updates)
{
    std::string s;
    for (const QueryUpdate& u : updates)
        s += (u.opcode == B_ENTRY_CREATED ? "+" : "-") +
             (u.opcode == B_ENTRY_CREATED ? u.name : std::to_string(u.node)) + " ";
    return s;
}

ino_t Node(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class VolumeEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VolumeEngine::ShutdownBoot();
        VolumeEngine::SetWatchLimitForTesting(0, 0);
        VolumeEngine::DropEventsForTesting(false);
        VolumeEngine::PrewalkEverythingForTesting(false);
        VolumeEngine::SetPausesForTesting(nullptr, nullptr);
        for (const auto& e : fs::directory_iterator(rw_test_home())) {
            std::error_code ec;
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(e.path(), ec);
        }
        home = rw_test_home();
    }
    void TearDown() override
    {
        for (auto& run : runs) {
            if (engine)
                engine->Stop(run.get());
        }
        runs.clear();
        engine.reset();
        VolumeEngine::ShutdownBoot();
        VolumeEngine::SetWatchLimitForTesting(0, 0);
        VolumeEngine::PrewalkEverythingForTesting(false);
        VolumeEngine::SetPausesForTesting(nullptr, nullptr);
    }
    std::shared_ptr<VolumeEngine> Boot()
    {
        engine = VolumeEngine::Boot();
        return engine;
    }
    QueryRun* Start(const char* predicate, Live* live = nullptr)
    {
        runs.push_back(std::make_unique<QueryRun>());
        QueryRun* run = runs.back().get();
        EXPECT_EQ(run->predicate.Parse(predicate), B_OK);
        if (live)
            run->sink = live->Sink();
        EXPECT_EQ(engine->Start(run), B_OK);
        return run;
    }
    std::set<std::string> Drain(QueryRun* run)
    {
        std::set<std::string> names;
        ino_t dir, node;
        std::string name;
        status_t status;
        while ((status = engine->Next(run, dir, name, node)) == B_OK) {
            EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
            EXPECT_NE(dir, ino_t(0));
        }
        EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
        return names;
    }
    std::set<std::string> Fetch(const char* predicate) { return Drain(Start(predicate)); }
    void LiveQueriesAgreeWithChangingFiles(int files, bool duringFirstStart);
    // Through a fetch filter that keeps everything: the index's records are
    // then read apart from the select, on several threads.
    std::set<std::string> FetchFiltered(const char* predicate, const char* fetched)
    {
        runs.push_back(std::make_unique<QueryRun>());
        QueryRun* run = runs.back().get();
        EXPECT_EQ(run->predicate.Parse(predicate), B_OK);
        run->fetchNames = {fetched};
        run->filter = [](const fetched_value*, size_t) { return true; };
        EXPECT_EQ(engine->Start(run), B_OK);
        return Drain(run);
    }

    std::string home;
    std::shared_ptr<VolumeEngine> engine;
    std::vector<std::unique_ptr<QueryRun>> runs;
};

using Names = std::set<std::string>;

// The crawl (attribute not indexed) and the index give the same answers,
// whatever the values hold.
TEST_F(VolumeEngineTest, CrawlAndIndexAgreeOnOddValues)
{
    fs::create_directories(home + "/people/sub");
    Person(home + "/people/work", "Work");
    Person(home + "/people/empty", "");
    Person(home + "/people/none", nullptr);
    Person(home + "/people/sub/deep", "Family");
    std::ofstream(home + "/people/raw").flush();
    SetAttr(home + "/people/raw", "META:group", "Work", false);  // no terminating zero
    std::ofstream(home + "/people/binary").flush();
    SetAttr(home + "/people/binary", "META:group", std::string("W\xff\x01\0tail", 8), false);
    std::ofstream(home + "/people/long").flush();
    SetAttr(home + "/people/long", "META:group", std::string(3000, 'x'));
    fs::create_symlink(home + "/people/work", home + "/people/link");
    fs::create_directory_symlink(home, home + "/people/loop");
    fs::create_directories(home + "/.cache/rosterweaver-volume");
    Person(home + "/.cache/rosterweaver-volume/hidden", "Work");

    Boot();
    const Names all{"work", "empty", "deep", "raw", "binary", "long"};
    const Names work{"work", "raw"};
    EXPECT_EQ(Fetch("META:group=*"), all);
    EXPECT_EQ(Fetch("META:group==Work"), work);
    EXPECT_EQ(Fetch("META:group==\"W\xff\x01\""), Names{"binary"});

    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    EXPECT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_FILE_EXISTS);
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    QueryRun* run = Start("META:group=*");
    EXPECT_EQ(run->mode, QueryRun::kSnapshot);
    EXPECT_EQ(Drain(run), all);
    EXPECT_EQ(Fetch("META:group==Work"), work);
    EXPECT_EQ(Fetch("META:group==x* && META:name==Someone"), Names{});
    EXPECT_EQ(Fetch("META:group==x*"), Names{"long"});
}

// Each change made by another process is reported once; a chmod is not a
// change of a value.
TEST_F(VolumeEngineTest, ChangesByOtherProcessesReportedOnce)
{
    fs::create_directories(home + "/p");
    fs::create_directories(home + "/q");
    std::string a = Person(home + "/p/a", "Work");
    Boot();
    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    Live live;
    QueryRun* run = Start("META:group=*", &live);
    EXPECT_EQ(Drain(run), Names{"a"});
    ino_t na = Node(a);
    ino_t p = Node(home + "/p"), q = Node(home + "/q");

    struct Step {
        std::vector<std::string> command;
        std::string expected;  // "+name" created, "-" removed, in order
    };
    std::string outside = home + "/../outside-" + std::to_string(getpid());
    std::vector<Step> steps = {
        {{"cp", "-a", a, home + "/p/b"}, "+b"},
        {{"setfattr", "-n", "user.META:group", "-v", "Home", a}, "- +a"},
        {{"chmod", "600", a}, ""},
        {{"setfattr", "-n", "user.META:name", "-v", "Other", a}, ""},
        {{"mv", a, home + "/q/a2"}, "- +a2"},
        {{"mv", home + "/q/a2", outside}, "-"},
        {{"mv", outside, home + "/p/back"}, "+back"},
        {{"setfattr", "-x", "user.META:group", home + "/p/back"}, "-"},
        {{"rm", home + "/p/b"}, "-"},
        {{"touch", home + "/p/plain"}, ""},
    };
    for (const Step& step : steps) {
        Spawn(step.command);
        size_t expected = step.expected.empty() ? 0 : std::count(step.expected.begin(), step.expected.end(), ' ') + 1;
        std::vector<QueryUpdate> got = live.Take(expected);
        std::string text;
        for (const QueryUpdate& u : got)
            text += std::string(text.empty() ? "" : " ") + (u.opcode == B_ENTRY_CREATED ? "+" + u.name : "-");
        EXPECT_EQ(text, step.expected) << step.command[0] << " " << step.command.back();
        for (const QueryUpdate& u : got) {
            EXPECT_EQ(u.device, engine->Device());
            if (u.opcode == B_ENTRY_CREATED) {
                EXPECT_EQ(u.directory, u.name == "a2" ? q : p);
            }
        }
        if (step.command[0] == "mv" && step.command.back() == home + "/q/a2") {
            EXPECT_EQ(got.size() == 2 ? got[0].node : 0, na);
        }
    }
}

// Files created right after their directory are all reported.
TEST_F(VolumeEngineTest, NewDirectoryIsScannedAfterItsWatch)
{
    Boot();
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    Live live;
    QueryRun* run = Start("META:group=*", &live);
    EXPECT_EQ(Drain(run), Names{});
    fs::create_directories(home + "/n/m");
    for (int i = 0; i < 20; i++)
        Person(home + "/n/m/f" + std::to_string(i), "G");
    std::vector<QueryUpdate> got = live.Take(20);
    std::set<std::string> names;
    for (const QueryUpdate& u : got) {
        EXPECT_EQ(u.opcode, B_ENTRY_CREATED);
        names.insert(u.name);
    }
    EXPECT_EQ(got.size(), 20u) << Describe(got);
    EXPECT_EQ(names.size(), 20u);

    // A whole folder moved out is removed with everything in it.
    Spawn({"mv", home + "/n", home + "/../gone-" + std::to_string(getpid())});
    got = live.Take(20);
    EXPECT_EQ(got.size(), 20u);
    for (const QueryUpdate& u : got)
        EXPECT_EQ(u.opcode, B_ENTRY_REMOVED);
    fs::remove_all(home + "/../gone-" + std::to_string(getpid()));
}

// A fetch that crawls while files appear yields each file or reports it,
// never both, never neither.
TEST_F(VolumeEngineTest, FilesCreatedDuringFetchAreYieldedOrReported)
{
    fs::create_directories(home + "/d");
    for (int i = 0; i < 50; i++)
        Person(home + "/d/old" + std::to_string(i), "G");
    Boot();
    Live live;
    QueryRun* run = Start("META:group=*", &live);
    ASSERT_EQ(run->mode, QueryRun::kCrawl);
    std::set<std::string> yielded;
    ino_t dir, node;
    std::string name;
    int created = 0;
    while (engine->Next(run, dir, name, node) == B_OK) {
        EXPECT_TRUE(yielded.insert(name).second);
        if (created < 50) {
            Person(home + "/d/new" + std::to_string(created), "G");
            created++;
        }
    }
    while (created < 50) {
        Person(home + "/d/new" + std::to_string(created), "G");
        created++;
    }
    // What was there before the fetch comes through the fetch, even while
    // the engine's own first crawl runs beside it.
    for (int i = 0; i < 50; i++)
        EXPECT_TRUE(yielded.count("old" + std::to_string(i))) << i;
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    size_t missing = 100 - yielded.size();
    std::vector<QueryUpdate> got = live.Take(missing);
    for (const QueryUpdate& u : got) {
        EXPECT_EQ(u.opcode, B_ENTRY_CREATED);
        EXPECT_TRUE(yielded.insert(u.name).second) << "yielded and reported: " << u.name;
    }
    EXPECT_EQ(yielded.size(), 100u);
}

// Changes made while no engine ran are found by the crawl at start.
TEST_F(VolumeEngineTest, ReconcilesChangesMadeWhileStopped)
{
    fs::create_directories(home + "/r");
    Person(home + "/r/keep", "A");
    Person(home + "/r/change", "A");
    Person(home + "/r/drop", "A");
    Person(home + "/r/rename", "A");
    Boot();
    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    EXPECT_EQ(Fetch("META:group==A"), (Names{"keep", "change", "drop", "rename"}));
    TearDown();

    SetAttr(home + "/r/change", "META:group", "B");
    fs::remove(home + "/r/drop");
    fs::rename(home + "/r/rename", home + "/r/renamed");
    Person(home + "/r/added", "A");

    Boot();
    EXPECT_TRUE(engine->IsIndexed("META:group"));
    QueryRun* run = Start("META:group==A");
    EXPECT_EQ(run->mode, QueryRun::kSnapshot);
    EXPECT_EQ(Drain(run), (Names{"keep", "renamed", "added"}));
    EXPECT_EQ(Fetch("META:group==B"), Names{"change"});
}

// The start's crawl may read folders while the index is still loading what
// it remembers: the result is the same, and those folders are watched.
TEST_F(VolumeEngineTest, ReconcilesTheSameWhenTheWalkRunsAheadOfTheLoad)
{
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "walked ahead" : "walked after the load");
        SetUp();
        fs::create_directories(home + "/p/q");
        Person(home + "/p/keep", "A");
        Person(home + "/p/change", "A");
        Person(home + "/p/q/drop", "A");
        Person(home + "/p/q/rename", "A");
        Person(home + "/p/q/linked", "A");
        Boot();
        ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
        ASSERT_TRUE(engine->WaitCurrent(5000000));
        TearDown();

        SetAttr(home + "/p/change", "META:group", "B");
        fs::remove(home + "/p/q/drop");
        fs::rename(home + "/p/q/rename", home + "/p/renamed");
        fs::create_directories(home + "/p/new/deeper");
        Person(home + "/p/new/deeper/added", "A");
        fs::create_hard_link(home + "/p/q/linked", home + "/p/new/second-name");
        fs::create_directory_symlink(home + "/p", home + "/p/q/loop");

        VolumeEngine::PrewalkEverythingForTesting(ahead);
        Boot();
        ASSERT_TRUE(engine->WaitCurrent(5000000));
        Names a = Fetch("META:group==A");
        // The hard link's file is found once, under whichever name came first.
        EXPECT_EQ(a.size(), 4u);
        EXPECT_TRUE(a.count("keep") && a.count("renamed") && a.count("added")) << a.size();
        EXPECT_TRUE(a.count("linked") != a.count("second-name"));
        EXPECT_EQ(Fetch("META:group==B"), Names{"change"});

        // Folders read ahead are watched like the others.
        Live live;
        Drain(Start("META:group==C", &live));
        Person(home + "/p/new/deeper/late", "C");
        Person(home + "/p/q/later", "C");
        std::vector<QueryUpdate> got = live.Take(2);
        ASSERT_EQ(got.size(), 2u) << Describe(got);
        TearDown();
    }
}

// A fill cut short (the program ended while a new index was being filled)
// goes on at the next start from where it stopped, and the index then
// answers as the files do: no entry counts as read with an index it was
// not read with.
TEST_F(VolumeEngineTest, AFillCutShortGoesOnAtTheNextStart)
{
    Names all;
    for (int d = 0; d < 8; d++) {
        fs::create_directories(home + "/f" + std::to_string(d));
        for (int i = 0; i < 150; i++) {
            std::string leaf = "p" + std::to_string(d) + "-" + std::to_string(i);
            Person(home + "/f" + std::to_string(d) + "/" + leaf, "A");
            all.insert(leaf);
        }
    }
    Boot();
    ASSERT_EQ(engine->CreateIndex("META:other", B_STRING_TYPE), B_OK);
    ASSERT_TRUE(engine->WaitCurrent(20'000'000));
    TearDown();

    // The fill of the new index stops after its second slice of files.
    std::atomic<int> slices{0};
    std::atomic<bool> reached{false};
    VolumeEngine::SetPausesForTesting(nullptr, [&]() {
        if (++slices == 2)
            reached = true;
    });
    Boot();
    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    for (int i = 0; i < 2000 && !reached; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(reached);
    TearDown();
    VolumeEngine::SetPausesForTesting(nullptr, nullptr);

    // Meanwhile a file changed; then the next start.
    Person(home + "/f0/p0-0", "B");
    all.erase("p0-0");
    Boot();
    ASSERT_TRUE(engine->WaitCurrent(20'000'000));
    EXPECT_EQ(Fetch("META:group==A"), all);
    EXPECT_EQ(Fetch("META:group==B"), Names{"p0-0"});
}

// A damaged index file is replaced; answers stay right meanwhile.
TEST_F(VolumeEngineTest, RebuildsDamagedIndex)
{
    fs::create_directories(home + "/c");
    Person(home + "/c/x", "A");
    Boot();
    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    std::string path = engine->IndexPath();
    TearDown();

    for (int damage = 0; damage < 4; damage++) {
        if (damage == 0) {
            fs::resize_file(path, 100);
        } else if (damage == 1) {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(0);
            f << "garbage garbage garbage garbage garbage";
        } else if (damage == 2) {
            fs::remove(path);
        } else {
            // A sound file whose record of the person's values is cut short.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            const char* cut = "UPDATE record SET packed = substr(packed, 1, length(packed) - 1)";
            EXPECT_EQ(sqlite3_exec(db, cut, nullptr, nullptr, nullptr), SQLITE_OK);
            EXPECT_EQ(sqlite3_changes(db), 1);
            sqlite3_close(db);
        }
        Boot();
        EXPECT_EQ(FetchFiltered("META:group==A", "META:group"), Names{"x"}) << damage;
        EXPECT_EQ(Fetch("META:group==A"), Names{"x"}) << damage;
        ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE) == B_OK ||
                      engine->IsIndexed("META:group"),
            true);
        ASSERT_TRUE(engine->WaitCurrent(5000000));
        EXPECT_EQ(Fetch("META:group==A"), Names{"x"}) << damage;
        TearDown();
    }
    // Truncated while the engine runs.
    Boot();
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    fs::resize_file(engine->IndexPath(), 0);
    Person(home + "/c/y", "A");
    Live live;
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    EXPECT_EQ(Fetch("META:group==A"), (Names{"x", "y"}));
}

// Events the kernel dropped (queue overflow) are made up for by a reconcile.
TEST_F(VolumeEngineTest, OverflowLeadsToReconcileNotLostUpdates)
{
    fs::create_directories(home + "/o");
    std::string a = Person(home + "/o/a", "Work");
    Person(home + "/o/b", "Work");
    Boot();
    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    Live live;
    EXPECT_EQ(Drain(Start("META:group=*", &live)), (Names{"a", "b"}));

    VolumeEngine::DropEventsForTesting(true);
    SetAttr(a, "META:group", "Home");
    fs::remove(home + "/o/b");
    Person(home + "/o/c", "Work");
    ASSERT_TRUE(engine->WaitCurrent(5000000));  // the watcher has read (and lost) them
    EXPECT_TRUE(live.Take(0).empty());
    VolumeEngine::DropEventsForTesting(false);
    engine->InjectOverflowForTesting();

    std::vector<QueryUpdate> got = live.Take(4);
    ASSERT_EQ(got.size(), 4u) << Describe(got);
    // a changed value (removed, then created), b removed, c created; c may
    // well have b's inode number, so count by kind and by name.
    std::multiset<std::string> created;
    int removed = 0;
    for (const QueryUpdate& u : got) {
        if (u.opcode == B_ENTRY_CREATED)
            created.insert(u.name);
        else
            removed++;
    }
    EXPECT_EQ(created, (std::multiset<std::string>{"a", "c"})) << Describe(got);
    EXPECT_EQ(removed, 2) << Describe(got);
    EXPECT_EQ(Fetch("META:group==Work"), Names{"c"});
}

// Folders beyond the watch limit are still covered, by periodic crawls.
TEST_F(VolumeEngineTest, WatchLimitFallsBackToPeriodicReconcile)
{
    fs::create_directories(home + "/w1/w2/w3");
    VolumeEngine::SetWatchLimitForTesting(2, 100000);
    Boot();
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    Live live;
    QueryRun* run = Start("META:group=*", &live);
    Drain(run);
    Person(home + "/w1/w2/w3/late", "G");
    std::vector<QueryUpdate> got = live.Take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "late");
}

TEST_F(VolumeEngineTest, DeepTreesAndUnreadableFolders)
{
    std::string deep = home;
    for (int i = 0; i < 120; i++)
        deep += "/d" + std::to_string(i);
    fs::create_directories(deep);
    Person(deep + "/bottom", "G");
    fs::create_directories(home + "/locked");
    Person(home + "/locked/inside", "G");
    chmod((home + "/locked").c_str(), 0);
    bool root = geteuid() == 0;
    Boot();
    Names expected{"bottom"};
    if (root)
        expected.insert("inside");
    EXPECT_EQ(Fetch("META:group=*"), expected);
    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    EXPECT_EQ(Fetch("META:group=*"), expected);
    chmod((home + "/locked").c_str(), 0700);
}

// While another thread keeps changing, renaming, removing and making files,
// live queries start one after another, from the index and by crawling: each
// file is yielded or reported created at most once at a time, removed only
// when held, and in the end what each query holds is what the files say.
void VolumeEngineTest::LiveQueriesAgreeWithChangingFiles(int kFiles, bool duringFirstStart)
{
    std::string dir = home + "/s";
    fs::create_directories(dir);
    for (int i = 0; i < kFiles; i++)
        Person(dir + "/f" + std::to_string(i), i % 2 ? "A" : "B", i % 3 ? "X" : "Y");
    Boot();
    ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
    if (!duringFirstStart) {
        ASSERT_TRUE(engine->WaitCurrent(5000000));
    }

    std::atomic<bool> done{false};
    std::thread writer([&]() {
        std::mt19937 random(7);
        for (int step = 0; step < 3000; step++) {
            std::string path = dir + "/f" + std::to_string(random() % kFiles);
            switch (random() % 8) {
            case 0:
            case 1:
                setxattr(path.c_str(), "user.META:group", random() % 2 ? "A" : "B", 2, 0);
                break;
            case 2:
                removexattr(path.c_str(), "user.META:group");
                break;
            case 3:
            case 4:
                setxattr(path.c_str(), "user.META:name", random() % 2 ? "X" : "Y", 2, 0);
                break;
            case 5:
                rename(path.c_str(), (path + "-moved").c_str());
                rename((path + "-moved").c_str(), path.c_str());
                break;
            case 6:
                unlink(path.c_str());
                break;
            default:
                if (access(path.c_str(), F_OK) != 0) {
                    std::ofstream(path).flush();
                    setxattr(path.c_str(), "user.META:group", "A", 2, 0);
                    setxattr(path.c_str(), "user.META:name", "X", 2, 0);
                }
                break;
            }
            if (step % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });

    // "META:group" is indexed (a snapshot), "META:name" is not (a crawl).
    const char* predicates[] = {"META:group==A", "META:name==X", "META:group==A && META:name==X"};
    struct Tracked {
        Live live;
        QueryRun* run = nullptr;
        std::string predicate;
        std::set<ino_t> yielded;
    };
    std::vector<std::unique_ptr<Tracked>> queries;
    for (int q = 0; !done || q < 3; q++) {
        auto t = std::make_unique<Tracked>();
        t->predicate = predicates[q % 3];
        t->run = Start(t->predicate.c_str(), &t->live);
        ino_t d, node;
        std::string name;
        while (engine->Next(t->run, d, name, node) == B_OK)
            EXPECT_TRUE(t->yielded.insert(node).second) << "yielded twice: " << name;
        queries.push_back(std::move(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writer.join();
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    auto read = [](const std::string& path, const char* attr) {
        char value[16] = {};
        ssize_t n = getxattr(path.c_str(), (std::string("user.") + attr).c_str(), value, sizeof(value) - 1);
        return n < 0 ? std::string("\1none") : std::string(value, strnlen(value, size_t(n)));
    };
    for (auto& t : queries) {
        SCOPED_TRACE(t->predicate);
        std::set<ino_t> held = t->yielded;
        std::lock_guard<std::mutex> g(t->live.lock);
        for (const QueryUpdate& u : t->live.updates) {
            if (u.opcode == B_ENTRY_CREATED)
                EXPECT_TRUE(held.insert(u.node).second) << "created while held: " << u.name;
            else
                EXPECT_EQ(held.erase(u.node), 1u) << "removed while not held: " << u.node;
        }
        std::set<ino_t> truth;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string path = e.path().string();
            bool group = read(path, "META:group") == "A", name = read(path, "META:name") == "X";
            bool match = t->predicate == predicates[0] ? group : t->predicate == predicates[1] ? name : group && name;
            if (match)
                truth.insert(Node(path));
        }
        EXPECT_EQ(held, truth);
    }
}

// Files change while live queries of both kinds start and run: what each
// yielded, with its updates, is what the files say in the end. Once the
// index is current (changes come a few at a time), and during the first
// start's walk, whose changes are applied in several slices at once (the
// next one read while the one before is written), and where a crawling
// query may read files that go before the walk meets them.
TEST_F(VolumeEngineTest, LiveQueriesAgreeWithFilesChangingMeanwhile)
{
    LiveQueriesAgreeWithChangingFiles(300, false);
}

TEST_F(VolumeEngineTest, LiveQueriesAgreeWithFilesChangingDuringAFirstStartOfManySlices)
{
    LiveQueriesAgreeWithChangingFiles(1800, true);
    // What the index keeps, read back by a snapshot, is what the files say.
    QueryRun* run = Start("META:group==A", nullptr);
    ASSERT_EQ(run->mode, QueryRun::kSnapshot);
    std::set<ino_t> indexed;
    ino_t d, node;
    std::string name;
    while (engine->Next(run, d, name, node) == B_OK)
        indexed.insert(node);
    std::set<ino_t> truth;
    for (const auto& e : fs::directory_iterator(home + "/s")) {
        char value[4] = {};
        if (getxattr(e.path().c_str(), "user.META:group", value, sizeof(value)) == 2 && value[0] == 'A')
            truth.insert(Node(e.path().string()));
    }
    EXPECT_EQ(indexed, truth);
}

// The engine's thread read a file's values and, before it compared them, the
// file changed back and a crawling query read and recorded it: the values
// read earlier are not taken for a change of what the crawl yielded.
TEST_F(VolumeEngineTest, ValuesReadBeforeACrawlRecordedTheFileAreReadAgain)
{
    fs::create_directories(home + "/v");
    std::string a = Person(home + "/v/a", "A");
    Boot();
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    Live live;
    QueryRun* run = Start("META:group==A", &live);
    ASSERT_EQ(run->mode, QueryRun::kCrawl);

    std::mutex m;
    std::condition_variable cv;
    bool paused = false, resume = false;
    int calls = 0;
    VolumeEngine::SetPausesForTesting(nullptr, [&]() {
        std::unique_lock<std::mutex> g(m);
        if (calls++ > 0)
            return;
        paused = true;
        cv.notify_all();
        cv.wait_for(g, std::chrono::seconds(5), [&]() { return resume; });
    });
    SetAttr(a, "META:group", "B");
    {
        std::unique_lock<std::mutex> g(m);
        EXPECT_TRUE(cv.wait_for(g, std::chrono::seconds(5), [&]() { return paused; }));
    }
    // The engine's thread holds "B"; the file says "A" again when the crawl
    // reads it.
    SetAttr(a, "META:group", "A");
    EXPECT_EQ(Drain(run), Names{"a"});
    {
        std::lock_guard<std::mutex> g(m);
        resume = true;
        cv.notify_all();
    }
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    VolumeEngine::SetPausesForTesting(nullptr, nullptr);
    EXPECT_EQ(Describe(live.Take(0)), "");
}

// A crawling query read a file's values, then the file went and the engine
// handled that, and only then did the crawl record the file and yield it:
// the file is reported gone.
TEST_F(VolumeEngineTest, FileRemovedBeforeACrawlRecordedItIsReportedGone)
{
    fs::create_directories(home + "/g");
    std::string a = Person(home + "/g/a", "A");
    ino_t node = Node(a);
    Boot();
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    Live live;
    QueryRun* run = Start("META:group==A", &live);
    ASSERT_EQ(run->mode, QueryRun::kCrawl);
    VolumeEngine::SetPausesForTesting(
        [&](const std::string& path) {
            if (path.size() < 4 || path.compare(path.size() - 4, 4, "/g/a") != 0)
                return;
            unlink(a.c_str());
            EXPECT_TRUE(engine->WaitCurrent(5000000));
        },
        nullptr);
    EXPECT_EQ(Drain(run), Names{"a"});
    VolumeEngine::SetPausesForTesting(nullptr, nullptr);
    ASSERT_TRUE(engine->WaitCurrent(5000000));
    std::vector<QueryUpdate> got = live.Take(1);
    ASSERT_EQ(got.size(), 1u) << Describe(got);
    EXPECT_EQ(got[0].opcode, B_ENTRY_REMOVED);
    EXPECT_EQ(got[0].node, node);
}

}  // namespace

namespace {

// A person file as another program writes it: made, then typed and given
// its values through the open descriptor, then closed; no pause anywhere.
void WritePersonLikeAnImport(const std::string& path, const std::string& name)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path;
    const char type[] = "application/x-person";
    ASSERT_EQ(fsetxattr(fd, "user.mime_type", type, sizeof(type) - 1, 0), 0);
    for (const char* attr : {"META:name", "META:group", "META:email", "META:company"}) {
        std::string value = std::string(attr) == "META:group" ? "" : name;
        value.push_back('\0');
        ASSERT_EQ(fsetxattr(fd, (std::string("user.") + attr).c_str(), value.data(), value.size(), 0), 0);
    }
    close(fd);
}

}  // namespace

// A folder is made and at once filled with person files (an import into a
// home that had no folder for them), right after a folder of that name went
// (the file system may give the new folder the old one's inode): the tree's
// live query reports every file, whether it answers from the index or by
// crawling.
TEST_F(VolumeEngineTest, FilesMadeRightAfterTheirFolderAreAllReported)
{
    // The tree's predicate: every file with a group, empty or not.
    const char* kTreePredicate = "META:group==\"**\" || META:group!=\"**\"";
    const int kRounds = 40;
    const int kFiles = 12;
    struct Mode {
        const char* name;
        bool indexed;
        const char* folder;  // the folder of the files, made with those above it
    };
    const Mode modes[] = {
        {"from the index", true, "people"},
        {"crawling", false, "people"},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        TearDown();
        SetUp();
        Boot();
        if (mode.indexed) {
            ASSERT_EQ(engine->CreateIndex("META:group", B_STRING_TYPE), B_OK);
        }
        ASSERT_TRUE(engine->WaitCurrent(5000000));
        Live live;
        QueryRun* run = Start(kTreePredicate, &live);
        ASSERT_EQ(run->mode, mode.indexed ? QueryRun::kSnapshot : QueryRun::kCrawl);
        EXPECT_EQ(Drain(run), Names{});
        const std::string top = home + "/people", folder = home + "/" + mode.folder;
        // What the query holds, by node, from its reports.
        std::map<ino_t, std::string> held;
        auto follow = [&](const std::vector<QueryUpdate>& got) {
            for (const QueryUpdate& u : got) {
                if (u.opcode == B_ENTRY_CREATED)
                    EXPECT_TRUE(held.emplace(u.node, u.name).second) << "created while held: " << u.name;
                else
                    EXPECT_EQ(held.erase(u.node), 1u) << "removed while not held: " << u.node;
            }
        };
        std::vector<int> failed;
        for (int round = 0; round < kRounds && failed.size() < 3; round++) {
            // The last round's folder goes, with its files, as a test's
            // clean-up or a user's rm -r would.
            std::error_code ec;
            fs::remove_all(top, ec);
            for (std::string made = top;; made = folder) {
                ASSERT_EQ(mkdir(made.c_str(), 0755), 0) << made;
                if (made == folder)
                    break;
            }
            std::map<ino_t, std::string> made;
            for (int i = 0; i < kFiles; i++) {
                std::string leaf = "Person " + std::to_string(i);
                WritePersonLikeAnImport(folder + "/" + leaf, leaf);
                made.emplace(Node(folder + "/" + leaf), leaf);
            }
            // A file and its folder may come back under the nodes they had,
            // so what is reported may differ; what the query then holds may
            // not.
            ASSERT_TRUE(engine->WaitCurrent(5000000));
            {
                // The reports may still be on their way: follow them as they
                // come, for a bounded while.
                std::unique_lock<std::mutex> g(live.lock);
                live.cv.wait_for(g, std::chrono::seconds(2), [&]() {
                    follow(live.updates);
                    live.updates.clear();
                    return held == made;
                });
            }
            EXPECT_EQ(held, made) << "round " << round;
            if (held != made)
                failed.push_back(round);
        }
        EXPECT_TRUE(failed.empty()) << failed.size() << " rounds missed files, the first round "
                                    << (failed.empty() ? -1 : failed[0]);
    }
}

// The boot indexer as the application sees it: its observers hear of a file
// made meanwhile, and a mark taken from it does not name the indexer that
// runs after a restart.
TEST_F(VolumeEngineTest, TheBootIndexTellsOfChangesAndKnowsItselfUntilARestart)
{
    BBootIndex::Mark mark;
    EXPECT_FALSE(BBootIndex().Is(mark));
    {
        BBootIndex index;
        ASSERT_TRUE(index.IsValid());
        struct stat st;
        ASSERT_EQ(stat(home.c_str(), &st), 0);
        EXPECT_EQ(index.Device(), st.st_dev);
        ASSERT_TRUE(index.WaitCurrent(5000000));

        std::mutex lock;
        std::condition_variable told;
        std::set<std::string> placed;
        int64 id = index.AddChangeObserver(
            [&](const std::vector<placed_entry>& entries, const std::vector<ino_t>&) {
                std::lock_guard<std::mutex> guard(lock);
                for (const placed_entry& entry : entries)
                    placed.insert(entry.name);
                told.notify_all();
            });
        Person(home + "/Ann", "Friends");
        ASSERT_TRUE(index.WaitCurrent(5000000));
        {
            std::unique_lock<std::mutex> guard(lock);
            EXPECT_TRUE(told.wait_for(guard, std::chrono::seconds(5), [&] { return placed.count("Ann") > 0; }));
        }
        index.RemoveChangeObserver(id);

        mark = index.Identity();
        EXPECT_TRUE(index.Is(mark));
        EXPECT_TRUE(BBootIndex().Is(mark));
    }
    VolumeEngine::ShutdownBoot();
    BBootIndex after;
    ASSERT_TRUE(after.IsValid());
    EXPECT_FALSE(after.Is(mark));
}
