// The public face: BQuery with a looper as its live target, BVolumeRoster,
// fs_create_index, and the refs they hand out.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "TestHome.h"
#include "platform/app/AppDefs.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/kernel/OS.h"
#include "platform/storage/Entry.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeEngine.h"
#include "platform/volume/VolumeRoster.h"
#include "platform/volume/fs_index.h"

namespace fs = std::filesystem;

namespace {

// One B_QUERY_UPDATE message as plain values. The name is a copy, so an Update can be kept after
// the message it came from is gone.
struct Update {
    int32 opcode, device;
    int64 directory, node;
    std::string name;
};

// Stands in for an application window as the target of a live query. Messages arrive on the
// looper's own thread while the test's thread calls Take, so fLock guards fUpdates and fCv wakes
// the waiting side. It is made with new and ended with Lock and Quit, because a looper deletes
// itself in Quit.
class Recorder : public BLooper {
public:
    Recorder() : BLooper("recorder") {}
    void MessageReceived(BMessage* message) override
    {
        if (message->what != B_QUERY_UPDATE)
            return BLooper::MessageReceived(message);
        // The results of the Find calls are not checked: the zeroing here makes a missing field
        // read as 0, and a missing name leaves the string empty.
        Update u{};
        message->FindInt32("opcode", &u.opcode);
        message->FindInt32("device", &u.device);
        message->FindInt64("directory", &u.directory);
        message->FindInt64("node", &u.node);
        const char* name = nullptr;
        if (message->FindString("name", &name) == B_OK)
            u.name = name;
        std::lock_guard<std::mutex> g(fLock);
        fUpdates.push_back(u);
        fCv.notify_all();
    }
    // Waits at most 5 seconds for n updates, then returns whatever has arrived, which may be fewer
    // or more than n. Callers therefore check the size before they index into the result.
    std::vector<Update> Take(size_t n)
    {
        std::unique_lock<std::mutex> g(fLock);
        fCv.wait_for(g, std::chrono::seconds(5), [&]() { return fUpdates.size() >= n; });
        std::vector<Update> out;
        // The swap empties fUpdates under the lock, so the next Take counts only updates that came
        // after this one.
        out.swap(fUpdates);
        return out;
    }

private:
    std::mutex fLock;
    std::condition_variable fCv;
    std::vector<Update> fUpdates;
};

// Makes a file that has a group. The terminating zero is stored too: "Work" takes 5 bytes and ""
// takes 1, so an empty group is still an attribute that exists. A failed ASSERT leaves only this
// helper, not the test that called it.
void Person(const std::string& path, const char* group)
{
    // The temporary stream closes at the end of this statement, so the file exists on disk before
    // setxattr looks it up by path.
    std::ofstream(path).flush();
    // On disk the attribute has the prefix "user.", while predicates and indices name it without.
    // Flags of 0 let the call create the value or replace one already there.
    ASSERT_EQ(setxattr(path.c_str(), "user.META:group", group, strlen(group) + 1, 0), 0);
}

class QueryTest : public ::testing::Test {
protected:
    // The engine is stopped before the files go, so none is running over the home while it is
    // emptied. Only the entries are removed; the home directory itself stays, since the tests take
    // their device from it.
    void SetUp() override
    {
        platform::VolumeEngine::ShutdownBoot();
        for (const auto& e : fs::directory_iterator(rw_test_home()))
            fs::remove_all(e.path());
        home = rw_test_home();
        ASSERT_EQ(BVolumeRoster().GetBootVolume(&volume), B_OK);
    }
    void TearDown() override { platform::VolumeEngine::ShutdownBoot(); }

