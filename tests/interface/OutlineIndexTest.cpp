// The fast outline structure checked against a plain vector that answers
// every question by scanning, over a few thousand random operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "platform/interface/OutlineIndex.h"

using platform::OutlineIndex;

namespace {

// The items are numbers posing as pointers, so nothing may dereference them. Adding 1 keeps id 0
// from becoming a null pointer, and Id() takes the 1 off again.
void* P(int id) { return reinterpret_cast<void*>(intptr_t(id) + 1); }
int Id(void* p) { return int(reinterpret_cast<intptr_t>(p) - 1); }

struct Row {
    int id;
    int level;
    bool expanded;
    double height;
};

// The outline by definition, one scan per question.
struct Reference {
    std::vector<Row> rows;

    int Find(int id) const
    {
        for (size_t i = 0; i < rows.size(); i++)
            if (rows[i].id == id)
                return int(i);
        return -1;
    }
    // The superitem is the nearest earlier row with a smaller level. With levels 0 1 2 1, row 3
    // passes over rows 2 and 1 and gets row 0. A top-level row gets -1.
    int Super(int i) const
    {
        for (int j = i - 1; j >= 0; j--)
            if (rows[size_t(j)].level < rows[size_t(i)].level)
                return j;
        return -1;
    }
    // A row shows when each superitem up the chain is expanded. Its own flag is not consulted,
    // since that only governs the rows under it.
    bool Visible(int i) const
    {
        for (int s = Super(i); s >= 0; s = Super(s))
            if (!rows[size_t(s)].expanded)
                return false;
        return true;
    }
    // Counts the run of deeper rows right after row i and stops at the first row of the same or a
    // smaller level. Levels 0 1 2 1 0 give 3 for row 0 and 1 for row 1.
    int Descendants(int i) const
    {
        int n = 0;
        for (size_t j = size_t(i) + 1; j < rows.size() && rows[j].level > rows[size_t(i)].level; j++)
            n++;
        return n;
    }
    std::vector<int> Children(int super) const  // row indexes; -1: top level
    {
        std::vector<int> out;
        int first = super + 1;
        // With `super` at -1 the range is the entire list and the wanted level is 0. Otherwise it
        // is the run of subitems, and the exact level match leaves out deeper rows. Row 2 at level
        // 1 with three descendants searches rows 3 to 5 for level 2.
        int last = super < 0 ? int(rows.size()) - 1 : super + Descendants(super);
        int level = super < 0 ? 0 : rows[size_t(super)].level + 1;
        for (int j = first; j <= last; j++)
            if (rows[size_t(j)].level == level)
                out.push_back(j);
        return out;
    }
    std::vector<int> VisibleRows() const
    {
        std::vector<int> out;
        for (size_t i = 0; i < rows.size(); i++)
            if (Visible(int(i)))
                out.push_back(int(i));
        return out;
    }
    // Sorts rows [first, last] as blocks headed by level `level`.
    template <class Key>
    void Sort(int first, int last, int level, bool deep, const Key& key)
    {
        std::vector<std::vector<Row>> blocks;
        for (int j = first; j <= last; j++) {
            // The test for no blocks opens one even when the first row is not at `level`, so
            // back() below has a block to refer to.
            if (rows[size_t(j)].level == level || blocks.empty())
                blocks.emplace_back();
            blocks.back().push_back(rows[size_t(j)]);
        }
        // Blocks are compared by their head row alone and carry their subitems along; the stable
        // sort keeps heads with equal keys in their old order. The blocks hold copies, so writing
        // back into `rows` cannot disturb them.
        std::stable_sort(blocks.begin(), blocks.end(),
                         [&](const auto& a, const auto& b) { return key(a[0].id) < key(b[0].id); });
        int at = first;
        for (auto& block : blocks) {
            std::copy(block.begin(), block.end(), rows.begin() + at);
            // A block of two rows has a single subitem and nothing to reorder. A block of three at
            // row 4 sorts rows 5 to 6, one level deeper.
            if (deep && block.size() > 2)
                Sort(at + 1, at + int(block.size()) - 1, level + 1, true, key);
            at += int(block.size());
        }
    }
};

class OutlineIndexModel : public ::testing::Test {
protected:
    OutlineIndex index;
    Reference ref;
    // Node of each live row, by id. Entries come and go together with those of `ref.rows`. They
    // must stay valid through sorting, because CheckAll expects the same node back at the row's
    // new place.
    std::unordered_map<int, OutlineIndex::Node*> nodes;
    // The fixed seed repeats the same sequence on each run with the same standard library, so a
    // reported step number can be reached again.
    std::mt19937 random{20240611u};
    int nextId = 0;

