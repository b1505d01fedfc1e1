// An ordered list of untyped pointers.
#pragma once

#include <vector>

#include "platform/support/SupportDefs.h"

// The list doesn't own what its pointers refer to: removing, clearing or destroying drops the
// pointers and deletes nothing, and a copy shares the same objects. Null and duplicate pointers
// can be stored, so a null from a getter may also be a stored item.
class BList {
public:
    BList() = default;
    // A negative size is taken as 0; cast to size_t it would become a huge request.
    explicit BList(int32 initialAllocation) { fItems.reserve(size_t(initialAllocation > 0 ? initialAllocation : 0)); }
    BList(const BList&) = default;
    BList& operator=(const BList&) = default;
    virtual ~BList() = default;

    bool AddItem(void* item) { fItems.push_back(item); return true; }
    bool AddItem(void* item, int32 index);
    bool AddList(const BList* list);
    bool RemoveItem(void* item);
    void* RemoveItem(int32 index);
    bool RemoveItems(int32 index, int32 count);
    bool ReplaceItem(int32 index, void* item);
    void MakeEmpty() { fItems.clear(); }

    void* ItemAt(int32 index) const;
    void* FirstItem() const { return fItems.empty() ? nullptr : fItems.front(); }
    void* LastItem() const { return fItems.empty() ? nullptr : fItems.back(); }
    // Points at the first slot of the vector's own storage, so adding items can invalidate it.
    void* Items() const { return const_cast<void**>(fItems.data()); }
    bool HasItem(const void* item) const { return IndexOf(item) >= 0; }
    int32 IndexOf(const void* item) const;
    int32 CountItems() const { return int32(fItems.size()); }
    bool IsEmpty() const { return fItems.empty(); }

    void SortItems(int (*compare)(const void*, const void*));

private:
    std::vector<void*> fItems;
};