    std::string home;
    BVolume volume;
};

TEST_F(QueryTest, BootVolumeAndIndices)
{
    struct stat st;
    ASSERT_EQ(stat(home.c_str(), &st), 0);
    EXPECT_EQ(volume.Device(), st.st_dev);
    EXPECT_EQ(volume.InitCheck(), B_OK);
    BVolume other;
    // The offset makes a device number that is expected to belong to no volume. The failure also
    // stays with the object, as InitCheck shows on the next line.
    EXPECT_EQ(other.SetTo(st.st_dev + 12345), B_BAD_VALUE);
    EXPECT_EQ(other.InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BVolumeRoster().GetBootVolume(nullptr), B_BAD_VALUE);

    EXPECT_EQ(fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0), B_OK);
    // Creating an index that exists is reported as an error of its own, so a caller that only
    // wants the index to be there has to accept B_FILE_EXISTS as well as B_OK.
    EXPECT_EQ(fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0), B_FILE_EXISTS);
    EXPECT_EQ(fs_create_index(volume.Device(), "", B_STRING_TYPE, 0), B_BAD_VALUE);
    EXPECT_EQ(fs_create_index(volume.Device(), nullptr, B_STRING_TYPE, 0), B_BAD_VALUE);
    EXPECT_EQ(fs_create_index(st.st_dev + 12345, "META:x", B_STRING_TYPE, 0), B_BAD_VALUE);
}

// Takes one query through its states in order: nothing set, volume only, a broken predicate,
// fetched, and exhausted. The lines depend on each other, since each expected status follows from
// the state the earlier calls left.
TEST_F(QueryTest, MisuseIsRefused)
{
    BQuery q;
    entry_ref ref;
    EXPECT_EQ(q.GetNextRef(&ref), B_NO_INIT);
    EXPECT_EQ(q.Fetch(), B_NO_INIT);  // no volume, no predicate
    EXPECT_EQ(q.SetTarget(BMessenger()), B_BAD_VALUE);
    EXPECT_FALSE(q.IsLive());
    // The comparison has no right-hand side, so it is refused when set. Nothing of it is kept:
    // with the volume set, Fetch below still says B_NO_INIT.
    EXPECT_EQ(q.SetPredicate("META:group=="), B_BAD_VALUE);
    EXPECT_EQ(q.SetVolume(&volume), B_OK);
    EXPECT_EQ(q.Fetch(), B_NO_INIT);
    // A malformed postfix stack shows at Fetch.
    q.PushAttr("META:group");
    // B_AND joins two finished terms, but the stack holds just one bare attribute name.
    q.PushOp(B_AND);
    EXPECT_EQ(q.Fetch(), B_BAD_VALUE);
    q.Clear();
    EXPECT_EQ(q.SetVolume(&volume), B_OK);
    ASSERT_EQ(q.SetPredicate("META:group=*"), B_OK);
    ASSERT_EQ(q.Fetch(), B_OK);
    // A successful Fetch freezes the query: neither a second Fetch nor a new predicate is accepted
    // afterwards.
    EXPECT_EQ(q.Fetch(), B_NOT_ALLOWED);
    EXPECT_EQ(q.SetPredicate("a==b"), B_NOT_ALLOWED);
    EXPECT_EQ(q.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
    // Asked twice on purpose: the end of the answers is a lasting state, not a status given once.
    EXPECT_EQ(q.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
    // The query is already at its end here, so this also shows that a null argument is reported
    // ahead of the end.
    EXPECT_EQ(q.GetNextRef(nullptr), B_BAD_VALUE);
}

// The tree's query: postfix, live, updates to a looper; refs resolve.
TEST_F(QueryTest, LivePostfixQueryDeliversToItsTarget)
{
    fs::create_directories(home + "/people");
    Person(home + "/people/ann", "Work");
    // The group is present but empty, unlike that of "plain", which has none at all. The query
    // must find bob and leave out plain.
    Person(home + "/people/bob", "");
    std::ofstream(home + "/people/plain").flush();
    fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0);

    Recorder* recorder = new Recorder();
    recorder->Run();
    BQuery q;
    q.SetVolume(&volume);
    // The target is set before Fetch, and it alone makes the query live: IsLive is true although
    // nothing has been fetched yet.
    ASSERT_EQ(q.SetTarget(BMessenger(recorder)), B_OK);
    EXPECT_TRUE(q.IsLive());
    // In infix form this is (META:group == "**") || (META:group != "**"). Whatever a group holds,
    // one side is true, so "Work" and "" both match; a file without the attribute matches neither
    // side. Each operator takes the two items pushed before it, so the order of the pushes is the
    // structure of the predicate.
    q.PushAttr("META:group");
    q.PushString("**");
    q.PushOp(B_EQ);
    q.PushAttr("META:group");
    q.PushString("**");
    q.PushOp(B_NE);
    q.PushOp(B_OR);
    ASSERT_EQ(q.Fetch(), B_OK);
    std::set<std::string> names;
    BEntry entry;
    status_t status;
    // The answers are drained before any file changes, so that cid can show up only as an update.
    // The status is kept to tell a proper end from an error that stopped the loop early.
    while ((status = q.GetNextEntry(&entry)) == B_OK) {
        EXPECT_TRUE(entry.Exists());
        char name[B_FILE_NAME_LENGTH];
        ASSERT_EQ(entry.GetName(name), B_OK);
        names.insert(name);
    }
    EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
    EXPECT_EQ(names, (std::set<std::string>{"ann", "bob"}));

    // The file is made first and gets its group after that. It matches only from the second step
    // on, and one created update is expected for the pair.
    Person(home + "/people/cid", "Family");
    std::vector<Update> got = recorder->Take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].opcode, B_ENTRY_CREATED);
    EXPECT_EQ(got[0].name, "cid");
    // The message carries the device as an int32, so the expected value is narrowed in the same
    // way before comparing.
    EXPECT_EQ(got[0].device, int32(volume.Device()));
    // Device, directory and name from the update are enough to build a ref that resolves, without
    // another query.
    entry_ref ref(volume.Device(), ino_t(got[0].directory), got[0].name.c_str());
    BEntry created(&ref);
    EXPECT_TRUE(created.Exists());
    // Kept for the removal below, where the node number ties the removed update to the file
    // reported as created.
    int64 node = got[0].node;

    fs::remove(home + "/people/cid");
    got = recorder->Take(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].opcode, B_ENTRY_REMOVED);
    EXPECT_EQ(got[0].node, node);

    // Quit must be called with the looper locked. It deletes the recorder, so the pointer must not
    // be used after it.
    recorder->Lock();
    recorder->Quit();
}

}  // namespace

