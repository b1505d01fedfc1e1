#include "model/GroupNames.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include "model/GroupList.h"
#include "model/PersonSchema.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/File.h"
#include "platform/storage/StorageDefs.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"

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

namespace {

// Below this many files one thread reads them sooner than starting others.
constexpr size_t kFilesPerThread = 256;
constexpr unsigned kMaxThreads = 8;

// The group value of one file, as the menu takes it; false when the file
// cannot be opened or its value is shorter than two bytes.
bool ReadGroupValue(const entry_ref& ref, const char* attribute, std::vector<char>& large, std::string& value)
{
    BFile file(&ref, B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return false;
    // One read into a small buffer answers almost every value; only one that
    // fills it is asked for its size and read whole.
    char small[512];
    const char* data = small;
    ssize_t got = file.ReadAttr(attribute, B_STRING_TYPE, 0, small, sizeof(small));
    if (got == ssize_t(sizeof(small))) {
        attr_info info;
        if (file.GetAttrInfo(attribute, &info) != B_OK)
            return false;
        large.resize(size_t(std::max<off_t>(info.size, 0)));
        got = file.ReadAttr(attribute, B_STRING_TYPE, 0, large.data(), large.size());
        data = large.data();
    }
    if (got <= 1)
        return false;
    std::string_view text = AttributeText(data, size_t(got));
    value.assign(text.data(), text.size());
    return true;
}

// The names of refs[first, last), sorted and without duplicates.
std::vector<std::string> NamesOf(const std::vector<entry_ref>& refs, size_t first, size_t last, const char* attribute)
{
    std::vector<std::string> names;
    std::vector<char> large;
    std::string value;
    for (size_t i = first; i < last; i++) {
        if (ReadGroupValue(refs[i], attribute, large, value))
            MergeGroupNames(names, value);
    }
    return names;
}

}  // namespace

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

    // The answers come cheaply; opening the files is the cost. The names are
    // a sorted set, so the files may be read in any order, by several
    // threads; each file is opened by entry_ref, below a held handle of its
    // directory.
    std::vector<entry_ref> refs;
    for (entry_ref ref; query.GetNextRef(&ref) == B_OK;)
        refs.push_back(std::move(ref));

    unsigned threads = unsigned(std::min<size_t>(refs.size() / kFilesPerThread,
                                                 std::min(kMaxThreads, std::thread::hardware_concurrency())));
    if (threads <= 1)
        return NamesOf(refs, 0, refs.size(), attribute);

    std::vector<std::vector<std::string>> parts(threads);
    std::vector<std::thread> pool;
    size_t step = (refs.size() + threads - 1) / threads;
    for (unsigned t = 1; t < threads; t++) {
        size_t first = std::min(refs.size(), t * step), last = std::min(refs.size(), first + step);
        pool.emplace_back([&parts, &refs, t, first, last, attribute] {
            parts[t] = NamesOf(refs, first, last, attribute);
        });
    }
    parts[0] = NamesOf(refs, 0, std::min(refs.size(), step), attribute);
    for (std::thread& worker : pool)
        worker.join();

    for (const std::vector<std::string>& part : parts) {
        std::vector<std::string> merged;
        merged.reserve(names.size() + part.size());
        std::set_union(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()),
                       part.begin(), part.end(), std::back_inserter(merged));
        names.swap(merged);
    }
    return names;
}
