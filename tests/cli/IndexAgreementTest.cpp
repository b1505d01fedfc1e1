// roster's answers against a direct read of every file: after changes made
// behind the index's back (no engine running), and while another process's
// engine owns the index and writes it.
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "CliFixture.h"
#include "cli/AddressBook.h"

namespace {

class IndexAgreement : public CliFixture {
protected:
    // What `roster list --format path,name,email,group` must print, read
    // straight from the files: every file with a group attribute.
    std::string DirectList()
    {
        std::vector<std::string> lines;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(rw_test_home())) {
            std::string path = entry.path();
            if (!entry.is_regular_file() || path.find("/.cache/") != std::string::npos)
                continue;
            auto get = [&](const char* name) {
                char value[4096];
                ssize_t n = lgetxattr(path.c_str(), (std::string("user.") + name).c_str(), value, sizeof value);
                return n < 0 ? std::string("\x01") : std::string(value, strnlen(value, size_t(n)));
            };
            std::string group = get("META:group");
            if (group == "\x01")
                continue;
            std::string name = get("META:name"), email = get("META:email");
            lines.push_back(path + "\t" + (name == "\x01" ? "" : name) + "\t" + (email == "\x01" ? "" : email) +
                            "\t" + group + "\n");
        }
        std::sort(lines.begin(), lines.end());
        std::string all;
        for (const std::string& l : lines)
            all += l;
        return all;
    }
    static std::string Sorted(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l + "\n");
        std::sort(lines.begin(), lines.end());
        std::string all;
        for (const std::string& l : lines)
            all += l;
        return all;
    }
};

TEST_F(IndexAgreement, ChangesBehindTheIndexsBackAreSeen)
{
    for (int i = 0; i < 40; i++)
        Person("p" + std::to_string(i), {{"META:name", "Person " + std::to_string(i)}, {"META:group", "G"},
                                            {"META:email", "p" + std::to_string(i) + "@example.org"}});
    RosterResult r = Run({"list", "--format", "path,name,email,group"});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(Sorted(r.out), DirectList());
    platform::VolumeEngine::ShutdownBoot();

    // No engine runs now: change, add and remove persons behind the index.
    Set(fFolder + "/p3", "META:name", "Renamed Three");
    Set(fFolder + "/p4", "META:email", "moved@example.org");
    ASSERT_EQ(removexattr((fFolder + "/p5").c_str(), "user.META:group"), 0);
    std::filesystem::remove(fFolder + "/p6");
    Person("late", {{"META:name", "Late Comer"}, {"META:group", "H"}, {"META:email", "late@example.org"}});
    std::filesystem::create_directories(fFolder + "/sub");
    std::filesystem::rename(fFolder + "/p7", fFolder + "/sub/p7");

    r = Run({"list", "--format", "path,name,email,group"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Sorted(r.out), DirectList());
    EXPECT_NE(r.out.find("Renamed Three"), std::string::npos);
    r = Run({"query", "moved@"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Run({"query", "Person 5"}).status, 1) << "no longer a person";
}

// While this process's engine owns the index (as a running window's does),
// roster in another process reads the index file and sees every save the
// engine has applied, without "database is locked".
TEST_F(IndexAgreement, AnotherProcessReadsWhileTheEngineWrites)
{
    for (int i = 0; i < 20; i++)
        Person("c" + std::to_string(i), {{"META:name", "Conc " + std::to_string(i)}, {"META:group", "G"},
                                            {"META:email", "c" + std::to_string(i) + "@example.org"}});
    std::shared_ptr<platform::VolumeEngine> engine = platform::VolumeEngine::Boot();
    engine->CreateIndex("META:group", B_STRING_TYPE);
    ASSERT_TRUE(engine->WaitCurrent(20'000'000));

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int n = 0; !stop; n++) {
            Set(fFolder + "/c" + std::to_string(n % 20), "META:notes", "round " + std::to_string(n));
            Person("w" + std::to_string(n % 50), {{"META:name", "Writer"}, {"META:group", "W"}});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 8; round++) {
        RosterResult r = RunProcess({"query", "conc"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("locked"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("20 matches"), std::string::npos) << r.out;
    }
    stop = true;
    writer.join();

    // A save the engine has applied is in the next answer.
    Person("saved", {{"META:name", "Fresh Save"}, {"META:group", "G"}, {"META:email", "fresh@example.org"}});
    ASSERT_TRUE(engine->WaitCurrent(20'000'000));
    RosterResult r = RunProcess({"query", "fresh"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("fresh@example.org\tFresh Save\tG\n"), std::string::npos) << r.out;
    r = RunProcess({"list", "--format", "path,name,email,group"});
    EXPECT_EQ(Sorted(r.out), DirectList());
}

TEST_F(IndexAgreement, TheProgramAnswersVersionAndUsageAsAProcess)
{
    RosterResult r = RunProcess({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "roster 3.0dr8\n");
    r = RunProcess({"nonsense"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
}

}  // namespace
