// The window's sync service: the schedule that debounces changes and runs
// one pass at a time, and the service itself carrying a person to the vdir
// and a card to the persons on its own, then staying quiet.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <condition_variable>
#include <mutex>

#include "TestHome.h"
#include "platform/app/Looper.h"
#include "platform/app/Message.h"
#include "app/SyncSchedule.h"
#include "app/SyncService.h"
#include "platform/kernel/OS.h"
#include "platform/volume/VolumeEngine.h"

using namespace rw;

namespace {

namespace fs = std::filesystem;

TEST(SyncSchedule, DebouncesBurstsAndRunsOnePassAtATime)
{
    constexpr bigtime_t Q = SyncSchedule::kQuiet, L = SyncSchedule::kLatest;
    static_assert(L + Q < 1000000, "a change must reach the other side within a second");
    struct Step {
        char what;  // 'c' changed, 's' try to start (expect `starts`), 'f' the pass finished
        bigtime_t at;
        bool starts;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing changed: no pass", {{'s', 0, false}, {'s', 10 * L, false}}},
        {"one change: a pass once it has been calm", {{'c', 0, false}, {'s', Q - 1, false}, {'s', Q, true}}},
        {"a burst: one pass after its end",
         {{'c', 0, false}, {'c', Q / 2, false}, {'c', Q, false}, {'s', Q + Q / 2, false}, {'s', 2 * Q, true},
          {'s', 2 * Q + 1, false}}},
        {"an endless burst: a pass no later than kLatest after its first change",
         [] {
             std::vector<Step> s;
             for (bigtime_t t = 0; t < L; t += Q / 3)
                 s.push_back({'c', t, false});
             s.push_back({'s', L - 1, false});
             s.push_back({'s', L, true});
             return s;
         }()},
        {"changes during a pass: no second pass until it ends, then one",
         {{'c', 0, false}, {'s', Q, true}, {'c', Q + 1, false}, {'s', 3 * Q, false}, {'s', 10 * L, false},
          {'f', 10 * L, false}, {'s', 10 * L, true}, {'f', 10 * L, false}, {'s', 20 * L, false}}},
        {"a pass that saw every change: none after it", {{'c', 0, false}, {'s', Q, true}, {'f', 2 * Q, false},
                                                          {'s', 20 * L, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SyncSchedule schedule;
        for (const Step& s : c.steps) {
            if (s.what == 'c')
                schedule.Changed(s.at);
            else if (s.what == 'f')
                schedule.Finished();
            else
                EXPECT_EQ(schedule.Start(s.at), s.starts) << "at " << s.at;
        }
    }
}

class SyncServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::VolumeEngine::ShutdownBoot();
        fPeople = rw_test_home() + "/people";
        fVdir = rw_test_home() + "/service-vdir";
        fs::remove_all(fPeople);
        fs::remove_all(fVdir);
        fs::create_directories(fPeople);
        fs::create_directories(fVdir);
    }
    void TearDown() override
    {
        platform::VolumeEngine::ShutdownBoot();
        fs::remove_all(fPeople);
        fs::remove_all(fVdir);
    }
    // Waits (at most 10 s) until `done` holds.
    template <typename F>
    static bool Eventually(F done)
    {
        for (int i = 0; i < 1000; i++) {
            if (done())
                return true;
            snooze(10000);
        }
        return done();
    }
    static void Set(const std::string& path, const char* name, const std::string& value)
    {
        ASSERT_EQ(setxattr(path.c_str(), (std::string("user.") + name).c_str(), value.c_str(), value.size() + 1, 0),
                  0);
    }
    size_t Cards() const { return size_t(std::distance(fs::directory_iterator(fVdir), fs::directory_iterator())); }

    std::string fPeople, fVdir;
};

TEST_F(SyncServiceTest, CarriesChangesBothWaysAndNeverRunsTwoPassesAtOnce)
{
    std::string ann = fPeople + "/Ann Lee";
    std::ofstream(ann).close();
    Set(ann, "META:name", "Ann Lee");
    Set(ann, "META:group", "Friends");

    SyncConfig config;
    config.vdir = fVdir;
    SyncService* service = new SyncService(config, BMessenger());
    ASSERT_EQ(service->Begin(), B_OK);
    // The first pass catches up: Ann's card.
    EXPECT_TRUE(Eventually([&] { return Cards() == 1; }));

    // Another program's change of a person reaches the card.
    Set(ann, "META:email", "ann@example.org");
    EXPECT_TRUE(Eventually([&] {
        for (const auto& e : fs::directory_iterator(fVdir)) {
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (text.find("ann@example.org") != std::string::npos)
                return true;
        }
        return false;
    }));

    // A card that vdirsyncer writes (a hidden name renamed) reaches the persons.
    {
        std::ofstream(fVdir + "/.tmp-bo") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bo-1\r\nFN:Bo Ek\r\nN:Ek;Bo;;;\r\n"
                                             "END:VCARD\r\n";
        fs::rename(fVdir + "/.tmp-bo", fVdir + "/bo-1.vcf");
    }
    EXPECT_TRUE(Eventually([&] { return fs::exists(fPeople + "/Bo Ek"); }));

    // A storm of changes: passes follow one another, never two at once, and
    // the storm ends in a few passes, not one per change.
    int32 before = service->Passes();
    for (int i = 0; i < 200; i++) {
        service->ChangedForTesting();
        if (i % 20 == 0)
            snooze(20000);
    }
    EXPECT_TRUE(Eventually([&] { return service->Passes() > before; }));
    snooze(SyncSchedule::kLatest + 300000);
    EXPECT_FALSE(service->Overlapped());
    EXPECT_LT(service->Passes() - before, 20);

    // Once settled, the service's own writes bring no endless passes.
    int32 settled = service->Passes();
    snooze(SyncSchedule::kLatest * 2);
    EXPECT_LE(service->Passes() - settled, 1);
    service->End();
}

// Stands in for the application: the alerts the service asks for.
class AlertRecorder : public BLooper {
public:
    AlertRecorder() : BLooper("alerts") {}
    void MessageReceived(BMessage* message) override
    {
        if (message->what != SyncService::kProblem)
            return BLooper::MessageReceived(message);
        const char* text = "";
        message->FindString("text", &text);
        std::lock_guard<std::mutex> g(fLock);
        fTexts.push_back(text);
        fCv.notify_all();
    }
    std::vector<std::string> Texts(size_t atLeast)
    {
        std::unique_lock<std::mutex> g(fLock);
        fCv.wait_for(g, std::chrono::seconds(10), [&] { return fTexts.size() >= atLeast; });
        return fTexts;
    }

private:
    std::mutex fLock;
    std::condition_variable fCv;
    std::vector<std::string> fTexts;
};

TEST_F(SyncServiceTest, ABadLineOfSyncConfIsShownOnceAndProblemsWaitForTheOpenAlert)
{
    std::string conf = rw_test_home() + "/.config/rosterweaver/sync.conf";
    fs::create_directories(fs::path(conf).parent_path());
    AlertRecorder* alerts = new AlertRecorder;
    alerts->Run();

    // No file: no service, nothing shown.
    fs::remove(conf);
    EXPECT_EQ(SyncService::StartIfConfigured(BMessenger(alerts)), nullptr);

    // A card that cannot be read, and a bad line: the first alert holds what
    // is known at start; the refusal waits until that alert is closed.
    std::ofstream(fVdir + "/bad.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Half\r\n";
    std::ofstream(conf) << "vdir = " << fVdir << "\nvdirsyncer = maybe\n";
    SyncService* service = SyncService::StartIfConfigured(BMessenger(alerts));
    ASSERT_NE(service, nullptr);
    std::vector<std::string> texts = alerts->Texts(1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("sync.conf line 2"), std::string::npos) << texts[0];
    snooze(SyncSchedule::kLatest + 500000);
    EXPECT_EQ(alerts->Texts(1).size(), 1u) << "a second alert while the first is open";
    service->AlertClosed();
    texts = alerts->Texts(2);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find("bad.vcf: line 1"), std::string::npos) << texts[1];
    // The same refusal, pass after pass, is not shown again.
    service->AlertClosed();
    service->ChangedForTesting();
    snooze(SyncSchedule::kLatest + 500000);
    EXPECT_EQ(alerts->Texts(2).size(), 2u);
    service->End();
    fs::remove(conf);
    if (alerts->Lock())
        alerts->Quit();
}

}  // namespace