    // 7919 leaves 2 when divided by 13, so ids 0 and 13 both get key 0, and there are thirteen
    // keys at most.
    static int Key(int id) { return (id * 7919) % 13; }  // many ties: checks stability

    // Gives 0 to n - 1, so n must be at least 1.
    int Pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); }

    // With `super`, through the first-subitem path (`at` and `level` must
    // then be the ones that path gives).
    void Insert(int at, int level, bool expanded, double height, OutlineIndex::Node* super = nullptr)
    {
        int id = nextId++;
        nodes[id] = super ? index.InsertFirstUnder(super, P(id), expanded, height)
                          : index.Insert(at, P(id), level, expanded, height);
        ref.rows.insert(ref.rows.begin() + at, Row{id, level, expanded, height});
    }

    void RandomStep()
    {
        int n = int(ref.rows.size());
        // Below 8 rows just operations 0 to 2 are drawn, all of them insertions, so the outline
        // grows first and the later branches can call Pick(n) without meeting an empty list.
        int op = Pick(n < 8 ? 3 : 11);
        bool expanded = Pick(3) != 0;
        // Heights are whole numbers from 1 to 3, so their sums are exact in a double and CheckAll
        // may compare them with equality.
        double height = 1 + Pick(3);
        if (op == 0) {  // append at the top level
            Insert(n, 0, expanded, height);
        } else if (op == 1 || op == 2 || op == 3) {  // first subitem of a row
            if (n == 0)
                return Insert(0, 0, expanded, height);
            int s = Pick(n);
            Insert(s + 1, ref.rows[size_t(s)].level + 1, expanded, height,
                   op == 3 ? nullptr : nodes[ref.rows[size_t(s)].id]);
        } else if (op == 4) {  // anywhere, with a level that keeps the outline regular
            int at = Pick(n + 1);
            // The new row may be at most one level deeper than the row before it, and the row
            // after it at most one deeper than the new one. Between levels 1 and 2 that allows 1
            // or 2. The range is never empty while the outline is regular.
            int low = at < n ? std::max(0, ref.rows[size_t(at)].level - 1) : 0;
            int high = at > 0 ? ref.rows[size_t(at) - 1].level + 1 : 0;
            Insert(at, low + Pick(high - low + 1), expanded, height);
        } else if (op == 5) {  // remove a row with its subitems
            int i = Pick(n);
            int count = ref.Descendants(i) + 1;
            std::vector<void*> removed;
            // The index must report removed items in full-list order, the row itself first; the
            // reference still has them to compare with.
            index.Remove(nodes[ref.rows[size_t(i)].id], &removed);
            ASSERT_EQ(int(removed.size()), count);
            for (int k = 0; k < count; k++) {
                EXPECT_EQ(Id(removed[size_t(k)]), ref.rows[size_t(i + k)].id);
                nodes.erase(ref.rows[size_t(i + k)].id);
            }
            ref.rows.erase(ref.rows.begin() + i, ref.rows.begin() + i + count);
        } else if (op == 6 || op == 7) {  // toggle
            int i = Pick(n);
            Row& row = ref.rows[size_t(i)];
            row.expanded = !row.expanded;
            index.SetExpanded(nodes[row.id], row.expanded);
        } else if (op == 8) {  // sort under a row or the whole list
            bool whole = Pick(4) == 0;
            bool oneLevel = Pick(2) == 0;
            int s = whole ? -1 : Pick(n);
            auto less = [](void* a, void* b) { return Key(Id(a)) < Key(Id(b)); };
            index.SortUnder(whole ? nullptr : nodes[ref.rows[size_t(s)].id], oneLevel, less);
            int first = s + 1;
            int last = whole ? n - 1 : s + ref.Descendants(s);
            if (last > first)
                ref.Sort(first, last, whole ? 0 : ref.rows[size_t(s)].level + 1, !oneLevel, Key);
        } else if (op == 9) {  // row height
            int i = Pick(n);
            ref.rows[size_t(i)].height = height;
            index.SetHeight(nodes[ref.rows[size_t(i)].id], height);
        } else {  // several first subitems of a row at once, under a collapsed one too
            int s = Pick(n);
            int level = ref.rows[size_t(s)].level + 1;
            std::vector<OutlineIndex::NewItem> items;
            std::vector<Row> rows;
            // Counts down to 0, so one to six items are made; they must land in this order right
            // after the superitem.
            for (int k = Pick(6); k >= 0; k--) {
                int id = nextId++;
                bool open = Pick(3) != 0;
                double tall = 1 + Pick(3);
                items.push_back({P(id), open, tall});
                rows.push_back(Row{id, level, open, tall});
            }
            std::vector<OutlineIndex::Node*> made;
            index.InsertFirstUnder(nodes[ref.rows[size_t(s)].id], items, made);
            ASSERT_EQ(made.size(), rows.size());
            for (size_t k = 0; k < rows.size(); k++)
                nodes[rows[k].id] = made[k];
            ref.rows.insert(ref.rows.begin() + s + 1, rows.begin(), rows.end());
        }
    }

    // Compares the answers of the index with the reference. An ASSERT here leaves just this
    // function, so a caller that goes on must look at HasFatalFailure().
    void CheckAll()
    {
        const int n = int(ref.rows.size());
        ASSERT_EQ(index.Count(), n);
        std::vector<int> visible = ref.VisibleRows();
        ASSERT_EQ(index.VisibleCount(), int(visible.size()));
        EXPECT_EQ(index.At(-1), nullptr);
        EXPECT_EQ(index.At(n), nullptr);
        EXPECT_EQ(index.VisibleAt(int(visible.size())), nullptr);
        for (int i = 0; i < n; i++) {
            const Row& row = ref.rows[size_t(i)];
            OutlineIndex::Node* node = index.At(i);
            ASSERT_EQ(node, nodes[row.id]) << "full index " << i;
            ASSERT_EQ(index.IndexOf(node), i);
            ASSERT_EQ(OutlineIndex::Level(node), row.level);
            ASSERT_EQ(index.IsVisible(node), ref.Visible(i)) << "row " << i;
            int s = ref.Super(i);
            ASSERT_EQ(index.Superitem(node), s < 0 ? nullptr : nodes[ref.rows[size_t(s)].id]);
            ASSERT_EQ(index.CountDescendants(node), ref.Descendants(i));
        }
        double top = 0;
        for (size_t v = 0; v < visible.size(); v++) {
            const Row& row = ref.rows[size_t(visible[v])];
            OutlineIndex::Node* node = nodes[row.id];
            ASSERT_EQ(index.VisibleAt(int(v)), node) << "visible index " << v;
            ASSERT_EQ(index.VisibleIndexOf(node), int(v));
            ASSERT_EQ(index.VisibleTop(int(v)), top);
            ASSERT_EQ(index.VisibleIndexAt(top), int(v));
            // A row covers its top edge but not its bottom one. With top 4 and height 3, both 4
            // and 6.5 give this row, and 7 belongs to the next.
            ASSERT_EQ(index.VisibleIndexAt(top + row.height - 0.5), int(v));
            top += row.height;
        }
        EXPECT_EQ(index.VisibleHeight(), top);
        EXPECT_EQ(index.VisibleIndexAt(top), -1);
        for (int i = 0; i < n; i++) {
            if (!ref.Visible(i)) {
                ASSERT_EQ(index.VisibleIndexOf(nodes[ref.rows[size_t(i)].id]), -1);
            }
        }
        // Children of a few rows and of the top level.
        for (int k = 0; k < 4 && n > 0; k++) {
            int s = k == 0 ? -1 : Pick(n);
            const OutlineIndex::Node* super = s < 0 ? nullptr : nodes[ref.rows[size_t(s)].id];
            std::vector<int> children = ref.Children(s);
            ASSERT_EQ(index.CountChildren(super), int(children.size()));
            for (size_t c = 0; c < children.size(); c++)
                ASSERT_EQ(index.ChildAt(super, int(c)), nodes[ref.rows[size_t(children[c])].id]);
            EXPECT_EQ(index.ChildAt(super, int(children.size())), nullptr);
            EXPECT_EQ(index.ChildAt(super, -1), nullptr);
        }
    }
};

