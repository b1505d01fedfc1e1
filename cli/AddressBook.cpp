#include "cli/AddressBook.h"

#include "cli/FolderPaths.h"
#include "cli/OneShotIndexer.h"
#include "cli/Verbs.h"
#include "model/TrashFolder.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/storage/Entry.h"
#include "platform/storage/Node.h"
#include "platform/storage/Path.h"
#include "platform/support/WorkerPool.h"
#include "platform/volume/Query.h"
#include "platform/volume/fs_index.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeRoster.h"

namespace rw {

namespace {


// Reads one attribute; false when the file has none. A symbolic link is
// read as itself (it has none), never as what it points to.
bool ReadText(const char* path, const char* attribute, std::string& text, size_t* stored = nullptr)
{
    if (BNode::ReadAttrText(path, attribute, &text, stored) != B_OK) {
        text.clear();
        return false;
    }
    return true;
}

// Puts one answer's fetched values (the full name, then `fields`) into
// `person`; false when some of them are not in the index (read the file).
bool TakeValues(const std::vector<FIELDS>& fields, const fetched_value* values, RosterPerson& person)
{
    bool complete = true;
    person.ClearValues();
    // Each text and its zero, after the empty text at the start.
    size_t bytes = 1;
    for (size_t i = 1; i <= fields.size(); i++)
        bytes += values[i].status == B_OK ? values[i].length + 1 : 0;
    person.ReserveValues(bytes);
    for (size_t i = 0; i <= fields.size(); i++) {
        const fetched_value& v = values[i];
        bool present = v.status == B_OK;
        complete = complete && v.status != B_NOT_SUPPORTED;
        std::string_view text = present ? std::string_view(v.text, v.length) : std::string_view();
        if (i == 0)
            person.fullName.assign(text);
        else
            person.SetValue(fields[i - 1], text);
        if (i == 0) {
            person.hasFullName = present;
            person.fullNameSize = present ? v.stored : 0;
        } else {
            FIELDS f = fields[i - 1];
            person.present[f] = present;
            if (f == F_GROUPNAME)
                person.groupSize = present ? v.stored : 0;
        }
    }
    return complete;
}

}  // namespace

AddressBook::Known::~Known()
{
    for (size_t k = 0; k < count; k++)
        persons[k].~RosterPerson();
    if (persons)
        std::allocator<RosterPerson>().deallocate(persons, capacity);
}

AddressBook::~AddressBook()
{
    // roster ends with its verb: the persons are left to the system, which
    // takes them back at once, instead of being freed string by string.
    if (RosterEndsAfterVerb()) {
        static auto* left = new std::vector<std::deque<RosterPerson>>;
        left->push_back(std::move(fFound));
        static auto* known = new std::vector<std::unique_ptr<Known>>;
        known->push_back(std::move(fKnown));
    }
}

std::string AddressBook::IndexPath()
{
    // The same place VolumeEngine::Init chooses.
    const char* cache = getenv("XDG_CACHE_HOME");
    std::string cacheDir;
    if (cache && *cache == '/') {
        cacheDir = cache;
    } else {
        const char* home = getenv("HOME");
        BEntry entry;
        BPath resolved;
        if (!home || !*home || entry.SetTo(home, true) != B_OK || !entry.Exists() || entry.GetPath(&resolved) != B_OK)
            return std::string();
        cacheDir = std::string(resolved.Path()) + "/.cache";
    }
    return cacheDir + "/rosterweaver-volume/index.sqlite";
}

bool AddressBook::FetchPersons(const std::vector<FIELDS>& fields, const Keep& keep, Order order, std::vector<bool>* fromFile,
    std::string* error)
{
    OneShotIndexer once;
    BVolume volume;
    BVolumeRoster().GetBootVolume(&volume);
    BQuery query;
    query.SetVolume(&volume);
    // As the window's tree asks: every file that has the attribute.
    query.PushAttr(kPersonFields[F_GROUPNAME].attribute);
    query.PushString("**");
    query.PushOp(B_EQ);
    query.PushAttr(kPersonFields[F_GROUPNAME].attribute);
    query.PushString("**");
    query.PushOp(B_NE);
    query.PushOp(B_OR);
    query.AddFetchedAttribute(kFullNameAttribute);
    for (FIELDS f : fields)
        query.AddFetchedAttribute(kPersonFields[f].attribute);
    // Persons are judged while the index is read, so that only those kept
    // are copied out of it; by several threads, each with its own person.
    // (Without a `keep`, the index is still read on those threads.)
    query.SetFetchFilter([&](const fetched_value* values, size_t) {
        thread_local RosterPerson judged;
        return !TakeValues(fields, values, judged) || (judged.present[F_GROUPNAME] && (!keep || keep(judged)));
    });
    if (query.Fetch() != B_OK) {
        *error = "cannot search the volume";
        return false;
    }
    // The attributes asked for become indices of the volume (when this
    // program keeps the index; a running window decides its own, which the
    // first answer tells), so that later runs answer from the index instead
    // of every file. Asked after the fetch: the fetch that starts the
    // engine has its answer read while the engine loads and walks the
    // volume, and an index made now is filled before the first answer.
    if (fs_create_index(volume.Device(), kFullNameAttribute, B_STRING_TYPE, 0) != B_NOT_ALLOWED)
        for (FIELDS f : fields)
            fs_create_index(volume.Device(), kPersonFields[f].attribute, B_STRING_TYPE, 0);

    fromFile->assign(fields.size() + 1, false);
    // Collected where growing moves nothing (a person is large).
    std::deque<RosterPerson>& found = fFound;
    // Folder paths by node: one lookup a folder, not one a person.
    FolderPaths folders;
    entry_ref ref;
    // Persons in the trash are out of the address book, as in the tree.
    TrashFolder trash;
    // Takes an answer's values into its person; false when it is no person
    // or not kept. Judged at once where the values are all there (unless the
    // filter judged them already as the index was read); the others once
    // their files are read.
    auto take = [&](int64 row, std::vector<fetched_value>& values, std::vector<char>& missing, RosterPerson& person) {
        for (size_t i = 0; i <= fields.size(); i++) {
            fetched_value& v = values[i];
            v = fetched_value{nullptr, 0, 0, 0};
            v.status = query.GetFetchedValueOfRow(row, int32(i), &v.text, &v.length, &v.stored);
            if (v.status == B_NOT_SUPPORTED)
                missing[i] = 1;
        }
        bool complete = TakeValues(fields, values.data(), person);  // every value came with the answer
        return !complete || query.AnswersFiltered() || (person.present[F_GROUPNAME] && (!keep || keep(person)));
    };
    std::vector<fetched_value> values(fields.size() + 1);
    std::vector<char> missing(fields.size() + 1, 0);
    // The answers the index gave at once and GetNextRef has not given yet,
    // on several threads: each person made, placed and filled where it
    // stays. A person not kept keeps no path (and is left out below).
    auto takeLeft = [&](dev_t device) {
        const size_t left = query.CountAnswersLeft();
        std::vector<std::string_view> names(left);
        std::vector<int64> rows(left);
        std::vector<const std::string*> folderOf(left);
        // Their folders, one lookup a folder; none for the trash's.
        ino_t lastDir = 0;
        const std::string* lastFolder = nullptr;
        for (size_t k = 0; k < left; k++) {
            ino_t dir = 0;
            query.GetAnswerLeft(k, &dir, &names[k], &rows[k]);
            if (k == 0 || dir != lastDir) {
                lastDir = dir;
                lastFolder = trash.HoldsIn(device, dir)
                                 ? nullptr
                                 : folders.FolderOf(entry_ref(device, dir, std::string(names[k]).c_str()));
            }
            folderOf[k] = lastFolder;
        }
        auto block = std::make_unique<Known>();
        block->persons = std::allocator<RosterPerson>().allocate(left);
        block->capacity = left;
        size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
        threads = std::min(threads, left / 256 + 1);
        std::mutex lock;
        platform::RunParallel(threads, [&](size_t t) {
            std::vector<fetched_value> mine(fields.size() + 1);
            std::vector<char> lacking(fields.size() + 1, 0);
            for (size_t k = left * t / threads, end = left * (t + 1) / threads; k < end; k++) {
                RosterPerson* p = new (&block->persons[k]) RosterPerson();
                if (!folderOf[k])
                    continue;
                p->path.reserve(folderOf[k]->size() + 1 + names[k].size());
                p->path.append(*folderOf[k]).append(1, '/').append(names[k]);
                if (!take(rows[k], mine, lacking, *p))
                    p->path.clear();
            }
            std::lock_guard<std::mutex> hold(lock);
            for (size_t i = 0; i < lacking.size(); i++)
                missing[i] = missing[i] || lacking[i];
        });
        block->count = left;
        fKnown = std::move(block);
    };
    while (query.GetNextRef(&ref) == B_OK) {
        if (!trash.Holds(ref)) {
            // Filled where it stays; taken back when it is not kept.
            RosterPerson& person = found.emplace_back();
            if (!folders.PathOf(ref, &person.path) || !take(query.LastFetchedRow(), values, missing, person))
                found.pop_back();
        }
        // Answers the index gave at once: the others are taken together.
        if (query.CountAnswersLeft() > 0) {
            takeLeft(ref.device);
            query.SkipAnswersLeft();
        }
    }
    for (size_t i = 0; i < missing.size(); i++)
        (*fromFile)[i] = missing[i];
    std::vector<RosterPerson*> all;
    all.reserve(found.size() + (fKnown ? fKnown->count : 0));
    for (RosterPerson& p : found)
        all.push_back(&p);
    if (fKnown)
        for (size_t k = 0; k < fKnown->count; k++)
            if (!fKnown->persons[k].path.empty())
                all.push_back(&fKnown->persons[k]);
    fOrder.reserve(all.size());
    if (order == Order::kAsFound) {
        fOrder = std::move(all);
    } else {
        // In the order of their paths, which are all different (one answer
        // a file); the persons stay where they are. Sorted by the paths' own
        // characters, beside the person: reaching each path through its
        // person costs a second trip to memory every comparison.
        struct ByPath {
            std::string_view path;
            RosterPerson* person;
        };
        std::vector<ByPath> byPath;
        byPath.reserve(all.size());
        for (RosterPerson* p : all)
            byPath.push_back(ByPath{p->path, p});
        auto before = [](const ByPath& a, const ByPath& b) { return a.path < b.path; };
        if (!std::is_sorted(byPath.begin(), byPath.end(), before))
            std::sort(byPath.begin(), byPath.end(), before);
        for (const ByPath& b : byPath)
            fOrder.push_back(b.person);
    }
    // The volume is not needed any more; what its crawl found stays in the
    // index for the next run.
    BVolumeRoster::StopBootIndexer(RosterEndsAfterVerb());
    return true;
}

void AddressBook::ReadValues(const std::vector<FIELDS>& fields, bool fullName, RosterPerson* person)
{
    const char* path = person->path.c_str();
    if (fullName)
        person->hasFullName = ReadText(path, kFullNameAttribute, person->fullName, &person->fullNameSize);
    std::string text;
    for (FIELDS f : fields) {
        size_t stored = 0;
        person->present[f] = ReadText(path, kPersonFields[f].attribute, text, &stored);
        person->SetValue(f, text);
        if (f == F_GROUPNAME)
            person->groupSize = stored;
    }
}

bool AddressBook::ReadFile(const std::string& path, RosterPerson* person)
{
    if (!BEntry(path.c_str()).IsFile())
        return false;
    *person = RosterPerson();
    person->path = path;
    std::vector<FIELDS> all;
    for (int f = 0; f < F_END; f++)
        all.push_back(FIELDS(f));
    ReadValues(all, true, person);
    return true;
}

bool AddressBook::Load(const std::vector<FIELDS>& wanted, std::string* error, const Keep& keep, Order order)
{
    fOrder.clear();
    fFound.clear();
    fKnown.reset();
    std::vector<FIELDS> fields = wanted;
    if (std::find(fields.begin(), fields.end(), F_GROUPNAME) == fields.end())
        fields.push_back(F_GROUPNAME);
    std::vector<bool> fromFile;
    if (!FetchPersons(fields, keep, order, &fromFile, error))
        return false;
    fSource = std::find(fromFile.begin(), fromFile.end(), true) == fromFile.end() ? "index" : "files";
    if (fSource == "files") {
        // The index did not hold some of the values (a running window that
        // indexes fewer attributes, or one that is still starting): those
        // are read from the files, a system call each, by a few threads.
        bool fullName = fromFile[0];
        std::vector<FIELDS> missing;
        for (size_t i = 0; i < fields.size(); i++)
            if (fromFile[i + 1])
                missing.push_back(fields[i]);
        size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
        threads = std::min(threads, fOrder.size() / 256 + 1);
        platform::RunParallel(threads, [&](size_t t) {
            for (size_t i = t; i < fOrder.size(); i += threads)
                ReadValues(missing, fullName, fOrder[i]);
        });
        // A file that lost its group attribute since the index saw it is no
        // person any more. (With every value from the index, each person
        // was judged as its answer came.)
        fOrder.erase(std::remove_if(fOrder.begin(), fOrder.end(),
                         [&](const RosterPerson* p) { return !p->present[F_GROUPNAME] || (keep && !keep(*p)); }),
            fOrder.end());
    }
    return true;
}

}  // namespace rw
