// The kept group names (CollectGroupNames) against a full read of every file
// (CollectGroupNamesByReading): after each change made behind their back,
// straight to the files, both give the same names in the same order.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TestHome.h"
#include "model/GroupNames.h"
#include "platform/volume/VolumeEngine.h"

using namespace rw;

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

std::string Home(const std::string& rest)
{
    return rw_test_home() + "/" + rest;
}

void SetGroup(const std::string& rest, const std::string& bytes)
{
    std::string path = Home(rest);
    if (!fs::exists(path))
        std::ofstream(path).flush();
    ASSERT_EQ(setxattr(path.c_str(), "user.META:group", bytes.data(), bytes.size(), 0), 0) << rest;
}

std::string Z(const char* text)
{
    return std::string(text) + '\0';
}

class GroupNamesCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::VolumeEngine::ShutdownBoot();
        for (const auto& e : fs::directory_iterator(rw_test_home()))
            fs::remove_all(e.path());
        fs::create_directories(Home("people"));
        fs::remove_all(Outside());
    }
    void TearDown() override
    {
        platform::VolumeEngine::ShutdownBoot();
        fs::remove_all(Outside());
    }
    static std::string Outside() { return rw_test_home() + "-outside"; }
};

}  // namespace

TEST_F(GroupNamesCacheTest, FollowsEveryChangeAsAFullReadSeesIt)
{
    struct Step {
        const char* what;
        std::function<void()> change;
        Names expected;
    };
    const Step steps[] = {
        {"two persons", [] { SetGroup("people/a", Z("Work")); SetGroup("people/b", Z("Family,Work")); },
         {"Family", "Work"}},
        {"a new person", [] { SetGroup("people/c", Z("Club")); }, {"Club", "Family", "Work"}},
        {"a value changed", [] { SetGroup("people/c", Z("Choir, Work")); }, {"Choir", "Family", "Work"}},
        {"a name still used elsewhere dropped", [] { SetGroup("people/b", Z("Family")); },
         {"Choir", "Family", "Work"}},
        {"a one-byte value counts as none", [] { SetGroup("people/a", std::string(1, '\0')); },
         {"Choir", "Family", "Work"}},
        {"the last user of a name gone", [] { fs::remove(Home("people/c")); }, {"Family"}},
        {"the attribute removed", [] { removexattr(Home("people/b").c_str(), "user.META:group"); }, Names()},
        {"a folder of persons made", [] {
             fs::create_directories(Home("more/deep"));
             SetGroup("more/deep/d", Z("Zoo"));
             SetGroup("more/e", Z("Alpha,"));
         }, {"", "Alpha", "Zoo"}},
        {"a person renamed into another folder", [] { fs::rename(Home("more/e"), Home("people/e")); },
         {"", "Alpha", "Zoo"}},
        {"a folder moved out of the home", [] { fs::rename(Home("more"), Outside()); }, {"", "Alpha"}},
        {"and back in", [] { fs::rename(Outside(), Home("back")); }, {"", "Alpha", "Zoo"}},
        {"a person replaced by a link", [] {
             fs::remove(Home("people/e"));
             fs::create_symlink(Home("back/deep/d"), Home("people/e"));
         }, {"Zoo"}},
    };
    // Asked once first, so that the later answers come from the kept names.
    EXPECT_EQ(CollectGroupNames(), Names());
    for (const Step& step : steps) {
        step.change();
        ASSERT_TRUE(platform::VolumeEngine::Boot()->WaitCurrent(10000000)) << step.what;
        Names kept = CollectGroupNames();
        EXPECT_EQ(kept, CollectGroupNamesByReading()) << step.what;
        EXPECT_EQ(kept, step.expected) << step.what;
        // Asked again with nothing changed: the same.
        EXPECT_EQ(CollectGroupNames(), kept) << step.what;
    }
}

TEST_F(GroupNamesCacheTest, ANewEngineIsFollowedAfresh)
{
    SetGroup("people/a", Z("Work"));
    EXPECT_EQ(CollectGroupNames(), Names({"Work"}));
    platform::VolumeEngine::ShutdownBoot();
    // Changed while no engine watched.
    SetGroup("people/a", Z("Home"));
    SetGroup("people/b", Z("Club"));
    Names kept = CollectGroupNames();
    EXPECT_EQ(kept, Names({"Club", "Home"}));
    EXPECT_EQ(kept, CollectGroupNamesByReading());
}

// An indexer held up before it writes what changed (as one making its very
// first index is, for seconds): the menu does not wait for it, and the
// files give it the names they hold now.
TEST_F(GroupNamesCacheTest, AnIndexerThatIsNotCurrentIsNotWaitedFor)
{
    SetGroup("people/a", Z("Work"));
    EXPECT_EQ(CollectGroupNames(), Names({"Work"}));
    std::mutex lock;
    std::condition_variable changed;
    bool held = false, release = false;
    platform::VolumeEngine::SetPausesForTesting(nullptr, [&] {
        std::unique_lock<std::mutex> l(lock);
        held = true;
        changed.notify_all();
        changed.wait(l, [&] { return release; });
    });
    SetGroup("people/b", Z("Club"));
    {
        std::unique_lock<std::mutex> l(lock);
        ASSERT_TRUE(changed.wait_for(l, std::chrono::seconds(10), [&] { return held; }));
    }
    auto start = std::chrono::steady_clock::now();
    Names names = CollectGroupNames();
    auto waited = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard<std::mutex> l(lock);
        release = true;
    }
    changed.notify_all();
    platform::VolumeEngine::SetPausesForTesting(nullptr, nullptr);
    EXPECT_EQ(names, Names({"Club", "Work"}));
    // Not a figure of speed: far below the seconds a first index takes.
    EXPECT_LT(waited, std::chrono::seconds(2));
    ASSERT_TRUE(platform::VolumeEngine::Boot()->WaitCurrent(10000000));
    EXPECT_EQ(CollectGroupNames(), Names({"Club", "Work"}));
}