// A sort of thousands of rows shares its lists between threads: the result
// must be the one sort of each list in turn, ties in their old order.
TEST_F(OutlineIndexModel, ALargeSortOfEveryLevelMatchesTheReference)
{
    // Each head brings itself, 150 children and three rows under every tenth child, 196 in all, so
    // 40 heads make 7840 rows. The 150 children share thirteen keys, which gives plenty of ties.
    for (int head = 0; head < 40; head++) {
        Insert(int(ref.rows.size()), 0, head % 3 != 0, 1);
        for (int child = 0; child < 150; child++) {
            Insert(int(ref.rows.size()), 1, child % 4 == 0, 1 + child % 2);
            if (child % 10 == 0)
                for (int sub = 0; sub < 3; sub++)
                    Insert(int(ref.rows.size()), 2, true, 1);
        }
    }
    ASSERT_GT(ref.rows.size(), 5000u);
    auto less = [](void* a, void* b) { return Key(Id(a)) < Key(Id(b)); };
    index.SortUnder(nullptr, false, less);
    ref.Sort(0, int(ref.rows.size()) - 1, 0, true, Key);
    CheckAll();
}

TEST_F(OutlineIndexModel, RandomOperationsMatchTheReference)
{
    for (int step = 0; step < 2500; step++) {
        RandomStep();
        if (HasFatalFailure())
            return;
        // The list grows to a few hundred rows, then is thinned out again.
        if (ref.rows.size() > 200) {
            index.Remove(nodes[ref.rows[0].id]);
            int count = ref.Descendants(0) + 1;
            for (int k = 0; k < count; k++)
                nodes.erase(ref.rows[size_t(k)].id);
            ref.rows.erase(ref.rows.begin(), ref.rows.begin() + count);
        }
        CheckAll();
        if (HasFatalFailure()) {
            ADD_FAILURE() << "after step " << step;
            return;
        }
    }
}