namespace {

// Shared between the test and the thread it kills, hence the atomics. It lives on the test's
// stack, so the thread must be finished before the test returns.
struct KillCase {
    BQuery* query;
    // Starts as B_OK, which is not the value the test expects, so a thread that died before its
    // query step would fail the test.
    std::atomic<status_t> result{B_OK};
    std::atomic<bool> running{false};
};

int32 ReadAfterKill(void* data)
{
    KillCase* c = static_cast<KillCase*>(data);
    // Set before the sleep, so the test does not send the kill until the thread is known to be
    // running.
    c->running = true;
    // Ten seconds in microseconds, far more than the test needs: the kill is meant to cut the
    // sleep short, and the query step then runs with the kill pending.
    snooze(10000000);  // until killed
    entry_ref ref;
    c->result = c->query->GetNextRef(&ref);
    return 0;
}

// A killed thread's query step gives up instead of running on.
TEST_F(QueryTest, QueryStepGivesUpInAKilledThread)
{
    fs::create_directories(home + "/k");
    Person(home + "/k/one", "G");
    BQuery q;
    q.SetVolume(&volume);
    ASSERT_EQ(q.SetPredicate("META:group=*"), B_OK);
    ASSERT_EQ(q.Fetch(), B_OK);
    KillCase c;
    c.query = &q;
    thread_id t = spawn_thread(ReadAfterKill, "query reader", B_NORMAL_PRIORITY, &c);
    ASSERT_GE(t, 0);
    resume_thread(t);
    // Polls every 10 ms, at most 500 times, so a thread that never starts fails the test after
    // about 5 seconds instead of hanging it.
    for (int i = 0; i < 500 && !c.running; i++)
        snooze(10000);
    ASSERT_TRUE(c.running);
    // The result is read right after this call with no wait of its own, so the test relies on the
    // thread having finished its query step when kill_thread returns.
    EXPECT_EQ(kill_thread(t), B_OK);
    EXPECT_EQ(c.result.load(), B_INTERRUPTED);
    // The query itself is still usable from a live thread.
    entry_ref ref;
    // The interrupted step used up no answer: the only file, "one", still comes.
    EXPECT_EQ(q.GetNextRef(&ref), B_OK);
    EXPECT_STREQ(ref.name, "one");
}

}  // namespace

