#include "cli/AddressBook.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <thread>

#include "platform/storage/Path.h"
#include "platform/volume/AttrReader.h"
#include "platform/volume/IndexStore.h"
#include "platform/volume/Query.h"
#include "platform/volume/Volume.h"
#include "platform/volume/VolumeEngine.h"
#include "platform/volume/VolumeRoster.h"

namespace {


// Reads one attribute; false when the file has none.
bool ReadText(const char* path, const char* attribute, std::string& text, size_t* stored = nullptr)
{
    // AttrReader wants the name without "user.".
    if (platform::AttrReader::Read(path, attribute, text) != 0) {
        text.clear();
        return false;
    }
    if (stored)
        *stored = text.size();
    platform::AttrReader::TrimToText(text);
    return true;
}

}  // namespace

std::string AddressBook::IndexPath()
{
    // The same place VolumeEngine::Init chooses.
    const char* cache = getenv("XDG_CACHE_HOME");
    std::string cacheDir;
    if (cache && *cache == '/') {
        cacheDir = cache;
    } else {
        const char* home = getenv("HOME");
        char resolved[PATH_MAX];
        if (!home || !*home || !realpath(home, resolved))
            return std::string();
        cacheDir = std::string(resolved) + "/.cache";
    }
    return cacheDir + "/rosterweaver-volume/index.sqlite";
}

bool AddressBook::PathsFromIndex(const std::string& indexPath, std::vector<std::string>* paths)
{
    const char* home = getenv("HOME");
    char resolved[PATH_MAX];
    struct stat root;
    if (!home || !realpath(home, resolved) || lstat(resolved, &root) != 0)
        return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(indexPath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    bool ok = true;
    std::map<int64_t, std::pair<int64_t, std::string>> directories;
    sqlite3_stmt* st = nullptr;
    // One read transaction: the directories and the values seen together.
    ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok && sqlite3_prepare_v2(db, "SELECT node, parent, name FROM directory WHERE device = ?1", -1, &st,
                  nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, int64_t(root.st_dev));
        while (sqlite3_step(st) == SQLITE_ROW) {
            const char* name = static_cast<const char*>(sqlite3_column_blob(st, 2));
            directories[sqlite3_column_int64(st, 0)] = {sqlite3_column_int64(st, 1),
                std::string(name ? name : "", size_t(sqlite3_column_bytes(st, 2)))};
        }
    } else {
        ok = false;
    }
    sqlite3_finalize(st);
    st = nullptr;
    std::map<int64_t, std::string> resolvedDirs;
    resolvedDirs[int64_t(root.st_ino)] = resolved;
    auto dirPath = [&](int64_t node) -> const std::string* {
        std::vector<int64_t> chain;
        int64_t at = node;
        while (!resolvedDirs.count(at)) {
            auto it = directories.find(at);
            if (it == directories.end() || chain.size() > 4096)
                return nullptr;
            chain.push_back(at);
            at = it->second.first;
        }
        for (auto c = chain.rbegin(); c != chain.rend(); ++c)
            resolvedDirs[*c] = resolvedDirs[directories[*c].first] + "/" + directories[*c].second;
        return &resolvedDirs[node];
    };
    if (ok && sqlite3_prepare_v2(db,
                  "SELECT v.directory, v.name FROM value v JOIN attribute a ON a.id = v.attribute"
                  " WHERE a.name = ?1 AND a.complete = 1 AND v.device = ?2",
                  -1, &st, nullptr) == SQLITE_OK) {
        const char* group = kPersonFields[F_GROUPNAME].attribute;
        sqlite3_bind_blob(st, 1, group, int(strlen(group)), SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, int64_t(root.st_dev));
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const char* name = static_cast<const char*>(sqlite3_column_blob(st, 1));
            const std::string* dir = dirPath(sqlite3_column_int64(st, 0));
            if (dir && name)
                paths->push_back(*dir + "/" + std::string(name, size_t(sqlite3_column_bytes(st, 1))));
        }
        ok = rc == SQLITE_DONE;
    } else {
        ok = false;
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return ok;
}

bool AddressBook::PathsFromQuery(std::vector<std::string>* paths, std::string* error)
{
    BVolume volume;
    BVolumeRoster().GetBootVolume(&volume);
    bool ok = true;
    {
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
        if (query.Fetch() != B_OK) {
            *error = "cannot search the volume";
            ok = false;
        } else {
            entry_ref ref;
            while (query.GetNextRef(&ref) == B_OK) {
                BPath path(&ref);
                if (path.InitCheck() == B_OK)
                    paths->push_back(path.Path());
            }
        }
    }
    platform::VolumeEngine::ShutdownBoot();
    return ok;
}

void AddressBook::ReadValues(const std::vector<FIELDS>& fields, RosterPerson* person)
{
    const char* path = person->path.c_str();
    person->hasFullName = ReadText(path, kFullNameAttribute, person->fullName, &person->fullNameSize);
    for (FIELDS f : fields) {
        size_t stored = 0;
        person->present[f] = ReadText(path, kPersonFields[f].attribute, person->value[f], &stored);
        if (f == F_GROUPNAME)
            person->groupSize = stored;
    }
}

bool AddressBook::ReadFile(const std::string& path, RosterPerson* person)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *person = RosterPerson();
    person->path = path;
    std::vector<FIELDS> all;
    for (int f = 0; f < F_END; f++)
        all.push_back(FIELDS(f));
    ReadValues(all, person);
    return true;
}

bool AddressBook::Load(const std::vector<FIELDS>& wanted, std::string* error)
{
    fPersons.clear();
    std::vector<FIELDS> fields = wanted;
    if (std::find(fields.begin(), fields.end(), F_GROUPNAME) == fields.end())
        fields.push_back(F_GROUPNAME);
    std::vector<std::string> paths;
    std::string indexPath = IndexPath();
    if (!indexPath.empty() && platform::IndexStore::OwnedElsewhere(indexPath) && PathsFromIndex(indexPath, &paths)) {
        fSource = "window";
    } else {
        paths.clear();
        fSource = "engine";
        if (!PathsFromQuery(&paths, error))
            return false;
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    fPersons.resize(paths.size());
    for (size_t i = 0; i < paths.size(); i++)
        fPersons[i].path = std::move(paths[i]);
    // Reading attributes is a system call each: a few threads share the work.
    size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
    threads = std::min(threads, fPersons.size() / 256 + 1);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            for (size_t i = t; i < fPersons.size(); i += threads)
                ReadValues(fields, &fPersons[i]);
        });
    for (std::thread& th : pool)
        th.join();
    // A file that lost its group attribute since the index saw it is no
    // person any more.
    std::vector<RosterPerson> kept;
    kept.reserve(fPersons.size());
    for (RosterPerson& p : fPersons)
        if (p.present[F_GROUPNAME])
            kept.push_back(std::move(p));
    fPersons.swap(kept);
    return true;
}
