/*
 * Gathers the distinct group names in use on the boot volume, in sorted order. CollectGroupNames
 * queries for files carrying the group attribute, reads each file's value and passes it to
 * MergeGroupNames, which splits it and adds what the list lacks. Without a volume or a working
 * query the list is empty, while one unreadable file is merely passed over.
 */
#include "editor/GroupNames.h"

#include <algorithm>

#include "app/GroupList.h"
#include "app/PersonSchema.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/StorageDefs.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"

// Needs `names` sorted and free of duplicates, and leaves it so. With "Family" and "Work" present,
// "Friends" goes between them and a second "Work" is dropped.
void MergeGroupNames(std::vector<std::string>& names, const std::string& value)
{
    for (std::string_view piece : SplitGroupList(value)) {
        // std::string compares as unsigned bytes, as the menu orders them.
        auto at = std::lower_bound(names.begin(), names.end(), piece,
                                   [](const std::string& a, std::string_view b) { return a < b; });
        if (at == names.end() || *at != piece)
            names.insert(at, std::string(piece));
    }
}

std::vector<std::string> CollectGroupNames()
{
    std::vector<std::string> names;
    const char* attribute = kPersonFields[F_GROUPNAME].attribute;

    BVolume volume;
    if (BVolumeRoster().GetBootVolume(&volume) != B_OK)
        return names;
    BQuery query;
    std::string predicate = std::string(attribute) + "=*";
    if (query.SetVolume(&volume) != B_OK || query.SetPredicate(predicate.c_str()) != B_OK ||
        query.Fetch() != B_OK)
        return names;

    BEntry entry;
    std::string value;
    std::vector<char> buffer;
    while (query.GetNextEntry(&entry, false) == B_OK) {
        BFile file(&entry, B_READ_ONLY);
        if (file.InitCheck() != B_OK)
            continue;
        attr_info info;
        // One byte or less counts as no group.
        if (file.GetAttrInfo(attribute, &info) != B_OK || info.size <= 1)
            continue;
        // The size is known: one read, not another look-up.
        buffer.resize(size_t(info.size));
        ssize_t got = file.ReadAttr(attribute, B_STRING_TYPE, 0, buffer.data(), buffer.size());
        if (got <= 0)
            continue;
        std::string_view text = AttributeText(buffer.data(), size_t(got));
        // The pieces cut from this string are views, so the merge stores copies before the next
        // file overwrites it.
        value.assign(text.data(), text.size());
        MergeGroupNames(names, value);
    }
    return names;
}
