// The sync state record and sync.conf: what they read back, and the
// damaged files they refuse, named by line.
#include <gtest/gtest.h>

#include <string>

#include "model/SyncConfig.h"
#include "model/SyncState.h"

using namespace rw;

namespace {

SyncRecord Sample(const std::string& uid)
{
    SyncRecord r;
    r.uid = uid;
    r.card = "c%d\tx.vcf";
    r.person = "/home/ann/people/Ann Lee\n2";
    r.personPrint = {2049, 123456, 1700000000123456789, 0};
    r.cardPrint = {2049, 99, 0, 340};
    r.personHash = "0a1b2c3d-0000-8000-8000-000000000000";
    r.cardHash = "ffffffff-0000-8000-8000-000000000000";
    return r;
}

TEST(SyncState, ReadsBackWhatItWrites)
{
    SyncState state("/v dir/with\ttab");
    for (std::string uid : std::initializer_list<const char*>{"plain", "urn:uuid:1", "with space", "per%cent", "new\nline", "\xc3\xa9t\xc3\xa9"})
        state.Records()[uid] = Sample(uid);
    std::string text = state.Serialize();
    SyncState again("/v dir/with\ttab");
    std::string error;
    ASSERT_TRUE(again.Parse(text, &error)) << error << "\n" << text;
    EXPECT_EQ(again.Records(), state.Records());
    EXPECT_EQ(again.Serialize(), text);
}

TEST(SyncState, RefusesDamagedFiles)
{
    SyncState good("/v");
    good.Records()["u"] = Sample("u");
    const std::string header = "rosterweaver-sync 1\n/v\n";
    std::string line = good.Serialize().substr(header.size());
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"empty", "", "line 1"},
        {"another header", "rosterweaver-sync 2\n/v\n", "line 1: not a sync state file"},
        {"no vdir line", "rosterweaver-sync 1\n", "line 2"},
        {"cut inside a line", header + line.substr(0, line.size() - 5), "line 3: the file ends inside a line"},
        {"a field short", header + line.substr(0, line.rfind('\t')) + "\n", "line 3: a record needs 13 fields"},
        {"a letter in a number", header + "u\tc.vcf\t/p\t1\tx\t3\t4\t-\t1\t2\t3\t4\t-\n", "line 3: a damaged number"},
        {"a negative size", header + "u\tc.vcf\t/p\t1\t2\t3\t-4\t-\t1\t2\t3\t4\t-\n", "line 3: a damaged number"},
        {"an overflowing number", header + "u\tc.vcf\t/p\t1\t99999999999999999999\t3\t4\t-\t1\t2\t3\t4\t-\n",
         "line 3: a damaged number"},
        {"a bad escape", header + "u%4\tc.vcf\t/p\t1\t2\t3\t4\t-\t1\t2\t3\t4\t-\n", "line 3: a damaged text"},
        {"a raw space", header + "u v\tc.vcf\t/p\t1\t2\t3\t4\t-\t1\t2\t3\t4\t-\n", "line 3: a damaged text"},
        {"an empty UID", header + "\tc.vcf\t/p\t1\t2\t3\t4\t-\t1\t2\t3\t4\t-\n", "line 3: a damaged text"},
        {"a card name with a slash", header + "u\t..%2Fx.vcf\t/p\t1\t2\t3\t4\t-\t1\t2\t3\t4\t-\n",
         "line 3: a card name that is not a file name"},
        {"a card name of dots", header + "u\t..\t/p\t1\t2\t3\t4\t-\t1\t2\t3\t4\t-\n",
         "line 3: a card name that is not a file name"},
        {"a hash that is no hash", header + "u\tc.vcf\t/p\t1\t2\t3\t4\tXYZ\t1\t2\t3\t4\t-\n", "line 3: a damaged hash"},
        {"the same UID twice", header + line + line, "line 4: a UID twice"},
        {"good records, then a cut line", header + line + "u2\tc2.vcf", "line 4: the file ends inside a line"},
        {"another vdir's state", "rosterweaver-sync 1\n/w\n", "line 2: the state of another vdir"},
    };
    for (const Case& c : cases) {
        SyncState state("/v");
        std::string error;
        EXPECT_FALSE(state.Parse(c.text, &error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(state.Records().empty()) << c.what;
    }
}

TEST(SyncState, NamesEveryVdirSafely)
{
    for (std::string vdir : {std::string("/a"), std::string("/a/../../etc/passwd"), std::string(5000, 'x'), std::string("/\n/")}) {
        std::string leaf = SyncState::LeafFor(vdir);
        EXPECT_EQ(leaf.find('/'), std::string::npos);
        EXPECT_LT(leaf.size(), 64u);
    }
    EXPECT_NE(SyncState::LeafFor("/a"), SyncState::LeafFor("/b"));
}

TEST(SyncConfig, ReadsItsLinesStrictly)
{
    struct Case {
        const char* what;
        const char* text;
        const char* vdir;
        bool vdirsyncer;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"empty", "", "", false, {}},
        {"both keys, comments and blanks", "# sync\n\n  vdir =  /home/a/cards  \nvdirsyncer = yes\n", "/home/a/cards", true,
         {}},
        {"CRLF line ends", "vdir = /x\r\nvdirsyncer = no\r\n", "/x", false, {}},
        {"a relative vdir", "vdir = cards\n", "", false, {"sync.conf line 1: the vdir must be an absolute path"}},
        {"not key = value", "vdir /x\nvdir = /y\n", "/y", false, {"sync.conf line 1: not \"key = value\""}},
        {"an unknown key", "# c\nvdri = /x\n", "", false, {"sync.conf line 2: unknown key \"vdri\""}},
        {"a second vdir", "vdir = /x\nvdir = /y\n", "/x", false, {"sync.conf line 2: a second vdir line"}},
        {"a bad yes", "vdirsyncer = true\n", "", false, {"sync.conf line 1: vdirsyncer is \"yes\" or \"no\""}},
    };
    for (const Case& c : cases) {
        SyncConfig config;
        EXPECT_EQ(config.Parse(c.text), c.problems.empty()) << c.what;
        EXPECT_EQ(config.vdir, c.vdir) << c.what;
        EXPECT_EQ(config.vdirsyncer, c.vdirsyncer) << c.what;
        EXPECT_EQ(config.problems, c.problems) << c.what;
    }
}

}  // namespace