TEST(OutlineIndex, EmptyAndClear)
{
    OutlineIndex index;
    EXPECT_EQ(index.Count(), 0);
    EXPECT_EQ(index.VisibleCount(), 0);
    EXPECT_EQ(index.At(0), nullptr);
    EXPECT_EQ(index.VisibleAt(0), nullptr);
    EXPECT_EQ(index.VisibleIndexAt(0), -1);
    EXPECT_EQ(index.CountChildren(nullptr), 0);
    index.SortUnder(nullptr, false, [](void*, void*) { return false; });
    index.Insert(0, P(1), 0, false, 10);
    index.Insert(1, P(2), 1, true, 10);
    std::vector<void*> removed;
    index.Clear(&removed);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(Id(removed[0]), 1);
    EXPECT_EQ(index.Count(), 0);
}

// A deep chain must not exhaust the stack of the sort or of the insertion
// that takes over a long run of subitems.
TEST(OutlineIndex, DeepChainsAndLongRuns)
{
    OutlineIndex index;
    const int depth = 20000;
    // Row i goes one level below row i - 1, starting at level 1, so each list of subitems holds
    // one row and the sort has nothing to move, only depth to cope with.
    for (int i = 0; i < depth; i++)
        index.Insert(i, P(i), i + 1, true, 1);
    index.SortUnder(nullptr, false, [](void* a, void* b) { return Id(a) > Id(b); });
    EXPECT_EQ(index.CountDescendants(index.At(0)), depth - 1);
    // A collapsed top-level row put in front takes every row as subitems.
    index.Insert(0, P(-5), 0, false, 1);
    EXPECT_EQ(index.VisibleCount(), 1);
    index.SetExpanded(index.At(0), true);
    EXPECT_EQ(index.VisibleCount(), depth + 1);
}

}  // namespace
