// A save of a person as one step: all or nothing when a write fails, and
// after the program is killed at any moment of a save, the next start finds
// every file's names and group agreeing (all old or all new) and what was
// being saved offered back as a draft.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TestAttributes.h"
#include "TestHome.h"
#include "model/PersonDraft.h"
#include "model/PersonFile.h"
#include "model/SaveJournal.h"
#include "model/StateFolder.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"

using namespace rw;

namespace fs = std::filesystem;

namespace {

std::string Attr(const std::string& path, const char* name)
{
    return rwtest::AttrText(path, name, "<absent>");
}

void SetAttr(const std::string& path, const char* name, const std::string& value)
{
    rwtest::SetX(path, name, rwtest::Z(value));
}

class PersonSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = rw_test_home() + "/people-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::string state;
        ASSERT_EQ(StateFolder(&state), B_OK);
        for (const auto& e : fs::directory_iterator(state))
            fs::remove_all(e.path());
    }
    void TearDown() override { fs::remove_all(dir); }

    // The only file of the folder.
    std::string OnlyFile()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().string());
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : names[0];
    }

    // A person of one generation: first "G<n>", last "Lee", group "Group <n>".
    static void Generation(int n, std::vector<std::string>* storage, const char* values[F_END])
    {
        storage->assign(F_END, std::string());
        (*storage)[F_FIRSTNAME] = "G" + std::to_string(n);
        (*storage)[F_LASTNAME] = "Lee";
        (*storage)[F_GROUPNAME] = "Group " + std::to_string(n);
        (*storage)[F_NOTES] = std::string(200, char('a' + n % 26));
        for (int32 i = 0; i < F_END; i++)
            values[i] = (*storage)[i].c_str();
    }

    std::string dir;
};

}  // namespace

TEST_F(PersonSaveTest, AWriteThatFailsPutsBackWhatWasWrittenAndRenamesNothing)
{
    std::string path = dir + "/ann";
    std::ofstream(path).flush();
    SetAttr(path, "META:name", "Ann Lee");
    SetAttr(path, "META:group", "Friends");
    SetAttr(path, "other.tool", "kept");
    std::vector<std::string> storage;
    const char* values[F_END];
    Generation(1, &storage, values);
    // The notes come late in the save order: most attributes are written
    // by the time it fails.
    platform::SetAttributeWriteFault(
        [](const char*, const char* attr) { return std::strcmp(attr, "META:notes") == 0 ? ENOSPC : 0; });
    BEntry entry(path.c_str(), false);
    BFile* file = new BFile(&entry, B_READ_WRITE);
    const char* failed = nullptr;
    EXPECT_EQ(SavePerson(&file, &entry, values, "G1 Lee", &failed), B_DEVICE_FULL);
    platform::SetAttributeWriteFault({});
    EXPECT_STREQ(failed, "META:notes");
    EXPECT_EQ(Attr(path, "META:name"), "Ann Lee");
    EXPECT_EQ(Attr(path, "META:group"), "Friends");
    EXPECT_EQ(Attr(path, "META:firstname"), "<absent>");
    EXPECT_EQ(Attr(path, "META:nickname"), "<absent>");
    EXPECT_EQ(Attr(path, "other.tool"), "kept");
    EXPECT_EQ(OnlyFile(), path);
    // The journal of the failed save is gone: nothing to roll back later.
    EXPECT_EQ(SaveJournal::RecoverAll(), 0);

    EXPECT_EQ(SavePerson(&file, &entry, values, "G1 Lee", &failed), B_OK);
    EXPECT_EQ(OnlyFile(), dir + "/G1 Lee");
    EXPECT_EQ(Attr(dir + "/G1 Lee", "META:notes"), storage[F_NOTES]);
    delete file;
}