namespace {

// Values fetched with the answers, as the index holds them, against what the
// files store: text up to the first zero, and the stored size.
struct FetchCase {
    // The file's name, by which an answer is matched back to its case.
    const char* leaf;
    std::string stored;  // the bytes of META:name in the file; "-": none
};

}  // namespace

// The same seven files are read in three rounds, and the fetched text and size are compared with
// the bytes written. All of them have the group G and the kind K, so either predicate must find
// every one, whatever its META:name holds.
TEST_F(QueryTest, FetchedValuesAreTheFilesValuesWithTheirStoredSizes)
{
    // Values with zeros inside are given with explicit lengths, because a plain C string would end
    // at the first zero: "Cy\0tail\0" has to arrive as 8 bytes.
    const FetchCase cases[] = {
        {"plain", std::string("Ann Lee\0", 8)},
        {"unterminated", "Bob"},
        {"two-zeros", std::string("\0\0", 2)},
        {"one-zero", std::string("\0", 1)},
        {"after-zero", std::string("Cy\0tail\0", 8)},
        {"empty", ""},
        {"none", "-"},
    };
    fs::create_directories(home + "/f");
    for (const FetchCase& c : cases) {
        std::string path = home + "/f/" + c.leaf;
        Person(path, "G");
        ASSERT_EQ(setxattr(path.c_str(), "user.META:kind", "K", 2, 0), 0);
        // "-" leaves the attribute unset, which must stay distinct from "empty", where it is set
        // with a length of 0.
        if (c.stored != "-") {
            ASSERT_EQ(setxattr(path.c_str(), "user.META:name", c.stored.data(), c.stored.size(), 0), 0) << c.leaf;
        }
    }
    ASSERT_EQ(fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0), B_OK);
    ASSERT_EQ(fs_create_index(volume.Device(), "META:name", B_STRING_TYPE, 0), B_OK);

    // Fetched again in a new engine: the values come from the file of the
    // index. Then by a crawl (the predicate's attribute is not indexed),
    // which reads every fetched value itself.
    for (int round = 0; round < 3; round++) {
        // Rounds 0 and 1 ask by META:group, which is indexed; round 2 asks by META:kind, which is
        // not.
        const bool crawl = round == 2;
        BQuery query;
        query.SetVolume(&volume);
        ASSERT_EQ(query.SetPredicate(crawl ? "META:kind==K" : "META:group==G"), B_OK);
        ASSERT_EQ(query.AddFetchedAttribute("META:name"), B_OK);
        ASSERT_EQ(query.AddFetchedAttribute("META:nickname"), B_OK);  // not indexed
        // A refused name takes no slot. META:name stays number 0 and META:nickname number 1, so
        // number 2 is out of range below.
        ASSERT_EQ(query.AddFetchedAttribute(""), B_BAD_VALUE);
        const char* text = nullptr;
        size_t length = 0, stored = 0;
        EXPECT_EQ(query.GetFetchedValue(0, &text, &length, &stored), B_NO_INIT) << "before any answer";
        ASSERT_EQ(query.Fetch(), B_OK);
        EXPECT_EQ(query.AddFetchedAttribute("META:title"), B_NOT_ALLOWED);
        std::set<std::string> seen;
        entry_ref ref;
        while (query.GetNextRef(&ref) == B_OK) {
            seen.insert(ref.name);
            const FetchCase* c = nullptr;
            for (const FetchCase& k : cases) {
                if (ref.name == std::string(k.leaf))
                    c = &k;
            }
            ASSERT_NE(c, nullptr) << ref.name;
            status_t status = query.GetFetchedValue(0, &text, &length, &stored);
            if (c->stored == "-") {
                EXPECT_EQ(status, B_ENTRY_NOT_FOUND) << c->leaf;
            } else {
                ASSERT_EQ(status, B_OK) << c->leaf;
                // The text ends at the first zero while the size counts every byte: "Cy\0tail\0"
                // gives "Cy" with 8, and two zeros give "" with 2. "Bob" has no zero, so find
                // returns npos and substr keeps it whole.
                EXPECT_EQ(std::string(text, length), c->stored.substr(0, c->stored.find('\0'))) << c->leaf;
                EXPECT_EQ(stored, c->stored.size()) << c->leaf;
            }
            // No file has a nickname, but the two paths can't say the same about it. The index
            // holds no such values and answers B_NOT_SUPPORTED; the crawl looks in the file and
            // can report the attribute as absent.
            EXPECT_EQ(query.GetFetchedValue(1, &text, &length, &stored), crawl ? B_ENTRY_NOT_FOUND : B_NOT_SUPPORTED)
                << c->leaf;
            EXPECT_EQ(query.GetFetchedValue(2, &text, &length, &stored), B_BAD_INDEX);
            EXPECT_EQ(query.GetFetchedValue(-1, &text, &length, &stored), B_BAD_INDEX);
        }
        EXPECT_EQ(seen.size(), std::size(cases)) << round;
        // Ends the engine so that the next round's Fetch has to start a new one.
        platform::VolumeEngine::ShutdownBoot();
    }
}

