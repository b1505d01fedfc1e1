// The order-statistic structure behind the list views: every item of a list
// in full-list (outline) order, with what the outline needs answered in
// logarithmic time at a hundred thousand rows.
//
// An implicit treap: a node's position is the number of nodes before it in
// order. Each node keeps its outline level and whether it is expanded; the
// outline is defined by the levels (an item's superitem is the nearest
// preceding item of a lower level, its subitems the run after it of higher
// levels). A node is visible when none of its superitems is collapsed; that
// is tracked as a "hidden depth" (the number of collapsed superitems) with
// lazy range additions, and each subtree knows its minimum hidden depth, how
// many nodes reach it and their total row height, so the visible rows can be
// counted, indexed and measured like the full list.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace platform {

class OutlineIndex {
public:
    struct Node;
    // True when payload a goes strictly before payload b.
    using Less = std::function<bool(void* a, void* b)>;

    OutlineIndex();
    ~OutlineIndex();  // frees the nodes, never the payloads
    OutlineIndex(const OutlineIndex&) = delete;
    OutlineIndex& operator=(const OutlineIndex&) = delete;

    int32 Count() const;
    int32 VisibleCount() const;
    double VisibleHeight() const;

    // Inserts a payload at full-list position `index` (clamped to 0..Count()).
    // Nodes after it with a higher level become its subitems.
    Node* Insert(int32 index, void* payload, int32 level, bool expanded, double height);
    // Inserts as the first subitem of `super`, one level below it: the
    // common case, without the searches the general insertion needs.
    Node* InsertFirstUnder(Node* super, void* payload, bool expanded, double height);
    // Many at once, in the given order, as the first subitems of `super`:
    // one split and one merge for them all. Their nodes go to `nodes`.
    struct NewItem {
        void* payload;
        bool expanded;
        double height;
    };
    void InsertFirstUnder(Node* super, const std::vector<NewItem>& items, std::vector<Node*>& nodes);
    // Removes the node and all its subitems; their payloads are appended to
    // `removed` (when given) in full-list order.
    void Remove(Node* node, std::vector<void*>* removed = nullptr);
    void Clear(std::vector<void*>* removed = nullptr);

    Node* At(int32 index) const;
    // The node after `node` in full-list order (null after the last): a
    // walk over the list costs a step a node, not a search from the root.
    static Node* Next(const Node* node);
    Node* VisibleAt(int32 visibleIndex) const;
    int32 IndexOf(const Node* node) const;
    // -1 when the node is hidden under a collapsed superitem.
    int32 VisibleIndexOf(const Node* node) const;
    bool IsVisible(const Node* node) const;

    static void* Payload(const Node* node);
    static int32 Level(const Node* node);
    static bool IsExpanded(const Node* node);
    static double Height(const Node* node);
    void SetExpanded(Node* node, bool expanded);
    void SetHeight(Node* node, double height);

    // The outline. A null superitem stands for the top level (level 0 items).
    Node* Superitem(const Node* node) const;
    int32 CountDescendants(const Node* node) const;
    int32 CountChildren(const Node* super) const;
    Node* ChildAt(const Node* super, int32 i) const;
    // Sorts the subitems of `super` (each keeps its own subitems after it);
    // with `oneLevelOnly` false, the subitems of every level below as well.
    // Stable: equal items keep their order. In a large outline `less` is
    // called from several threads at once.
    void SortUnder(Node* super, bool oneLevelOnly, const Less& less);

    // Row geometry over the visible rows: the top of a visible row (the sum
    // of the heights before it) and the visible row that holds offset y
    // (-1 when y is negative or past the last row).
    double VisibleTop(int32 visibleIndex) const;
    int32 VisibleIndexAt(double y) const;

private:
    Node* fRoot = nullptr;
    uint64_t fSeed;

    uint32 NextPriority();
    Node* NewNode(void* payload, int32 level, bool expanded, double height, int32 hidden);
    void Link(Node* node, int32 index);
    // Full-list range [first, last] of the subitems of `super` (null: all);
    // empty when last < first.
    void SubitemRange(const Node* super, int32* first, int32* last) const;
    void AddHidden(int32 first, int32 last, int32 delta);
    int32 HiddenDepth(const Node* node) const;
    void Rebuild(int32 first, const std::vector<Node*>& order);
};

}  // namespace platform