TEST_F(PersonSaveTest, AJournalLeftBehindIsRolledBackAndBecomesTheDraft)
{
    std::string path = dir + "/Old Lee";
    std::ofstream(path).flush();
    SetAttr(path, "META:firstname", "Old");
    SetAttr(path, "META:lastname", "Lee");
    SetAttr(path, "META:name", "Old Lee");
    SetAttr(path, "META:group", "Before");
    BNode node(path.c_str());
    PersonSnapshot before;
    ReadPersonSnapshot(&node, &before);
    node_ref ref;
    ASSERT_EQ(node.GetNodeRef(&ref), B_OK);
    std::vector<std::string> storage;
    const char* values[F_END];
    Generation(2, &storage, values);
    {
        // A save that got as far as writing the names and renaming the file
        // when the program died: its journal stays, unlocked.
        SaveRecord record;
        record.path = path;
        record.node = ref;
        record.before = before;
        for (int32 i = 0; i < F_END; i++)
            record.value[i] = storage[i];
        record.fullName = "G2 Lee";
        ASSERT_EQ(WriteStateFile("save-1-0", EncodeSaveRecord(record)), B_OK);
    }
    SetAttr(path, "META:firstname", "G2");
    SetAttr(path, "META:name", "G2 Lee");
    fs::rename(path, dir + "/G2 Lee");

    EXPECT_EQ(SaveJournal::RecoverAll(), 1);
    EXPECT_EQ(OnlyFile(), path);
    EXPECT_EQ(Attr(path, "META:firstname"), "Old");
    EXPECT_EQ(Attr(path, "META:name"), "Old Lee");
    EXPECT_EQ(Attr(path, "META:group"), "Before");
    EXPECT_EQ(Attr(path, "META:notes"), "<absent>");  // absent before, absent again
    PersonDraft draft;
    ASSERT_TRUE(ReadDraft(&draft));
    EXPECT_EQ(draft.path, path);
    EXPECT_EQ(draft.value[F_FIRSTNAME], "G2");
    EXPECT_TRUE(draft.changed[F_FIRSTNAME]);
    EXPECT_FALSE(draft.changed[F_LASTNAME]);
    EXPECT_TRUE(draft.changed[F_NOTES]);
    EXPECT_EQ(draft.DisplayName(), "G2 Lee");
    EXPECT_EQ(SaveJournal::RecoverAll(), 0);
}

TEST_F(PersonSaveTest, AJournalStillHeldBelongsToARunningSaveAndIsLeftAlone)
{
    std::string path = dir + "/Ann Lee";
    std::ofstream(path).flush();
    BNode node(path.c_str());
    PersonSnapshot before;
    ReadPersonSnapshot(&node, &before);
    node_ref ref;
    ASSERT_EQ(node.GetNodeRef(&ref), B_OK);
    const char* values[F_END] = {};
    SaveJournal journal;
    ASSERT_EQ(journal.Begin(path, ref, before, values, " "), B_OK);
    EXPECT_EQ(SaveJournal::RecoverAll(), 0);
    journal.End();
    std::string state;
    ASSERT_EQ(StateFolder(&state), B_OK);
    EXPECT_TRUE(fs::is_empty(state));
    EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
}

// Kills a program that saves one person over and over at random moments;
// after each kill the recovery of the next start runs, and the file's names
// and group must belong to one generation, under its name or its previous
// one. The figures go to the test's output.
TEST_F(PersonSaveTest, KilledAtAnyMomentOfASaveTheNamesAndGroupAgree)
{
    std::string path = dir + "/G0 Lee";
    std::ofstream(path).flush();
    {
        std::vector<std::string> storage;
        const char* values[F_END];
        Generation(0, &storage, values);
        BEntry entry(path.c_str(), false);
        BFile* file = new BFile(&entry, B_READ_WRITE);
        ASSERT_EQ(SavePerson(&file, &entry, values, "G0 Lee", nullptr), B_OK);
        delete file;
    }
    std::mt19937 random(12345);
    int rounds = 150, rolledBack = 0, torn = 0;
    int generation = 0;
    for (int round = 0; round < rounds; round++) {
        std::string current = OnlyFile();
        int start = std::stoi(Attr(current, "META:firstname").substr(1));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BEntry entry(current.c_str(), false);
            BFile* file = new BFile(&entry, B_READ_WRITE);
            for (int n = start + 1;; n++) {
                std::vector<std::string> storage;
                const char* values[F_END];
                Generation(n, &storage, values);
                SavePerson(&file, &entry, values, "G" + std::to_string(n) + " Lee", nullptr);
            }
        }
        usleep(useconds_t(std::uniform_int_distribution<int>(200, 3000)(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        rolledBack += SaveJournal::RecoverAll();
        RemoveDraft();

        std::string now = OnlyFile();
        std::string first = Attr(now, "META:firstname");
        std::string name = Attr(now, "META:name");
        std::string group = Attr(now, "META:group");
        int n = first.size() > 1 ? std::stoi(first.substr(1)) : -1;
        bool agree = name == first + " Lee" && group == "Group " + std::to_string(n) &&
                     Attr(now, "META:lastname") == "Lee";
        if (!agree)
            torn++;
        EXPECT_TRUE(agree) << "round " << round << ": " << first << " / " << name << " / " << group;
        EXPECT_GE(n, generation);
        generation = n;
    }
    std::printf("kill loop: %d rounds, %d saves rolled back, %d torn, last generation %d\n", rounds, rolledBack,
                torn, generation);
}