// A live query or a fetch with values that starts the engine from a kept
// index has its snapshot read while the engine loads; it answers what the
// files hold now, with their values, whether nothing changed while no engine ran (the snapshot
// read early stands) or files changed meanwhile (it must not). Each change
// comes on top of those before, with a fresh engine for each.
TEST_F(QueryTest, AQueryStartingTheEngineAnswersWhatTheFilesHoldNow)
{
    fs::create_directories(home + "/people");
    // Sets only META:name, so a new person needs Person first: without a group the file would not
    // match the predicate.
    auto name = [&](const char* leaf, const char* text) {
        std::string path = home + "/people/" + leaf;
        ASSERT_EQ(setxattr(path.c_str(), "user.META:name", text, strlen(text) + 1, 0), 0);
    };
    for (const char* leaf : {"ann", "bob", "cid", "dan"}) {
        Person(home + "/people/" + leaf, "Work");
        name(leaf, leaf);
    }
    std::ofstream(home + "/people/plain").flush();
    ASSERT_EQ(fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0), B_OK);
    ASSERT_EQ(fs_create_index(volume.Device(), "META:name", B_STRING_TYPE, 0), B_OK);
    // Waits up to 10 seconds for the index to catch up before the engine stops, so the kept index
    // covers all the files made so far.
    ASSERT_TRUE(platform::VolumeEngine::Boot()->WaitCurrent(10'000'000));
    platform::VolumeEngine::ShutdownBoot();

    struct Case {
        const char* change;
        std::function<void()> apply;
        // The whole expected state after this change and those before it, not just the difference.
        // "Anne" therefore stays in each later row, and reordering the cases would break them.
        std::map<std::string, std::string> answers;  // leaf -> fetched name
    };
    const Case cases[] = {
        {"nothing", [] {}, {{"ann", "ann"}, {"bob", "bob"}, {"cid", "cid"}, {"dan", "dan"}}},
        {"a file that is no person changed", [&] { std::ofstream(home + "/people/plain") << "x"; },
            {{"ann", "ann"}, {"bob", "bob"}, {"cid", "cid"}, {"dan", "dan"}}},
        {"a name changed", [&] { name("ann", "Anne"); },
            {{"ann", "Anne"}, {"bob", "bob"}, {"cid", "cid"}, {"dan", "dan"}}},
        {"a group removed",
            [&] { ASSERT_EQ(removexattr((home + "/people/bob").c_str(), "user.META:group"), 0); },
            {{"ann", "Anne"}, {"cid", "cid"}, {"dan", "dan"}}},
        {"a person added", [&] { Person(home + "/people/eve", "Home"); name("eve", "Eve"); },
            {{"ann", "Anne"}, {"cid", "cid"}, {"dan", "dan"}, {"eve", "Eve"}}},
        {"a person removed", [&] { fs::remove(home + "/people/cid"); },
            {{"ann", "Anne"}, {"dan", "dan"}, {"eve", "Eve"}}},
        {"a person renamed", [&] { fs::rename(home + "/people/dan", home + "/people/dora"); },
            {{"ann", "Anne"}, {"dora", "dan"}, {"eve", "Eve"}}},
    };
    Recorder* recorder = new Recorder();
    recorder->Run();
    for (const Case& c : cases) {
        // No engine is running here, as each pass of the inner loop ends with a shutdown. The
        // change can thus be found only at the next start.
        c.apply();
        // As a fetch whose filter refuses one name (it is judged in the
        // early read as in any other), then live: the first of the two
        // meets the change.
        for (bool live : {false, true}) {
            BQuery q;
            q.SetVolume(&volume);
            if (live)
                ASSERT_EQ(q.SetTarget(BMessenger(recorder)), B_OK);
            else
                ASSERT_EQ(q.SetFetchFilter([](const fetched_value* v, size_t) {
                    return v[0].status != B_OK || std::string(v[0].text, v[0].length) != "cid";
                }),
                    B_OK);
            ASSERT_EQ(q.SetPredicate("META:group==*"), B_OK);
            ASSERT_EQ(q.AddFetchedAttribute("META:name"), B_OK);
            ASSERT_EQ(q.Fetch(), B_OK);
            std::map<std::string, std::string> answers;
            entry_ref ref;
            while (q.GetNextRef(&ref) == B_OK) {
                const char* text = nullptr;
                size_t length = 0;
                ASSERT_EQ(q.GetFetchedValue(0, &text, &length, nullptr), B_OK) << c.change << ": " << ref.name;
                answers[ref.name] = std::string(text, length);
                EXPECT_TRUE(BEntry(&ref).Exists()) << c.change << ": " << ref.name;
            }
            // For "nothing", the fetch expects ann, bob and dan while the live query expects all
            // four. Once cid's file is removed the erase does nothing, yet AnswersFiltered must
            // still be true: it tells that the filter was applied, not that it refused something.
            std::map<std::string, std::string> expected = c.answers;
            if (!live) {
                expected.erase("cid");
                EXPECT_TRUE(q.AnswersFiltered()) << c.change;
            }
            EXPECT_EQ(answers, expected) << c.change << (live ? " (live)" : " (fetch)");
            // Stopped after each query, not after each case, so the live query also starts the
            // engine from the kept index.
            platform::VolumeEngine::ShutdownBoot();
        }
    }
    recorder->Lock();
    recorder->Quit();
}

