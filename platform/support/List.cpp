/*
 * Implements an ordered list of raw pointers on top of one vector, with positions counted from
 * zero. Calls that take an index check it first and report a bad one through false or null,
 * leaving the list unchanged. Lookup and removal by pointer compare addresses, not what they point
 * to.
 */
#include "platform/support/List.h"

#include <algorithm>

bool BList::AddItem(void* item, int32 index)
{
    // An index equal to the size is allowed and appends: with 3 items, 3 is accepted and 4 is
    // refused.
    if (index < 0 || size_t(index) > fItems.size())
        return false;
    fItems.insert(fItems.begin() + index, item);
    return true;
}

bool BList::AddList(const BList* list)
{
    if (!list)
        return false;
    fItems.insert(fItems.end(), list->fItems.begin(), list->fItems.end());
    return true;
}

bool BList::RemoveItem(void* item)
{
    // Only the first match goes; later duplicates stay.
    int32 index = IndexOf(item);
    if (index < 0)
        return false;
    fItems.erase(fItems.begin() + index);
    return true;
}

void* BList::RemoveItem(int32 index)
{
    if (index < 0 || size_t(index) >= fItems.size())
        return nullptr;
    void* item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    return item;
}

bool BList::RemoveItems(int32 index, int32 count)
{
    // Adding as size_t keeps two large int32 values from overflowing. A count of 0 succeeds and
    // removes nothing.
    if (index < 0 || count < 0 || size_t(index) + size_t(count) > fItems.size())
        return false;
    fItems.erase(fItems.begin() + index, fItems.begin() + index + count);
    return true;
}

bool BList::ReplaceItem(int32 index, void* item)
{
    if (index < 0 || size_t(index) >= fItems.size())
        return false;
    fItems[size_t(index)] = item;
    return true;
}

void* BList::ItemAt(int32 index) const
{
    if (index < 0 || size_t(index) >= fItems.size())
        return nullptr;
    return fItems[size_t(index)];
}

int32 BList::IndexOf(const void* item) const
{
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

void BList::SortItems(int (*compare)(const void*, const void*))
{
    // The comparator takes pointers to the list slots, as qsort would pass them.
    std::stable_sort(fItems.begin(), fItems.end(), [compare](void* const& a, void* const& b) {
        return compare(&a, &b) < 0;
    });
}
