// A reader of another program's index may read its records on several
// connections at once, in parts of the nodes that idle threads split again.
// Whatever the nodes' spread, every record comes exactly once and the parts
// put together give the index's own order; an index that is not current is
// refused, and so is an owner's own connection unless it allows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "TestHome.h"
#include "platform/volume/IndexStore.h"

namespace {

using platform::IndexStore;

struct Seen {
    ino_t node;
    std::string name;
    std::string packed;
};

class IndexStoreParts : public ::testing::Test {
protected:
    void SetUp() override
    {
        fDir = rw_test_home() + "/indexstore-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(fDir);
        std::filesystem::create_directories(fDir);
        fPath = fDir + "/index.sqlite";
    }

    // An owner writes one record a node, and says the index is current.
    void Write(IndexStore& owner, const std::vector<ino_t>& nodes)
    {
        owner.Open(fPath, kDevice, fDir);
        ASSERT_FALSE(owner.InMemory());
        int64_t name = owner.AddAttribute("META:name", 0);
        owner.Begin();
        for (ino_t node : nodes) {
            std::string text = "person " + std::to_string(node);
            owner.ReplaceValues(node, 7, "p" + std::to_string(node), {IndexStore::Value{name, &text, text.size() + 1}});
        }
        owner.Commit();
        owner.SetMark(IndexStore::kCurrent);
        ASSERT_FALSE(owner.Failed());
    }

    static std::vector<Seen> Serial(IndexStore& reader)
    {
        std::vector<Seen> seen;
        reader.ForEachUncheckedRecord([&](const IndexStore::ValueRow& row, const char* packed, size_t size) {
            seen.push_back(Seen{row.node, std::string(row.name, row.nameSize), std::string(packed, size)});
        });
        return seen;
    }

    static bool InParts(IndexStore& reader, size_t threads, std::vector<Seen>* out)
    {
        std::mutex lock;
        std::vector<std::vector<Seen>> parts(IndexStore::kMostParts);
        std::vector<size_t> order;
        bool ok = reader.ForEachRecordInParts(threads,
            [&](size_t, size_t part, const IndexStore::ValueRow& row, const char* packed, size_t size) {
                // Each part is one thread's; the lock only keeps the check
                // below honest about that.
                std::lock_guard<std::mutex> hold(lock);
                parts[part].push_back(Seen{row.node, std::string(row.name, row.nameSize), std::string(packed, size)});
            },
            &order);
        out->clear();
        for (size_t k : order)
            out->insert(out->end(), parts[k].begin(), parts[k].end());
        return ok;
    }

    static constexpr dev_t kDevice = 42;
    std::string fDir;
    std::string fPath;
};

TEST_F(IndexStoreParts, EveryRecordComesOnceInTheIndexOrderWhateverTheNodesSpread)
{
    struct Case {
        const char* what;
        std::vector<ino_t> nodes;
    };
    std::vector<Case> cases;
    cases.push_back({"one record", {12345}});
    cases.push_back({"two at the ends of the span", {1, ino_t(1) << 40}});
    Case dense{"dense", {}};
    for (ino_t n = 1000; n < 4000; n++)
        dense.nodes.push_back(n);
    cases.push_back(dense);
    // Clusters far apart, as a file system that spreads its folders leaves
    // them: almost every part of the span is empty, a few hold everything.
    Case clustered{"clustered", {}};
    for (ino_t base : {ino_t(5), ino_t(1) << 20, ino_t(3) << 33})
        for (ino_t n = 0; n < 900; n++)
            clustered.nodes.push_back(base + n);
    cases.push_back(clustered);
    // Nodes with the top bit set sort before the others in the index.
    Case top{"top bit", {}};
    for (ino_t n = 0; n < 500; n++) {
        top.nodes.push_back((ino_t(1) << 63) + n * 3);
        top.nodes.push_back(n * 5 + 1);
    }
    cases.push_back(top);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(fDir);
        std::filesystem::create_directories(fDir);
        IndexStore owner;
        Write(owner, c.nodes);
        IndexStore reader;
        ASSERT_TRUE(reader.OpenForReading(fPath, kDevice, fDir));
        reader.Begin();
        std::vector<Seen> serial = Serial(reader);
        ASSERT_EQ(serial.size(), c.nodes.size());
        for (size_t threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(threads);
            std::vector<Seen> parted;
            ASSERT_TRUE(InParts(reader, threads, &parted));
            ASSERT_EQ(parted.size(), serial.size());
            for (size_t i = 0; i < serial.size(); i++) {
                ASSERT_EQ(parted[i].node, serial[i].node) << i;
                EXPECT_EQ(parted[i].name, serial[i].name);
                EXPECT_EQ(parted[i].packed, serial[i].packed);
            }
        }
        reader.Commit();
    }
}

TEST_F(IndexStoreParts, AnIndexThatIsNotCurrentIsRefused)
{
    IndexStore owner;
    Write(owner, {1, 2, 3});
    IndexStore reader;
    ASSERT_TRUE(reader.OpenForReading(fPath, kDevice, fDir));
    std::vector<Seen> parted;
    EXPECT_TRUE(InParts(reader, 4, &parted));
    EXPECT_EQ(parted.size(), 3u);
    // The owner starts over: its crawl has not finished.
    owner.SetMark(IndexStore::kBusy);
    EXPECT_FALSE(InParts(reader, 4, &parted));
    // An owner reads in parts only when allowed, and never inside a
    // transaction of its own, whose writes the other connections miss.
    owner.SetMark(IndexStore::kCurrent);
    EXPECT_FALSE(InParts(owner, 4, &parted));
    owner.SetReadInParts(true);
    EXPECT_TRUE(InParts(owner, 4, &parted));
    EXPECT_EQ(parted.size(), 3u);
    owner.Begin();
    EXPECT_FALSE(InParts(owner, 4, &parted));
    owner.Commit();
}

}  // namespace