// A filter leaves out what it refuses while the index is read; answers a
// crawl finds (the predicate's attribute not indexed) all come, for the
// caller to judge.
TEST_F(QueryTest, FetchFilterLeavesOutWhatItRefusesFromTheIndex)
{
    fs::create_directories(home + "/f");
    // "none" has a group and a kind but no META:name, so the filter also meets a person with a
    // missing value.
    const std::pair<const char*, const char*> persons[] = {{"ann", "Ann"}, {"anna", "Anna"}, {"bob", "Bob"}, {"none", nullptr}};
    for (const auto& [leaf, name] : persons) {
        std::string path = home + "/f/" + leaf;
        Person(path, "G");
        ASSERT_EQ(setxattr(path.c_str(), "user.META:kind", "K", 2, 0), 0);
        if (name) {
            ASSERT_EQ(setxattr(path.c_str(), "user.META:name", name, strlen(name) + 1, 0), 0);
        }
    }
    ASSERT_EQ(fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0), B_OK);
    ASSERT_EQ(fs_create_index(volume.Device(), "META:name", B_STRING_TYPE, 0), B_OK);

    struct Case {
        const char* predicate;
        std::set<std::string> answers;
    };
    const Case cases[] = {
        {"META:group==G", {"ann", "anna"}},
        {"META:kind==K", {"ann", "anna", "bob", "none"}},
    };
    for (const Case& c : cases) {
        BQuery query;
        query.SetVolume(&volume);
        ASSERT_EQ(query.SetPredicate(c.predicate), B_OK);
        ASSERT_EQ(query.AddFetchedAttribute("META:name"), B_OK);
        ASSERT_EQ(query.AddFetchedAttribute("META:nickname"), B_OK);  // not indexed
        std::set<int32_t> nameStatus, nicknameStatus;
        // The filter gets one entry for each fetched attribute, in the order they were added. It
        // keeps Ann and Anna, and refuses Bob for his first letter and "none" for its status. The
        // length is tested before text[0] is read, since a value may be empty. The two sets are
        // filled without a lock, which a filter running on several threads could not do.
        ASSERT_EQ(query.SetFetchFilter([&](const fetched_value* values, size_t count) {
            EXPECT_EQ(count, 2u);
            nameStatus.insert(values[0].status);
            nicknameStatus.insert(values[1].status);
            return values[0].status == B_OK && values[0].length > 0 && values[0].text[0] == 'A';
        }),
            B_OK);
        ASSERT_EQ(query.Fetch(), B_OK);
        // After Fetch even taking the filter away is refused.
        EXPECT_EQ(query.SetFetchFilter(nullptr), B_NOT_ALLOWED);
        std::set<std::string> seen;
        entry_ref ref;
        while (query.GetNextRef(&ref) == B_OK)
            seen.insert(ref.name);
        EXPECT_EQ(seen, c.answers) << c.predicate;
        // Two answers mark the indexed case. Both name statuses must have been seen, which shows
        // that the filter was also asked about "none", a person it then refused.
        if (c.answers.size() == 2) {
            EXPECT_EQ(nameStatus, (std::set<int32_t>{B_OK, B_ENTRY_NOT_FOUND}));
            EXPECT_EQ(nicknameStatus, (std::set<int32_t>{B_NOT_SUPPORTED}));
        }
    }
}

