// roster's answers against a direct read of every file: after changes made
// behind the index's back (no engine running), and while another process's
// engine owns the index and writes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "CliFixture.h"
#include "cli/AddressBook.h"

using namespace rw;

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

// Once the index holds the values, a run with nobody keeping the index
// takes them from it after a stat of every file; what changed behind its
// back (only the ctime tells, or the inode) is read again.
TEST_F(IndexAgreement, ValuesComeFromTheIndexAndChangesWhileNothingRanAreSeen)
{
    for (int i = 0; i < 30; i++)
        Person("v" + std::to_string(i), {{"META:name", "Valued " + std::to_string(i)}, {"META:group", "G"},
                                            {"META:email", "v" + std::to_string(i) + "@example.org"}});
    ASSERT_EQ(Run({"list", "--format", "path,name,email,group"}).status, 0);
    platform::VolumeEngine::ShutdownBoot();

    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::string f = fFolder;
    const Change changes[] = {
        {"a value changed, the modification time put back (only the ctime differs)",
            [&] {
                struct stat before;
                ASSERT_EQ(stat((f + "/v1").c_str(), &before), 0);
                Set(f + "/v1", "META:name", "Same Mtime");
                struct timespec times[2] = {before.st_atim, before.st_mtim};
                ASSERT_EQ(utimensat(AT_FDCWD, (f + "/v1").c_str(), times, 0), 0);
            }},
        {"a file replaced by a rename over it (a new inode)",
            [&] {
                Person("v2.new", {{"META:name", "Replacement"}, {"META:group", "R"}, {"META:email", "r@example.org"}});
                std::filesystem::rename(f + "/v2.new", f + "/v2");
            }},
        {"a folder added with persons in it",
            [&] {
                std::filesystem::create_directories(f + "/added/deeper");
                Person("added/deeper/n1", {{"META:name", "Nested One"}, {"META:group", "N"}});
            }},
        {"a file removed", [&] { std::filesystem::remove(f + "/v3"); }},
        {"a file renamed within its folder", [&] { std::filesystem::rename(f + "/v4", f + "/v4-renamed"); }},
        {"a name stored as two zero bytes (a name, if an empty-looking one)",
            [&] { ASSERT_EQ(setxattr((f + "/v5").c_str(), "user.META:name", "\0\0", 2, 0), 0); }},
        {"a group stored as one zero byte (an orphan)",
            [&] { ASSERT_EQ(setxattr((f + "/v6").c_str(), "user.META:group", "", 1, 0), 0); }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        AddressBook book;
        std::string error;
        ASSERT_TRUE(book.Load({F_HEMAIL}, &error)) << error;
        EXPECT_EQ(book.Source(), "index") << "the values come from the index, not from reading every file";
        platform::VolumeEngine::ShutdownBoot();
        RosterResult r = Run({"list", "--format", "path,name,email,group"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Sorted(r.out), DirectList());
        platform::VolumeEngine::ShutdownBoot();
    }
    // The stored sizes count as the tree counts them: v5 is named, v6 an
    // orphan (30 persons, one removed, one moved to R).
    RosterResult groups = Run({"groups"});
    EXPECT_EQ(groups.out, "G\t27\nN\t1\nR\t1\nOrphans\t1\n") << groups.out;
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

// While another program keeps the index current, roster answers from its
// file without starting an engine of its own (which would crawl the whole
// volume into an index in memory), and sees what that program applied.
TEST_F(IndexAgreement, AnotherProcessAnswersFromTheKeptIndexWithoutAnEngineOfItsOwn)
{
    for (int i = 0; i < 10; i++)
        Person("k" + std::to_string(i), {{"META:name", "Kept " + std::to_string(i)}, {"META:group", "K"},
                                            {"META:email", "k" + std::to_string(i) + "@example.org"}});
    std::shared_ptr<platform::VolumeEngine> engine = platform::VolumeEngine::Boot();
    for (const char* name : {"META:group", "META:name", "META:email"})
        engine->CreateIndex(name, B_STRING_TYPE);
    ASSERT_TRUE(engine->WaitCurrent(20'000'000));
    Set(fFolder + "/k3", "META:name", "Kept Changed");
    ASSERT_TRUE(engine->WaitCurrent(20'000'000));

    setenv("RW_VOLUME_DEBUG", "1", 1);
    RosterResult r = RunProcess({"list", "--format", "path,name,email,group"});
    unsetenv("RW_VOLUME_DEBUG");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("kept by another program"), std::string::npos) << r.err;
    EXPECT_EQ(Sorted(r.out), DirectList());
    EXPECT_NE(r.out.find("Kept Changed"), std::string::npos);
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
