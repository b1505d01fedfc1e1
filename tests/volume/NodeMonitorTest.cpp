// Watching a folder: what is made, written, renamed and removed in it
// arrives as B_NODE_MONITOR with the leaf; nothing from other folders, and
// nothing after stop_watching.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TestHome.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "platform/volume/NodeMonitor.h"

namespace {

namespace fs = std::filesystem;

// Collects the notifications on the looper's own thread while the test thread waits for them, with
// fLock guarding the set between the two. Being a set, it merges repeats, so a write that is
// reported several times counts once, and the order of arrival is not kept.
class Watcher : public BLooper {
public:
    Watcher() : BLooper("watcher") {}
    void MessageReceived(BMessage* message) override
    {
        if (message->what != B_NODE_MONITOR)
            return BLooper::MessageReceived(message);
        int32 opcode = 0;
        const char* name = "";
        message->FindInt32("opcode", &opcode);
        message->FindString("name", &name);
        std::lock_guard<std::mutex> g(fLock);
        // The pair holds a std::string, so the name is copied and outlives the message it points
        // into.
        fSeen.emplace(opcode, name);
        fCv.notify_all();
    }
    // Waits (at most 5 s) until `what` was seen.
    bool Saw(int32 opcode, const std::string& name)
    {
        std::unique_lock<std::mutex> g(fLock);
        // The condition is tested before the first wait, so an event that came before this call
        // counts as well.
        return fCv.wait_for(g, std::chrono::seconds(5), [&] { return fSeen.count({opcode, name}) > 0; });
    }
    std::set<std::pair<int32, std::string>> Seen()
    {
        std::lock_guard<std::mutex> g(fLock);
        // Returned as a copy, so the caller can walk it without the lock while more events arrive.
        return fSeen;
    }
    void Forget()
    {
        std::lock_guard<std::mutex> g(fLock);
        fSeen.clear();
    }

private:
    std::mutex fLock;
    std::condition_variable fCv;
    std::set<std::pair<int32, std::string>> fSeen;
};

TEST(NodeMonitor, ReportsTheEntriesOfOneFolderUntilStopped)
{
    std::string dir = rw_test_home() + "/watched", other = rw_test_home() + "/unwatched";
    fs::remove_all(dir);
    fs::remove_all(other);
    fs::create_directories(dir);
    fs::create_directories(other);
    // On the heap because a looper deletes itself in Quit; there is no delete in this test.
    Watcher* watcher = new Watcher;
    watcher->Run();
    BMessenger target(watcher);
    ASSERT_EQ(watch_directory(dir.c_str(), target), B_OK);
    EXPECT_EQ(watch_directory((dir + "/missing").c_str(), target), B_ENTRY_NOT_FOUND);

    // Written before the watched files, so a stray event for it would have had time to arrive by
    // the check below.
    std::ofstream(other + "/elsewhere.vcf") << "x";
    std::ofstream(dir + "/.tmp") << "card";
    // The stream above was a temporary and is closed by now. The move is expected under the new
    // leaf, the creation under the old one.
    fs::rename(dir + "/.tmp", dir + "/a.vcf");
    EXPECT_TRUE(watcher->Saw(B_ENTRY_CREATED, ".tmp"));
    EXPECT_TRUE(watcher->Saw(B_ENTRY_MOVED, "a.vcf"));
    { std::ofstream(dir + "/a.vcf", std::ios::app) << "more"; }
    EXPECT_TRUE(watcher->Saw(B_STAT_CHANGED, "a.vcf"));
    fs::remove(dir + "/a.vcf");
    EXPECT_TRUE(watcher->Saw(B_ENTRY_REMOVED, "a.vcf"));
    for (const auto& [opcode, name] : watcher->Seen())
        EXPECT_NE(name, "elsewhere.vcf");

    ASSERT_EQ(stop_watching(target), B_OK);
    // Cleared only after the watch has ended; the other way round, a late event could fill the set
    // again.
    watcher->Forget();
    std::ofstream(dir + "/after.vcf") << "x";
    // That nothing arrives cannot be waited for, so a wrong event gets 200 ms to show up.
    usleep(200000);
    EXPECT_TRUE(watcher->Seen().empty());
    // Quit needs the looper locked and destroys it, so no Unlock follows.
    if (watcher->Lock())
        watcher->Quit();
}

}  // namespace