// Past one chunk of records (the filter runs on several threads): each kept
// answer comes with its own values, none is lost or doubled.
TEST_F(QueryTest, FetchFilterKeepsEachAnswerWithItsValuesOverManyRecords)
{
    fs::create_directories(home + "/many");
    const int count = 2500;
    for (int i = 0; i < count; i++) {
        std::string leaf = "p" + std::to_string(i);
        std::string path = home + "/many/" + leaf;
        Person(path, "G");
        // Every third name starts with "Keep ", and the leaf is part of the value, so a value
        // paired with the wrong file shows at once.
        std::string name = (i % 3 == 0 ? "Keep " : "Drop ") + leaf;
        ASSERT_EQ(setxattr(path.c_str(), "user.META:name", name.c_str(), name.size() + 1, 0), 0);
    }
    ASSERT_EQ(fs_create_index(volume.Device(), "META:group", B_STRING_TYPE, 0), B_OK);
    ASSERT_EQ(fs_create_index(volume.Device(), "META:name", B_STRING_TYPE, 0), B_OK);
    // Both queries below are set up here, so their answers can be compared as sets. The filter
    // touches nothing but its arguments and can run on several threads at once.
    auto start = [&](BQuery& q) {
        q.SetVolume(&volume);
        ASSERT_EQ(q.SetPredicate("META:group==G"), B_OK);
        ASSERT_EQ(q.AddFetchedAttribute("META:name"), B_OK);
        ASSERT_EQ(q.SetFetchFilter([](const fetched_value* v, size_t) {
            return v[0].status == B_OK && std::string(v[0].text, v[0].length).rfind("Keep ", 0) == 0;
        }),
            B_OK);
        ASSERT_EQ(q.Fetch(), B_OK);
    };
    BQuery query;
    start(query);
    std::set<std::string> seen;
    std::vector<std::pair<std::string, int64>> rows;
    entry_ref ref;
    while (query.GetNextRef(&ref) == B_OK) {
        const char* text = nullptr;
        size_t length = 0, stored = 0;
        ASSERT_EQ(query.GetFetchedValue(0, &text, &length, &stored), B_OK);
        EXPECT_EQ(std::string(text, length), std::string("Keep ") + ref.name);
        EXPECT_TRUE(seen.insert(ref.name).second) << ref.name;
        EXPECT_GT(query.CountKnownAnswers(), 0u);
        // The row number is noted with each name, so that the value can be asked for again when
        // the query has moved on.
        rows.emplace_back(ref.name, query.LastFetchedRow());
    }
    // Counts the multiples of 3 from 0 to 2499: (2500 + 2) / 3 is 834.
    EXPECT_EQ(seen.size(), size_t((count + 2) / 3));
    EXPECT_TRUE(query.AnswersFiltered());
    // Each answer's row still gives its values after the last answer, on
    // other threads.
    std::vector<std::string> wrong(4);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < wrong.size(); t++)
        readers.emplace_back([&, t] {
            // Each thread takes every fourth row: thread 1 reads rows 1, 5, 9 and so on. Each
            // writes only to its own string in wrong, so no lock is needed, and the strings are
            // checked after the joins.
            for (size_t i = t; i < rows.size(); i += wrong.size()) {
                const char* text = nullptr;
                size_t length = 0, stored = 0;
                if (query.GetFetchedValueOfRow(rows[i].second, 0, &text, &length, &stored) != B_OK ||
                    std::string(text, length) != "Keep " + rows[i].first)
                    wrong[t] += rows[i].first + " ";
            }
        });
    for (std::thread& r : readers)
        r.join();
    for (const std::string& w : wrong)
        EXPECT_EQ(w, "");
    const char* text = nullptr;
    size_t length = 0;
    // With 834 answers kept, the row number 834 must name none of them, and neither may -1.
    EXPECT_EQ(query.GetFetchedValueOfRow(int64(rows.size()), 0, &text, &length, nullptr), B_NOT_SUPPORTED);
    EXPECT_EQ(query.GetFetchedValueOfRow(-1, 0, &text, &length, nullptr), B_NOT_SUPPORTED);

    // The same answers, all but the first taken together after the first
    // GetNextRef: the same names with the same values, and nothing after.
    BQuery again;
    start(again);
    // The count is 0 although Fetch has succeeded: the remaining answers can be counted only after
    // a first GetNextRef.
    EXPECT_EQ(again.CountAnswersLeft(), 0u) << "before the first answer";
    ASSERT_EQ(again.GetNextRef(&ref), B_OK);
    std::set<std::string> together{ref.name};
    // The first answer is already taken, so 833 of the 834 are left.
    const size_t left = again.CountAnswersLeft();
    EXPECT_EQ(left + 1, seen.size());
    for (size_t k = 0; k < left; k++) {
        ino_t directory = 0;
        std::string_view leaf;
        int64 row = -1;
        ASSERT_EQ(again.GetAnswerLeft(k, &directory, &leaf, &row), B_OK);
        // All the files lie in one folder, so the directory of the first answer holds for the
        // rest.
        EXPECT_EQ(directory, ref.directory);
        ASSERT_EQ(again.GetFetchedValueOfRow(row, 0, &text, &length, nullptr), B_OK);
        EXPECT_EQ(std::string(text, length), "Keep " + std::string(leaf));
        // leaf is only a view of the name, so a copy goes into the set.
        together.insert(std::string(leaf));
    }
    ino_t directory = 0;
    std::string_view leaf;
    int64 row = -1;
    // Valid positions run from 0 to left - 1; left itself is the first one refused.
    EXPECT_EQ(again.GetAnswerLeft(left, &directory, &leaf, &row), B_BAD_INDEX);
    EXPECT_EQ(together, seen);
    // Puts the query at its end: none are left to count, and GetNextRef does not hand out again
    // what was read by position.
    again.SkipAnswersLeft();
    EXPECT_EQ(again.CountAnswersLeft(), 0u);
    EXPECT_EQ(again.GetNextRef(&ref), B_ENTRY_NOT_FOUND);
}
