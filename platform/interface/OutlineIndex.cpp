/*
 * Keeps an outline as a flat list in pre-order, each item with a level, and answers position,
 * visibility, height and nesting queries by walking a treap instead of the list. An item's index
 * isn't stored but follows from subtree sizes, and its subitems are the run of deeper items right
 * after it. Collapsing adds 1 to the hidden depth of that run, and an item shows while its depth
 * is 0. Structural edits cut the tree with Split and rejoin the pieces with Merge; changes in
 * place repair the sums upward.
 */
#include "platform/interface/OutlineIndex.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "platform/support/WorkerPool.h"

namespace platform {

// The in-order position in the tree is the item's index in the outline. `priority` only decides
// which node sits higher: a parent's is never lower than its child's.
struct OutlineIndex::Node {
    Node* left = nullptr;
    Node* right = nullptr;
    // Must be null at the root, since the upward walks stop there. Pull sets it for the children
    // of a node.
    Node* parent = nullptr;
    uint32 priority = 0;
    void* payload = nullptr;
    int32 level = 0;
    bool expanded = true;
    double height = 0;
    // Hidden depth, stored relative to the treap ancestors: the true value
    // adds the pending `lazy` of every strict ancestor.
    int32 hidden = 0;
    int32 lazy = 0;  // still to be added to both children's subtrees
    // Aggregates over the subtree, in this node's own frame.
    int32 size = 1;
    // Shows at once whether a subtree can hold a superitem or the end of a run of subitems, so
    // searches skip the rest.
    int32 minLevel = 0;
    int32 minLevelCount = 1;
    // Depths don't go below 0, so the visible nodes are those at the minimum when that minimum is
    // 0. Keeping the minimum with its count and height, rather than a visible count, lets a whole
    // subtree be shifted without visiting it.
    int32 minHidden = 0;
    int32 minHiddenCount = 1;
    double minHiddenHeight = 0;
};

namespace {

using Node = OutlineIndex::Node;

int32 SizeOf(const Node* n) { return n ? n->size : 0; }

// Recomputes a node's aggregates from its children, whose own must already be right, and points
// their parent links here. The node's own parent link is left alone.
void Pull(Node* n)
{
    n->size = 1;
    n->minLevel = n->level;
    n->minLevelCount = 1;
    n->minHidden = n->hidden;
    n->minHiddenCount = 1;
    n->minHiddenHeight = n->height;
    for (Node* c : {n->left, n->right}) {
        if (!c)
            continue;
        c->parent = n;
        n->size += c->size;
        if (c->minLevel < n->minLevel) {
            n->minLevel = c->minLevel;
            n->minLevelCount = c->minLevelCount;
        } else if (c->minLevel == n->minLevel) {
            n->minLevelCount += c->minLevelCount;
        }
        // The child's minimum lacks this node's pending addition, while `hidden` of the node
        // already stands in its own frame. With a child minimum of 0, `lazy` 1 and own `hidden` 1,
        // both are at 1 and their counts add up.
        int32 h = c->minHidden + n->lazy;
        if (h < n->minHidden) {
            n->minHidden = h;
            n->minHiddenCount = c->minHiddenCount;
            n->minHiddenHeight = c->minHiddenHeight;
        } else if (h == n->minHidden) {
            n->minHiddenCount += c->minHiddenCount;
            n->minHiddenHeight += c->minHiddenHeight;
        }
    }
}

// Shifts a whole subtree in constant time: the root's values change now, the children's wait in
// `lazy`. Count and height at the minimum stay, because the nodes all move by the same amount.
void ApplyAdd(Node* n, int32 delta)
{
    if (!n)
        return;
    n->hidden += delta;
    n->minHidden += delta;
    n->lazy += delta;
}

// Needed before a node's children are exchanged: the pending amount is meant for the present
// children and would otherwise reach the wrong nodes.
void Push(Node* n)
{
    if (n->lazy) {
        ApplyAdd(n->left, n->lazy);
        ApplyAdd(n->right, n->lazy);
        n->lazy = 0;
    }
}

// Visible nodes of a subtree whose strict ancestors hold `offset` pending.
int32 VisibleIn(const Node* n, int32 offset)
{
    // A minimum above 0 means that even the least hidden node is hidden, so nothing in the subtree
    // shows.
    return n && n->minHidden + offset == 0 ? n->minHiddenCount : 0;
}

double VisibleHeightIn(const Node* n, int32 offset)
{
    return n && n->minHidden + offset == 0 ? n->minHiddenHeight : 0;
}

// The first `k` nodes go to `a`, the rest to `b`.
void Split(Node* n, int32 k, Node*& a, Node*& b)
{
    if (!n) {
        a = b = nullptr;
        return;
    }
    Push(n);
    // With k = 2 and three nodes on the left, this node belongs to `b` and the left subtree is cut
    // further. With one node on the left, this node is the second and goes to `a`, leaving 2 - 1 -
    // 1 = 0 to take from the right.
    if (SizeOf(n->left) >= k) {
        Node* leftRest;
        Split(n->left, k, a, leftRest);
        n->left = leftRest;
        // Also restores the parent link of the piece just attached, which the inner call cleared.
        Pull(n);
        b = n;
    } else {
        Node* rightFirst;
        Split(n->right, k - SizeOf(n->left) - 1, rightFirst, b);
        n->right = rightFirst;
        Pull(n);
        a = n;
    }
    if (a)
        a->parent = nullptr;
    if (b)
        b->parent = nullptr;
}

// Joins two trees where the nodes of `a` come before those of `b`. The higher priority becomes the
// root, and the other tree is merged into its facing side, which keeps the order. Both inputs are
// used up; only the result is a valid root.
Node* Merge(Node* a, Node* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    if (a->priority > b->priority) {
        Push(a);
        a->right = Merge(a->right, b);
        Pull(a);
        a->parent = nullptr;
        return a;
    }
    Push(b);
    b->left = Merge(a, b->left);
    Pull(b);
    b->parent = nullptr;
    return b;
}

// In-order nodes of a detached subtree; pushes every pending addition down,
// so each node's `hidden` becomes its true value.
void Flatten(Node* root, std::vector<Node*>& out)
{
    std::vector<Node*> stack;
    Node* cur = root;
    while (cur || !stack.empty()) {
        while (cur) {
            Push(cur);
            stack.push_back(cur);
            cur = cur->left;
        }
        cur = stack.back();
        stack.pop_back();
        // The right link is still read after this, so callers may delete or relink nodes only once
        // the whole walk is done.
        out.push_back(cur);
        cur = cur->right;
    }
}

// Children first, since Pull reads their finished aggregates.
void PullAll(Node* n)
{
    if (!n)
        return;
    PullAll(n->left);
    PullAll(n->right);
    Pull(n);
}

// A treap over nodes in the given order, whose `hidden` hold true values.
Node* Build(const std::vector<Node*>& order)
{
    // Holds the right spine of the tree so far, priorities not rising from bottom to top. A new
    // node takes the popped lower ones as its left subtree and becomes the right child of what
    // remains. Priorities 9, 3, 5: 3 goes right of 9, then 5 pops 3, takes it as left child and
    // replaces it under 9. The time is linear in the number of nodes.
    std::vector<Node*> stack;
    for (Node* n : order) {
        n->left = n->right = n->parent = nullptr;
        n->lazy = 0;
        Node* last = nullptr;
        while (!stack.empty() && stack.back()->priority < n->priority) {
            last = stack.back();
            stack.pop_back();
        }
        n->left = last;
        if (!stack.empty())
            stack.back()->right = n;
        stack.push_back(n);
    }
    if (stack.empty())
        return nullptr;
    // The bottom of the stack was never popped, so it has the highest priority.
    Node* root = stack.front();
    PullAll(root);
    root->parent = nullptr;
    return root;
}

// Rightmost node of a subtree with a level below `level`; the subtree must
// hold one.
Node* RightmostBelow(Node* n, int32 level)
{
    // Tries right subtree, node, then left subtree, so the first hit is the last in order. The
    // step to the left has no null check and relies on a match being there.
    for (;;) {
        if (n->right && n->right->minLevel < level)
            n = n->right;
        else if (n->level < level)
            return n;
        else
            n = n->left;
    }
}

// The mirror of RightmostBelow: the first node in order with a level of at most `level`. Callers
// check `minLevel` before, as the subtree must hold one.
Node* LeftmostAtMost(Node* n, int32 level)
{
    for (;;) {
        if (n->left && n->left->minLevel <= level)
            n = n->left;
        else if (n->level <= level)
            return n;
        else
            n = n->right;
    }
}

// Nodes of level `level` in [a, b]; every node in [a, b] has at least that
// level. `base` is the full index of the subtree's first node.
int32 CountLevel(const Node* n, int32 base, int32 a, int32 b, int32 level)
{
    if (!n)
        return 0;
    int32 last = base + n->size - 1;
    if (last < a || base > b)
        return 0;
    // Wholly inside the range, where no level is lower than `level`: the nodes wanted are those at
    // the minimum, or there are none.
    if (a <= base && last <= b)
        return n->minLevel == level ? n->minLevelCount : 0;
    int32 self = base + SizeOf(n->left);
    int32 count = CountLevel(n->left, base, a, b, level);
    if (self >= a && self <= b && n->level == level)
        count++;
    return count + CountLevel(n->right, self + 1, a, b, level);
}

// The k-th node, from 0, of level `level` in a subtree without lower levels. Null if it has k or
// fewer of them.
Node* SelectLevelInside(Node* n, int32 level, int32 k)
{
    while (n) {
        int32 inLeft = n->left && n->left->minLevel == level ? n->left->minLevelCount : 0;
        if (k < inLeft) {
            n = n->left;
            continue;
        }
        k -= inLeft;
        if (n->level == level) {
            if (k == 0)
                return n;
            k--;
        }
        n = n->right;
    }
    return nullptr;
}

// As CountLevel, but stops at the k-th match in [a, b]. `k` is a reference because matches passed
// in one subtree must be taken off before the search goes on in the next.
Node* SelectLevel(Node* n, int32 base, int32 a, int32 b, int32 level, int32& k)
{
    if (!n)
        return nullptr;
    int32 last = base + n->size - 1;
    if (last < a || base > b)
        return nullptr;
    if (a <= base && last <= b) {
        int32 here = n->minLevel == level ? n->minLevelCount : 0;
        if (k >= here) {
            k -= here;
            return nullptr;
        }
        return SelectLevelInside(n, level, k);
    }
    int32 self = base + SizeOf(n->left);
    if (Node* found = SelectLevel(n->left, base, a, b, level, k))
        return found;
    if (self >= a && self <= b && n->level == level) {
        if (k == 0)
            return n;
        k--;
    }
    return SelectLevel(n->right, self + 1, a, b, level, k);
}

// Adds `delta` to the nodes at indexes a to b, going down only where the range cuts through a
// subtree. Pending additions needn't be pushed first: they are sums, so their order doesn't
// matter, and Pull counts this node's `lazy` again.
void AddHiddenIn(Node* n, int32 base, int32 a, int32 b, int32 delta)
{
    if (!n)
        return;
    int32 last = base + n->size - 1;
    if (last < a || base > b)
        return;
    if (a <= base && last <= b) {
        ApplyAdd(n, delta);
        return;
    }
    int32 self = base + SizeOf(n->left);
    if (self >= a && self <= b)
        n->hidden += delta;
    AddHiddenIn(n->left, base, a, b, delta);
    AddHiddenIn(n->right, self + 1, a, b, delta);
    Pull(n);
}

// After a change to one node's own values, its ancestors' aggregates are stale up to the root, and
// are redone from below.
void PullUp(Node* n)
{
    for (; n; n = n->parent)
        Pull(n);
}

}  // namespace

// The seed must not be 0: shifts and xors keep 0 at 0, so the priorities would all be equal and
// the tree could grow lopsided.
OutlineIndex::OutlineIndex() : fSeed(0x9E3779B97F4A7C15ull) {}

OutlineIndex::~OutlineIndex()
{
    Clear();
}

uint32 OutlineIndex::NextPriority()
{
    // xorshift64*: a fixed sequence, so layouts (and bugs) are reproducible.
    fSeed ^= fSeed >> 12;
    fSeed ^= fSeed << 25;
    fSeed ^= fSeed >> 27;
    return uint32((fSeed * 0x2545F4914F6CDD1Dull) >> 32);
}

int32 OutlineIndex::Count() const
{
    return SizeOf(fRoot);
}

int32 OutlineIndex::VisibleCount() const
{
    return VisibleIn(fRoot, 0);
}

double OutlineIndex::VisibleHeight() const
{
    return VisibleHeightIn(fRoot, 0);
}

void* OutlineIndex::Payload(const Node* node) { return node->payload; }
int32 OutlineIndex::Level(const Node* node) { return node->level; }
bool OutlineIndex::IsExpanded(const Node* node) { return node->expanded; }
double OutlineIndex::Height(const Node* node) { return node->height; }

// The stored value lacks what is still pending above, so the climb to the root adds it.
int32 OutlineIndex::HiddenDepth(const Node* node) const
{
    int32 depth = node->hidden;
    for (const Node* p = node->parent; p; p = p->parent)
        depth += p->lazy;
    return depth;
}

OutlineIndex::Node* OutlineIndex::NewNode(void* payload, int32 level, bool expanded, double height,
                                          int32 hidden)
{
    Node* node = new Node;
    node->priority = NextPriority();
    node->payload = payload;
    node->level = std::max(level, int32(0));
    node->expanded = expanded;
    node->height = height;
    node->hidden = hidden;
    Pull(node);
    return node;
}

// Splitting and merging push every pending addition off the path to the new
// node, so its stored hidden depth is its true one.
void OutlineIndex::Link(Node* node, int32 index)
{
    Node *a, *b;
    Split(fRoot, index, a, b);
    fRoot = Merge(Merge(a, node), b);
}

OutlineIndex::Node* OutlineIndex::InsertFirstUnder(Node* super, void* payload, bool expanded,
                                                   double height)
{
    // A subitem is hidden as deep as its superitem, plus one if that is collapsed: under a
    // collapsed item of depth 2 it gets 3.
    int32 depth = HiddenDepth(super) + (super->expanded ? 0 : 1);
    Node* node = NewNode(payload, super->level + 1, expanded, height, depth);
    // What followed the superitem is at its new subitem's level or above:
    // nothing becomes a subitem of the new node.
    Link(node, IndexOf(super) + 1);
    return node;
}

void OutlineIndex::InsertFirstUnder(Node* super, const std::vector<NewItem>& items, std::vector<Node*>& nodes)
{
    nodes.clear();
    if (items.empty())
        return;
    int32 depth = HiddenDepth(super) + (super->expanded ? 0 : 1);
    for (const NewItem& item : items)
        nodes.push_back(NewNode(item.payload, super->level + 1, item.expanded, item.height, depth));
    // As InsertFirstUnder of one: nothing after the superitem becomes a
    // subitem of the new nodes, which are all at the same level.
    Node *a, *b;
    // One cut and one join for the whole batch, instead of one per item.
    Split(fRoot, IndexOf(super) + 1, a, b);
    fRoot = Merge(Merge(a, Build(nodes)), b);
}

OutlineIndex::Node* OutlineIndex::Insert(int32 index, void* payload, int32 level, bool expanded,
                                         double height)
{
    index = std::clamp(index, int32(0), Count());
    Node* node = NewNode(payload, level, expanded, height, 0);
    // Linked with depth 0 for now, because Superitem finds its answer from the node's place in the
    // tree.
    Link(node, index);

    // Its hidden depth follows from its superitem.
    int32 depth = 0;
    if (Node* super = Superitem(node))
        depth = HiddenDepth(super) + (super->expanded ? 0 : 1);
    // Corrects by the difference, so that anything pending above the node is accounted for.
    node->hidden += depth - HiddenDepth(node);
    PullUp(node);

    // Items after it of a higher level are now its subitems, with other
    // superitems than before: recount their hidden depths.
    int32 under = CountDescendants(node);
    if (under > 0) {
        Node *before, *range, *after;
        // Cuts out just the new subitems. Items beyond them are at the new node's level or above,
        // so it can't be their superitem.
        Split(fRoot, index + 1, before, range);
        Split(range, under, range, after);
        std::vector<Node*> nodes;
        Flatten(range, nodes);
        struct Link {
            int32 level;
            int32 depth;
            bool expanded;
        };
        // The superitems of the current position, outermost first, starting with the new node. If
        // that has level 1, depth 0 and is collapsed, a following item of level 2 gets depth 1,
        // and an item of level 3 below it, if it is expanded, also 1.
        std::vector<Link> chain{{node->level, depth, node->expanded}};
        for (Node* n : nodes) {
            while (chain.size() > 1 && chain.back().level >= n->level)
                chain.pop_back();
            n->hidden = chain.back().depth + (chain.back().expanded ? 0 : 1);
            chain.push_back({n->level, n->hidden, n->expanded});
        }
        fRoot = Merge(Merge(before, Build(nodes)), after);
    }
    return node;
}

// Removes the node with its whole run of subitems and appends their payloads to `removed` in
// outline order. The items that stay had no superitem in that run, so their hidden depths remain
// right.
void OutlineIndex::Remove(Node* node, std::vector<void*>* removed)
{
    int32 index = IndexOf(node);
    int32 count = CountDescendants(node) + 1;
    Node *before, *range, *after;
    Split(fRoot, index, before, range);
    Split(range, count, range, after);
    std::vector<Node*> nodes;
    Flatten(range, nodes);
    for (Node* n : nodes) {
        if (removed)
            removed->push_back(n->payload);
        delete n;
    }
    fRoot = Merge(before, after);
}

// Frees the nodes only; the payloads are handed back through `removed`, if given, and not deleted
// here.
void OutlineIndex::Clear(std::vector<void*>* removed)
{
    std::vector<Node*> nodes;
    Flatten(fRoot, nodes);
    for (Node* n : nodes) {
        if (removed)
            removed->push_back(n->payload);
        delete n;
    }
    fRoot = nullptr;
}

OutlineIndex::Node* OutlineIndex::At(int32 index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    Node* n = fRoot;
    for (;;) {
        int32 left = SizeOf(n->left);
        if (index < left) {
            n = n->left;
        } else if (index == left) {
            return n;
        } else {
            index -= left + 1;
            n = n->right;
        }
    }
}

// The next item in outline order, hidden or not; null after the last. Without a right subtree it
// is the first ancestor reached from its left side.
OutlineIndex::Node* OutlineIndex::Next(const Node* node)
{
    if (!node)
        return nullptr;
    if (node->right) {
        Node* n = node->right;
        while (n->left)
            n = n->left;
        return n;
    }
    while (node->parent && node->parent->right == node)
        node = node->parent;
    return node->parent;
}

// As At, but counting visible nodes only. `offset` carries the pending additions of the strict
// ancestors. With depths 0, 1, 0, visible index 1 is the third node.
OutlineIndex::Node* OutlineIndex::VisibleAt(int32 i) const
{
    if (i < 0)
        return nullptr;
    Node* n = fRoot;
    int32 offset = 0;
    while (n) {
        int32 childOffset = offset + n->lazy;
        int32 inLeft = VisibleIn(n->left, childOffset);
        if (i < inLeft) {
            n = n->left;
            offset = childOffset;
            continue;
        }
        i -= inLeft;
        if (n->hidden + offset == 0) {
            if (i == 0)
                return n;
            i--;
        }
        n = n->right;
        offset = childOffset;
    }
    return nullptr;
}

int32 OutlineIndex::IndexOf(const Node* node) const
{
    if (!node)
        return -1;
    int32 index = SizeOf(node->left);
    // An ancestor reached from its right side lies before the node, together with its left
    // subtree.
    for (const Node *c = node, *p = node->parent; p; c = p, p = p->parent)
        if (p->right == c)
            index += SizeOf(p->left) + 1;
    return index;
}

bool OutlineIndex::IsVisible(const Node* node) const
{
    return node && HiddenDepth(node) == 0;
}

int32 OutlineIndex::VisibleIndexOf(const Node* node) const
{
    if (!node)
        return -1;
    int32 above = 0;  // pending additions of the strict ancestors
    for (const Node* p = node->parent; p; p = p->parent)
        above += p->lazy;
    if (node->hidden + above != 0)
        return -1;
    // The left subtree also has the node's own pending addition above it, unlike the node itself.
    int32 index = VisibleIn(node->left, above + node->lazy);
    for (const Node *c = node, *p = node->parent; p; c = p, p = p->parent) {
        above -= p->lazy;  // now: pending above p
        if (p->right == c)
            index += VisibleIn(p->left, above + p->lazy) + (p->hidden + above == 0 ? 1 : 0);
    }
    return index;
}

// The early return matters: a repeated call would shift the subitems twice. The depth counts
// collapsed superitems, so expanding an outer item takes the content of a collapsed inner one from
// 2 to 1, and it stays hidden.
void OutlineIndex::SetExpanded(Node* node, bool expanded)
{
    if (node->expanded == expanded)
        return;
    node->expanded = expanded;
    int32 first, last;
    SubitemRange(node, &first, &last);
    AddHidden(first, last, expanded ? -1 : 1);
}

void OutlineIndex::SetHeight(Node* node, double height)
{
    node->height = height;
    PullUp(node);
}

// The nearest item before this one with a lower level, or null at level 0. For levels 0, 1, 2, 1
// the last item's is the first.
OutlineIndex::Node* OutlineIndex::Superitem(const Node* node) const
{
    int32 level = node->level;
    if (level <= 0)
        return nullptr;
    if (node->left && node->left->minLevel < level)
        return RightmostBelow(node->left, level);
    for (const Node *c = node, *p = node->parent; p; c = p, p = p->parent) {
        if (p->right != c)
            continue;
        // The ancestor itself comes before its left subtree is tried, because it is nearer to the
        // node.
        if (p->level < level)
            return const_cast<Node*>(p);
        if (p->left && p->left->minLevel < level)
            return RightmostBelow(p->left, level);
    }
    return nullptr;
}

// The subitems end before the next item of the same or a lower level, or at the end of the
// outline. For levels 0, 1, 2, 1 the item at index 1 ends at index 3 and has 3 - 1 - 1 = 1.
int32 OutlineIndex::CountDescendants(const Node* node) const
{
    int32 level = node->level;
    const Node* next = nullptr;
    if (node->right && node->right->minLevel <= level) {
        next = LeftmostAtMost(node->right, level);
    } else {
        for (const Node *c = node, *p = node->parent; p; c = p, p = p->parent) {
            if (p->left != c)
                continue;
            if (p->level <= level) {
                next = p;
                break;
            }
            if (p->right && p->right->minLevel <= level) {
                next = LeftmostAtMost(p->right, level);
                break;
            }
        }
    }
    int32 end = next ? IndexOf(next) : Count();
    return end - IndexOf(node) - 1;
}

// The full indexes of the subitems at any depth, both ends included; null stands for the whole
// outline. Without subitems `last` is `first` - 1, which callers must test for.
void OutlineIndex::SubitemRange(const Node* super, int32* first, int32* last) const
{
    if (!super) {
        *first = 0;
        *last = Count() - 1;
        return;
    }
    *first = IndexOf(super) + 1;
    *last = *first + CountDescendants(super) - 1;
}

// Counts the items exactly one level below `super`, or those of level 0 for null.
int32 OutlineIndex::CountChildren(const Node* super) const
{
    int32 first, last;
    SubitemRange(super, &first, &last);
    if (last < first)
        return 0;
    return CountLevel(fRoot, 0, first, last, super ? super->level + 1 : 0);
}

OutlineIndex::Node* OutlineIndex::ChildAt(const Node* super, int32 i) const
{
    if (i < 0)
        return nullptr;
    int32 first, last;
    SubitemRange(super, &first, &last);
    if (last < first)
        return nullptr;
    return SelectLevel(fRoot, 0, first, last, super ? super->level + 1 : 0, i);
}

void OutlineIndex::AddHidden(int32 first, int32 last, int32 delta)
{
    if (last < first)
        return;
    AddHiddenIn(fRoot, 0, first, last, delta);
    if (fRoot)
        fRoot->parent = nullptr;
}

namespace {

// Below this many items a sort stays on the calling thread.
constexpr size_t kSortAlone = 4096;

}  // namespace

// Reorders subitems, each moving with its own subitems. `less` must not use this index, since the
// tree is in pieces until the last line, and it may be called from several threads at once.
void OutlineIndex::SortUnder(Node* super, bool oneLevelOnly, const Less& less)
{
    int32 first, last;
    SubitemRange(super, &first, &last);
    if (last - first < 1)
        return;
    Node *before, *range, *after;
    Split(fRoot, first, before, range);
    Split(range, last - first + 1, range, after);
    std::vector<Node*> nodes;
    Flatten(range, nodes);

    // The forest of the range: children[0] lists the direct subitems of
    // `super`, children[i + 1] those of nodes[i]. Each node keeps its
    // subtree, so hidden depths stay as they are.
    const size_t n = nodes.size();
    // Levels 1, 2, 2, 1 give children[0] = {0, 3} and children[1] = {1, 2}.
    std::vector<std::vector<int32>> children(n + 1);
    std::vector<int32> chain;  // indexes into nodes
    for (size_t i = 0; i < n; i++) {
        // What remains on top after this is the nearest earlier item with a lower level, the
        // superitem.
        while (!chain.empty() && nodes[size_t(chain.back())]->level >= nodes[i]->level)
            chain.pop_back();
        children[chain.empty() ? 0 : size_t(chain.back()) + 1].push_back(int32(i));
        chain.push_back(int32(i));
    }
    auto byPayload = [&](int32 x, int32 y) {
        return less(nodes[size_t(x)]->payload, nodes[size_t(y)]->payload);
    };
    if (oneLevelOnly) {
        std::stable_sort(children[0].begin(), children[0].end(), byPayload);
    } else {
        std::vector<std::vector<int32>*> lists;
        for (auto& list : children)
            if (list.size() > 1)
                lists.push_back(&list);
        // The lists are apart: a large outline (100,000 persons under their
        // groups: 45 ms on one thread) has them sorted by several, the
        // largest first.
        size_t threads = 1;
        if (n >= kSortAlone)
            threads = std::min<size_t>({lists.size(), 8, std::max(1u, std::thread::hardware_concurrency())});
        std::sort(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
        // Hands out the lists: fetch_add gives an index to one worker only, so no list is sorted
        // twice. Workers stop once it passes the end.
        std::atomic<size_t> next{0};
        RunParallel(std::max<size_t>(threads, 1), [&](size_t) {
            for (size_t i; (i = next.fetch_add(1)) < lists.size();)
                std::stable_sort(lists[i]->begin(), lists[i]->end(), byPayload);
        });
    }
    // Pre-order walk of the sorted forest, without recursion (outlines can
    // be deep).
    std::vector<Node*> order;
    order.reserve(n);
    // Pairs of an owner and its next child to visit; -1 stands for `super`, so that owner + 1
    // indexes `children`.
    std::vector<std::pair<int32, size_t>> stack{{-1, 0}};
    while (!stack.empty()) {
        auto& [owner, next] = stack.back();
        const auto& list = children[size_t(owner + 1)];
        if (next == list.size()) {
            stack.pop_back();
            continue;
        }
        // `next` refers into the stack, so it must advance before push_back, which may move the
        // elements.
        int32 child = list[next++];
        order.push_back(nodes[size_t(child)]);
        stack.push_back({child, 0});
    }
    fRoot = Merge(Merge(before, Build(order)), after);
}

// The summed height of the visible items before `visibleIndex`. For heights 20, 30, 20, index 2
// gives 50. An index past the end gives the full height, one of 0 or less gives 0.
double OutlineIndex::VisibleTop(int32 visibleIndex) const
{
    double top = 0;
    int32 i = visibleIndex;
    const Node* n = fRoot;
    int32 offset = 0;
    while (n && i > 0) {
        int32 childOffset = offset + n->lazy;
        int32 inLeft = VisibleIn(n->left, childOffset);
        if (i <= inLeft) {
            n = n->left;
            offset = childOffset;
            continue;
        }
        // The left side lies wholly above the wanted item, so its height is added in one step.
        i -= inLeft;
        top += VisibleHeightIn(n->left, childOffset);
        if (n->hidden + offset == 0) {
            i--;
            top += n->height;
        }
        n = n->right;
        offset = childOffset;
    }
    return top;
}

// The visible index of the item that covers `y`, or -1 outside the outline. A bottom edge belongs
// to the next item: for heights 20 and 30, y = 20 gives 1 and y = 50 gives -1.
int32 OutlineIndex::VisibleIndexAt(double y) const
{
    if (y < 0)
        return -1;
    int32 index = 0;
    const Node* n = fRoot;
    int32 offset = 0;
    while (n) {
        int32 childOffset = offset + n->lazy;
        double leftHeight = VisibleHeightIn(n->left, childOffset);
        if (y < leftHeight) {
            n = n->left;
            offset = childOffset;
            continue;
        }
        y -= leftHeight;
        index += VisibleIn(n->left, childOffset);
        // A hidden node takes no space, so neither `y` nor the index moves past it.
        if (n->hidden + offset == 0) {
            if (y < n->height)
                return index;
            y -= n->height;
            index++;
        }
        n = n->right;
        offset = childOffset;
    }
    return -1;
}

}  // namespace platform
