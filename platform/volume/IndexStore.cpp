#include "platform/volume/IndexStore.h"

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/support/WorkerPool.h"

namespace platform {

namespace {

constexpr int kSchemaVersion = 5;

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS attribute(id INTEGER PRIMARY KEY, name BLOB UNIQUE NOT NULL,"
    " type INTEGER NOT NULL, complete INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS directory(device INTEGER, node INTEGER, parent INTEGER NOT NULL,"
    " name BLOB NOT NULL, PRIMARY KEY(device, node)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS entry(device INTEGER, node INTEGER, directory INTEGER NOT NULL,"
    // `filled`: the index generation (meta "fill") its values were written
    // in; older ones are read again, so an interrupted fill goes on later.
    " name BLOB NOT NULL, ctime INTEGER NOT NULL, is_dir INTEGER NOT NULL, filled INTEGER NOT NULL,"
    " PRIMARY KEY(device, node)) WITHOUT ROWID;"
    // One row a file with values: its place (directory and leaf), so that a
    // query reads its answers from this table alone, and every indexed
    // value packed into one blob (see Pack). A row a value cost a row's
    // worth of SQLite's work each: six times as many rows for a person.
    "CREATE TABLE IF NOT EXISTS record(device INTEGER, node INTEGER, directory INTEGER NOT NULL,"
    " name BLOB NOT NULL, packed BLOB NOT NULL, PRIMARY KEY(device, node)) WITHOUT ROWID;";

// A record's values, one after another: the attribute id, the value's size
// as stored in the file plus one (0: its text and one terminating zero, the
// usual case), the text's length, then the text; the numbers as varints
// (seven bits a byte, low bits first), so that an empty value takes three
// bytes.
void PutVarint(std::string& out, uint64_t v)
{
    while (v >= 0x80) {
        out += char(uint8_t(v) | 0x80);
        v >>= 7;
    }
    out += char(v);
}

void Pack(const std::vector<IndexStore::Value>& values, std::string& out)
{
    out.clear();
    for (const IndexStore::Value& v : values) {
        PutVarint(out, uint64_t(v.attribute));
        PutVarint(out, v.stored == v.text->size() + 1 ? 0 : uint64_t(v.stored) + 1);
        PutVarint(out, v.text->size());
        out.append(*v.text);
    }
}

// No memory map: its pages counted in the window's resident memory (about
// 1 KB a person), and a file truncated behind our back turned reads into
// SIGBUS. Reads go through the page cache of 16 MB instead. Pages of 16 KB
// (set before a new file has any): a query reads the whole table of records,
// and at 100,000 persons that took 40% longer in pages of 4 KB.
const char* const kPragmas =
    "PRAGMA page_size = 16384; PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;"
    "PRAGMA cache_size = -16384; PRAGMA mmap_size = 0;";

// Readers of another program's index: no writes.
const char* const kReaderPragmas = "PRAGMA query_only = 1; PRAGMA cache_size = -16384; PRAGMA mmap_size = 0;";

// By default SQLite counts its memory under one lock of the whole process:
// connections opened side by side (a reader's threads) waited on it for
// most of their opening. Set before SQLite's first use.
void ConfigureSqlite()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

// The place and the packed values (null when there are none) of the row a
// select of records stands on (node, packed, directory, name).
const char* TakeRecordRow(sqlite3_stmt* select, IndexStore::ValueRow& row, size_t* size)
{
    const char* packed = static_cast<const char*>(sqlite3_column_blob(select, 1));
    *size = size_t(sqlite3_column_bytes(select, 1));
    row.directory = ino_t(sqlite3_column_int64(select, 2));
    const char* n = static_cast<const char*>(sqlite3_column_blob(select, 3));
    row.name = n ? n : "";
    row.nameSize = size_t(sqlite3_column_bytes(select, 3));
    return packed;
}

// A connection of its own for one thread of ForEachRecordInParts, with its
// two statements prepared.
struct PartConnection {
    sqlite3* db = nullptr;
    sqlite3_stmt* mark = nullptr;
    sqlite3_stmt* select = nullptr;

    bool Open(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(db, 5000);
        // One pass through its part: a few pages of cache serve it, used
        // over and over. Fresh memory for every page read (a cache of the
        // reader's size) made the threads fight over the process's memory
        // map as they faulted it in.
        return sqlite3_exec(db, "PRAGMA query_only = 1; PRAGMA cache_size = 16; PRAGMA mmap_size = 0;", nullptr,
                   nullptr, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE key = 'current'", -1, &mark, nullptr) ==
                   SQLITE_OK &&
               sqlite3_prepare_v2(db,
                   "SELECT node, packed, directory, name FROM record WHERE device = ?1 AND node >= ?2 AND node <= ?3",
                   -1, &select, nullptr) == SQLITE_OK;
    }
    void Close()
    {
        sqlite3_finalize(select);
        sqlite3_finalize(mark);
        if (db) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close_v2(db);
        }
        *this = PartConnection();
    }
};

// The owner lock: an flock on "<index>.owner", held as long as the store is
// open. SQLite's own locks are POSIX record locks and never meet it.
int TakeOwnerLock(const std::string& path)
{
    int fd = open((path + ".owner").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool IndexStore::OwnedElsewhere(const std::string& path)
{
    int fd = open((path + ".owner").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

size_t IndexStore::PartThreads()
{
    return std::min<size_t>(8, std::max(1u, std::thread::hardware_concurrency()));
}

IndexStore::IndexStore()
{
    ConfigureSqlite();
}

IndexStore::~IndexStore()
{
    Close();
}

void IndexStore::Fail(const char* what)
{
    if (!fFailed && fDb && getenv("RW_VOLUME_DEBUG"))
        fprintf(stderr, "volume index: %s: %s\n", what, sqlite3_errmsg(fDb));
    fFailed = true;
}

bool IndexStore::Exec(const char* sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(fDb, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    if (rc != SQLITE_OK) {
        Fail("exec");
        return false;
    }
    return true;
}

bool IndexStore::Step(sqlite3_stmt* statement)
{
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        Fail("step");
        return false;
    }
    return true;
}

bool IndexStore::Prepare()
{
    struct {
        sqlite3_stmt** statement;
        const char* sql;
    } statements[] = {
        {&fPutEntry, "INSERT OR REPLACE INTO entry(device, node, directory, name, ctime, is_dir, filled)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {&fDeleteEntry, "DELETE FROM entry WHERE device = ?1 AND node = ?2"},
        {&fDeleteValues, "DELETE FROM record WHERE device = ?1 AND node = ?2"},
        {&fInsertValue, "INSERT OR REPLACE INTO record(device, node, directory, name, packed)"
                        " VALUES(?1, ?2, ?3, ?4, ?5)"},
        {&fPutDirectory, "INSERT OR REPLACE INTO directory(device, node, parent, name) VALUES(?1, ?2, ?3, ?4)"},
        {&fDeleteDirectory, "DELETE FROM directory WHERE device = ?1 AND node = ?2"},
        {&fSelectValues, "SELECT node, packed, directory, name FROM record WHERE device = ?1"},
    };
    for (auto& s : statements) {
        if (sqlite3_prepare_v3(fDb, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr) != SQLITE_OK)
            return false;
    }
    return true;
}

void IndexStore::Finalize()
{
    for (sqlite3_stmt** s : {&fPutEntry, &fDeleteEntry, &fDeleteValues, &fInsertValue, &fPutDirectory,
             &fDeleteDirectory, &fSelectValues}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
}

void IndexStore::Close()
{
    if (!fDb)
        return;
    if (fInTransaction)
        Commit();
    if (fOwnerLock >= 0 && !fInMemory)
        SetMark(kBusy);
    Finalize();
    sqlite3_close_v2(fDb);
    fDb = nullptr;
    if (fOwnerLock >= 0) {
        close(fOwnerLock);
        fOwnerLock = -1;
    }
}

// Opens the file and checks that it is our database for this volume.
bool IndexStore::OpenFile(const std::string& path, bool& reused)
{
    reused = false;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &fDb, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        return false;
    }
    sqlite3_busy_timeout(fDb, 0);
    sqlite3_extended_result_codes(fDb, 1);
    auto fail = [this]() {
        Finalize();
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        return false;
    };
    // Write-ahead log with normal locking: other programs (the command line
    // tool) read the file while this one writes. Only one program writes:
    // the owner lock taken in Open() sees to that.
    char* error = nullptr;
    bool ok = sqlite3_exec(fDb, kPragmas, nullptr, nullptr, &error) == SQLITE_OK;
    sqlite3_free(error);
    if (!ok)
        return fail();
    // Reading the header proves the file is a database we can lock.
    sqlite3_stmt* st = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(fDb, "PRAGMA user_version", -1, &st, nullptr) != SQLITE_OK) {
        fBusy = (sqlite3_errcode(fDb) & 0xff) == SQLITE_BUSY || (sqlite3_errcode(fDb) & 0xff) == SQLITE_LOCKED;
        sqlite3_finalize(st);
        return fail();
    }
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    else
        fBusy = (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
    sqlite3_finalize(st);
    if (version < 0)
        return fail();
    bool matches = false;
    if (version == kSchemaVersion) {
        st = nullptr;
        if (sqlite3_prepare_v2(fDb, "SELECT (SELECT value FROM meta WHERE key = 'device'),"
                                    " (SELECT value FROM meta WHERE key = 'root')",
                -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* root = sqlite3_column_text(st, 1);
            matches = sqlite3_column_int64(st, 0) == int64_t(fDevice) && root &&
                      fRoot == reinterpret_cast<const char*>(root);
        }
        sqlite3_finalize(st);
    }
    if (!matches) {
        // Another volume, another version, or damage: start empty.
        if (version != 0 || !Exec("SELECT 1")) {
            Finalize();
            sqlite3_close_v2(fDb);
            fDb = nullptr;
            unlink(path.c_str());
            unlink((path + "-wal").c_str());
            unlink((path + "-shm").c_str());
            if (sqlite3_open_v2(path.c_str(), &fDb, flags, nullptr) != SQLITE_OK)
                return fail();
            error = nullptr;
            ok = sqlite3_exec(fDb, kPragmas, nullptr, nullptr, &error) == SQLITE_OK;
            sqlite3_free(error);
            if (!ok)
                return fail();
        }
    }
    fFailed = false;
    if (!Exec(kSchema))
        return fail();
    if (!matches) {
        fWrites++;
        sqlite3_stmt* put = nullptr;
        bool okMeta = Exec("DELETE FROM meta; DELETE FROM attribute; DELETE FROM directory; DELETE FROM entry;"
                           " DELETE FROM record;") &&
                      sqlite3_prepare_v2(fDb, "INSERT INTO meta(key, value) VALUES('device', ?1), ('root', ?2)", -1,
                          &put, nullptr) == SQLITE_OK;
        if (okMeta) {
            sqlite3_bind_int64(put, 1, int64_t(fDevice));
            sqlite3_bind_text(put, 2, fRoot.c_str(), -1, SQLITE_TRANSIENT);
            okMeta = sqlite3_step(put) == SQLITE_DONE;
        }
        sqlite3_finalize(put);
        char pragma[64];
        snprintf(pragma, sizeof(pragma), "PRAGMA user_version = %d", kSchemaVersion);
        if (!okMeta || !Exec(pragma))
            return fail();
    }
    if (!Prepare() || fFailed)
        return fail();
    reused = matches;
    fFillGeneration = 0;
    st = nullptr;
    if (sqlite3_prepare_v2(fDb, "SELECT value FROM meta WHERE key = 'fill'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        fFillGeneration = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    // Until this owner's crawl has finished, readers must not trust the file.
    if (!fReader)
        SetMark(kBusy);
    return true;
}

bool IndexStore::OpenForReading(const std::string& path, dev_t device, const std::string& root)
{
    Close();
    fPath = path;
    fDevice = device;
    fRoot = root;
    fFailed = false;
    fInMemory = false;
    fReader = true;
    fReadInParts = true;
    if (sqlite3_open_v2(path.c_str(), &fDb, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        return false;
    }
    // The owner checkpoints now and then; a reader waits that long at most.
    sqlite3_busy_timeout(fDb, 5000);
    sqlite3_stmt* st = nullptr;
    bool matches = Exec(kReaderPragmas) &&
                   sqlite3_prepare_v2(fDb,
                       "SELECT (SELECT value FROM meta WHERE key = 'device'), (SELECT value FROM meta WHERE key = "
                       "'root'), (SELECT user_version FROM pragma_user_version)",
                       -1, &st, nullptr) == SQLITE_OK &&
                   sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 2) == kSchemaVersion &&
                   sqlite3_column_int64(st, 0) == int64_t(fDevice) && sqlite3_column_text(st, 1) &&
                   fRoot == reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    sqlite3_finalize(st);
    if (!matches || !Prepare()) {
        Finalize();
        sqlite3_close_v2(fDb);
        fDb = nullptr;
        return false;
    }
    fFailed = false;
    return true;
}

void IndexStore::SetCacheSize(size_t bytes)
{
    char pragma[64];
    snprintf(pragma, sizeof(pragma), "PRAGMA cache_size = -%zu", std::max<size_t>(bytes / 1024, 1));
    if (fDb)
        Exec(pragma);
}

void IndexStore::SetMark(Mark mark)
{
    if (!fDb || fReader || fInMemory)
        return;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(fDb, "INSERT OR REPLACE INTO meta(key, value) VALUES('current', ?1)", -1, &st,
            nullptr) == SQLITE_OK) {
        sqlite3_bind_int(st, 1, int(mark));
        if (sqlite3_step(st) != SQLITE_DONE)
            Fail("mark");
    }
    sqlite3_finalize(st);
}

IndexStore::Mark IndexStore::ReadMark()
{
    sqlite3_stmt* st = nullptr;
    Mark mark = kBusy;
    if (fDb && sqlite3_prepare_v2(fDb, "SELECT value FROM meta WHERE key = 'current'", -1, &st, nullptr) ==
                   SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        int value = sqlite3_column_int(st, 0);
        mark = value == kCurrent ? kCurrent : value == kPartial ? kPartial : kBusy;
    }
    sqlite3_finalize(st);
    return mark;
}

void IndexStore::LoadDirectories(const std::function<void(ino_t, ino_t, const std::string&)>& each)
{
    sqlite3_stmt* st = nullptr;
    if (!fDb || sqlite3_prepare_v2(fDb, "SELECT node, parent, name FROM directory WHERE device = ?1", -1, &st,
                    nullptr) != SQLITE_OK) {
        Fail("directories");
        return;
    }
    sqlite3_bind_int64(st, 1, int64_t(fDevice));
    int rc;
    std::string name;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* n = static_cast<const char*>(sqlite3_column_blob(st, 2));
        name.assign(n ? n : "", size_t(sqlite3_column_bytes(st, 2)));
        each(ino_t(sqlite3_column_int64(st, 0)), ino_t(sqlite3_column_int64(st, 1)), name);
    }
    if (rc != SQLITE_DONE)
        Fail("directories");
    sqlite3_finalize(st);
}

bool IndexStore::Open(const std::string& path, dev_t device, const std::string& root)
{
    Close();
    fReader = false;
    fReadInParts = false;
    fPath = path;
    fDevice = device;
    fRoot = root;
    fFailed = false;
    fInMemory = false;
    bool reused = false;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    std::filesystem::create_directories(dir, ec);
    chmod(dir.c_str(), 0700);
    if (!path.empty() && path != ":memory:" && fOwnerLock < 0 &&
        (fOwnerLock = TakeOwnerLock(path)) < 0 && errno == EWOULDBLOCK) {
        // Another program keeps this index: it is theirs to write, this one
        // keeps its own in memory.
        if (getenv("RW_VOLUME_DEBUG"))
            fprintf(stderr, "volume index: %s is kept by another program\n", path.c_str());
        fInMemory = true;
        OpenFile(":memory:", reused);
        return false;
    }
    if (!path.empty() && path != ":memory:") {
        fBusy = false;
        if (OpenFile(path, reused))
            return reused;
        // Damaged or foreign: remove it and start a new file, unless another
        // program holds it (then it is theirs to keep).
        if (!fBusy) {
            unlink(path.c_str());
            unlink((path + "-wal").c_str());
            unlink((path + "-shm").c_str());
            if (OpenFile(path, reused))
                return false;
        }
    }
    if (path != ":memory:")
        fprintf(stderr, "volume index: cannot use %s; the index is kept in memory for this session\n",
            path.c_str());
    fInMemory = true;
    OpenFile(":memory:", reused);
    return false;
}

void IndexStore::Reset()
{
    // Generations keep growing across files: what was written to the old
    // one never counts as written to the new one.
    const int64_t generation = fFillGeneration;
    Close();
    fWrites++;  // another file, whatever it holds
    if (!fInMemory) {
        unlink(fPath.c_str());
        unlink((fPath + "-wal").c_str());
        unlink((fPath + "-shm").c_str());
        Open(fPath, fDevice, fRoot);
    } else {
        bool reused;
        fFailed = false;
        OpenFile(":memory:", reused);
    }
    if (fFillGeneration <= generation) {
        fFillGeneration = generation + 1;
        sqlite3_stmt* st = nullptr;
        if (fDb && sqlite3_prepare_v2(fDb, "INSERT OR REPLACE INTO meta(key, value) VALUES('fill', ?1)", -1, &st,
                       nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, fFillGeneration);
            sqlite3_step(st);
        }
        sqlite3_finalize(st);
    }
}

std::vector<IndexStore::Attribute> IndexStore::LoadAttributes()
{
    std::vector<Attribute> out;
    sqlite3_stmt* st = nullptr;
    if (!fDb || sqlite3_prepare_v2(fDb, "SELECT id, name, complete FROM attribute", -1, &st, nullptr) != SQLITE_OK) {
        Fail("attributes");
        return out;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* name = static_cast<const char*>(sqlite3_column_blob(st, 1));
        out.push_back(Attribute{sqlite3_column_int64(st, 0),
            std::string(name ? name : "", size_t(sqlite3_column_bytes(st, 1))), sqlite3_column_int(st, 2) != 0});
    }
    if (rc != SQLITE_DONE)
        Fail("attributes");
    sqlite3_finalize(st);
    return out;
}

int64_t IndexStore::AddAttribute(const std::string& name, uint32_t type)
{
    sqlite3_stmt* st = nullptr;
    if (!fDb || sqlite3_prepare_v2(fDb, "INSERT INTO attribute(name, type, complete) VALUES(?1, ?2, 0)", -1, &st,
                    nullptr) != SQLITE_OK) {
        Fail("add attribute");
        return -1;
    }
    sqlite3_bind_blob(st, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, type);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        Fail("add attribute");
        return -1;
    }
    int64_t id = sqlite3_last_insert_rowid(fDb);
    Wrote();
    // Every entry written before lacks the new attribute's values.
    fFillGeneration++;
    if (sqlite3_prepare_v2(fDb, "INSERT OR REPLACE INTO meta(key, value) VALUES('fill', ?1)", -1, &st, nullptr) !=
            SQLITE_OK ||
        sqlite3_bind_int64(st, 1, fFillGeneration) != SQLITE_OK || sqlite3_step(st) != SQLITE_DONE)
        Fail("fill generation");
    sqlite3_finalize(st);
    return id;
}

void IndexStore::SetAttributeComplete(int64_t id, bool complete)
{
    sqlite3_stmt* st = nullptr;
    if (!fDb || sqlite3_prepare_v2(fDb, "UPDATE attribute SET complete = ?2 WHERE id = ?1", -1, &st, nullptr) !=
                    SQLITE_OK) {
        Fail("complete");
        return;
    }
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int(st, 2, complete ? 1 : 0);
    if (sqlite3_step(st) != SQLITE_DONE)
        Fail("complete");
    sqlite3_finalize(st);
    Wrote();
}

size_t IndexStore::Count(const char* sql)
{
    sqlite3_stmt* st = nullptr;
    size_t count = 0;
    if (fDb && sqlite3_prepare_v2(fDb, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        count = size_t(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return count;
}

size_t IndexStore::CountEntries()
{
    return Count("SELECT count(*) FROM entry");
}

size_t IndexStore::CountRecords()
{
    return Count("SELECT count(*) FROM record");
}

void IndexStore::LoadEntries(
    const std::function<void(ino_t, ino_t, const std::string&, int64_t, bool, bool)>& each)
{
    sqlite3_stmt* st = nullptr;
    if (!fDb || sqlite3_prepare_v2(fDb,
                    "SELECT node, directory, name, ctime, is_dir, filled FROM entry WHERE device = ?1", -1, &st,
                    nullptr) != SQLITE_OK) {
        Fail("entries");
        return;
    }
    sqlite3_bind_int64(st, 1, int64_t(fDevice));
    int rc;
    std::string name;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* n = static_cast<const char*>(sqlite3_column_blob(st, 2));
        name.assign(n ? n : "", size_t(sqlite3_column_bytes(st, 2)));
        each(ino_t(sqlite3_column_int64(st, 0)), ino_t(sqlite3_column_int64(st, 1)), name,
            sqlite3_column_int64(st, 3), sqlite3_column_int(st, 4) != 0,
            sqlite3_column_int64(st, 5) < fFillGeneration);
    }
    if (rc != SQLITE_DONE)
        Fail("entries");
    sqlite3_finalize(st);
}

void IndexStore::Checkpoint()
{
    // A reader (the command line tool) may hold the log; then the checkpoint
    // does what it can and the log is truncated another time.
    if (fDb && !fFailed && !fInTransaction) {
        int rc = sqlite3_wal_checkpoint_v2(fDb, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED)
            Fail("checkpoint");
    }
}

void IndexStore::Begin()
{
    if (fDb && !fInTransaction && Exec("BEGIN"))
        fInTransaction = true;
}

void IndexStore::Commit()
{
    if (fDb && fInTransaction) {
        fInTransaction = false;
        if (!Exec("COMMIT"))
            Exec("ROLLBACK");
    }
    // Counted after the commit, so that a reader who saw the count before
    // it never mistakes what it read for what is there now.
    if (fWroteInTransaction) {
        fWroteInTransaction = false;
        fWrites++;
    }
}

void IndexStore::Wrote()
{
    if (fInTransaction)
        fWroteInTransaction = true;
    else
        fWrites++;
}

void IndexStore::PutEntry(ino_t node, ino_t dir, const std::string& name, int64_t ctime, bool isDir,
    int64_t filled)
{
    if (!fDb || fFailed)
        return;
    sqlite3_bind_int64(fPutEntry, 1, int64_t(fDevice));
    sqlite3_bind_int64(fPutEntry, 2, int64_t(node));
    sqlite3_bind_int64(fPutEntry, 3, int64_t(dir));
    sqlite3_bind_blob(fPutEntry, 4, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(fPutEntry, 5, ctime);
    sqlite3_bind_int(fPutEntry, 6, isDir ? 1 : 0);
    sqlite3_bind_int64(fPutEntry, 7, filled);
    Step(fPutEntry);
    if (isDir) {
        sqlite3_bind_int64(fPutDirectory, 1, int64_t(fDevice));
        sqlite3_bind_int64(fPutDirectory, 2, int64_t(node));
        sqlite3_bind_int64(fPutDirectory, 3, int64_t(dir));
        sqlite3_bind_blob(fPutDirectory, 4, name.data(), int(name.size()), SQLITE_STATIC);
        Step(fPutDirectory);
    }
}

void IndexStore::DeleteEntry(ino_t node)
{
    if (!fDb || fFailed)
        return;
    for (sqlite3_stmt* st : {fDeleteEntry, fDeleteValues, fDeleteDirectory}) {
        sqlite3_bind_int64(st, 1, int64_t(fDevice));
        sqlite3_bind_int64(st, 2, int64_t(node));
        Step(st);
        if (st == fDeleteValues && sqlite3_changes(fDb) > 0)
            Wrote();
    }
}

void IndexStore::ReplaceValues(ino_t node, ino_t dir, const std::string& name, const std::vector<Value>& values)
{
    if (!fDb || fFailed)
        return;
    if (values.empty()) {
        sqlite3_bind_int64(fDeleteValues, 1, int64_t(fDevice));
        sqlite3_bind_int64(fDeleteValues, 2, int64_t(node));
        Step(fDeleteValues);
        if (sqlite3_changes(fDb) > 0)  // most files have no values to lose
            Wrote();
        return;
    }
    Pack(values, fPacked);
    sqlite3_bind_int64(fInsertValue, 1, int64_t(fDevice));
    sqlite3_bind_int64(fInsertValue, 2, int64_t(node));
    sqlite3_bind_int64(fInsertValue, 3, int64_t(dir));
    sqlite3_bind_blob(fInsertValue, 4, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(fInsertValue, 5, fPacked.data(), int(fPacked.size()), SQLITE_STATIC);
    Step(fInsertValue);
    Wrote();
}

bool IndexStore::Record::Find(int64_t attribute, ValueRow& out) const
{
    bool found = false;
    UnpackRecord(packed, size, [&](int64_t id, const char* text, size_t length, size_t stored) {
        if (id != attribute || found)
            return;
        found = true;
        out.value = text;
        out.valueSize = length;
        out.stored = stored;
    });
    return found;
}

void IndexStore::ForEachRecord(const std::function<void(const Record&)>& each)
{
    StepRecords([&](ValueRow& row, const char* packed, size_t size) {
        if (!UnpackRecord(packed, size, [](int64_t, const char*, size_t, size_t) {}))
            return false;
        each(Record{row, packed, size});
        return true;
    });
}

void IndexStore::ForEachUncheckedRecord(
    const std::function<void(const ValueRow& row, const char* packed, size_t size)>& each)
{
    StepRecords([&](ValueRow& row, const char* packed, size_t size) {
        each(row, packed, size);
        return true;
    });
}

bool IndexStore::ForEachRecordInParts(size_t threads, const PartEach& each, std::vector<size_t>* parts)
{
    parts->clear();
    if (!fDb || fFailed || !ReadsInParts() || threads == 0)
        return false;
    // The nodes' span, from the key's two ends. SQLite orders nodes as
    // signed numbers (one with its top bit set comes first): parts are cut
    // in distances from the lowest, which keep that order.
    sqlite3_stmt* st = nullptr;
    uint64_t low = 0, high = 0;
    bool any = false;
    if (sqlite3_prepare_v2(fDb,
            "SELECT (SELECT min(node) FROM record WHERE device = ?1), (SELECT max(node) FROM record WHERE device = ?1)",
            -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, int64_t(fDevice));
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
            any = true;
            low = uint64_t(sqlite3_column_int64(st, 0));
            high = uint64_t(sqlite3_column_int64(st, 1));
        }
    }
    sqlite3_finalize(st);
    if (!any)
        return true;
    const uint64_t span = high - low + 1;
    if (span == 0)
        return false;  // nodes of every number: no distance holds them all
    // A part is [from, to) of distances; `at` is at or above the last
    // distance its thread took, so that what lies above may be given away.
    // Its thread writes `at` at every record: each part has a cache line of
    // its own, which the other threads' parts would otherwise keep taking
    // away.
    struct alignas(64) Part {
        uint64_t from = 0;
        uint64_t at = 0;
        uint64_t to = 0;
        std::mutex lock;
    };
    std::vector<Part> all(kMostParts);
    std::mutex partsLock;
    threads = size_t(std::min<uint64_t>(threads, span));
    for (size_t t = 0; t < threads; t++) {
        all[t].from = all[t].at = span / threads * t;
        all[t].to = t + 1 == threads ? span : span / threads * (t + 1);
    }
    size_t made = threads;
    std::atomic<bool> failed{false};
    RunParallel(threads, [&](size_t thread) {
        PartConnection connection;
        bool ok = connection.Open(fPath);
        auto done = [&](bool fine) {
            if (!fine)
                failed = true;
            connection.Close();
        };
        sqlite3* db = connection.db;
        sqlite3_stmt* select = connection.select;
        sqlite3_stmt* mark = connection.mark;
        if (!ok || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_step(mark) != SQLITE_ROW || sqlite3_column_int(mark, 0) != kCurrent)
            return done(false);
        sqlite3_reset(mark);
        sqlite3_bind_int64(select, 1, int64_t(fDevice));
        ValueRow row{};
        for (size_t part = thread; !failed;) {
            Part& p = all[part];
            uint64_t from, to;
            {
                std::lock_guard<std::mutex> hold(p.lock);
                from = p.at;
                to = p.to;
            }
            int rc = SQLITE_DONE;
            if (from < to) {
                sqlite3_bind_int64(select, 2, int64_t(low + from));
                sqlite3_bind_int64(select, 3, int64_t(low + to - 1));
                while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
                    row.node = ino_t(sqlite3_column_int64(select, 0));
                    {
                        // Another thread may have taken the part's end.
                        std::lock_guard<std::mutex> hold(p.lock);
                        uint64_t at = uint64_t(row.node) - low;
                        if (at >= p.to) {
                            rc = SQLITE_DONE;
                            break;
                        }
                        p.at = at;
                    }
                    size_t size = 0;
                    if (const char* packed = TakeRecordRow(select, row, &size))
                        each(thread, part, row, packed, size);
                }
                sqlite3_reset(select);
            }
            if (rc != SQLITE_DONE)
                return done(false);
            {
                std::lock_guard<std::mutex> hold(p.lock);
                p.at = p.to;  // nothing left here to give away
            }
            // The largest part left, halved: its upper half is this thread's.
            std::lock_guard<std::mutex> hold(partsLock);
            if (made == kMostParts)
                break;
            size_t largest = kMostParts;
            uint64_t most = 1;
            for (size_t k = 0; k < made; k++) {
                std::lock_guard<std::mutex> look(all[k].lock);
                if (all[k].to - all[k].at > most) {
                    most = all[k].to - all[k].at;
                    largest = k;
                }
            }
            if (largest == kMostParts)
                break;
            Part& victim = all[largest];
            Part& mine = all[made];
            {
                std::lock_guard<std::mutex> look(victim.lock);
                uint64_t cut = victim.at + (victim.to - victim.at) / 2 + 1;
                if (cut >= victim.to)
                    break;
                mine.from = mine.at = cut;
                mine.to = victim.to;
                victim.to = cut;
            }
            part = made++;
        }
        done(true);
    });
    if (failed)
        return false;
    parts->resize(made);
    for (size_t k = 0; k < made; k++)
        (*parts)[k] = k;
    std::sort(parts->begin(), parts->end(), [&](size_t a, size_t b) { return all[a].from < all[b].from; });
    return true;
}

template <typename Each>
void IndexStore::StepRecords(Each&& each)
{
    if (!fDb || fFailed)
        return;
    sqlite3_stmt* select = fSelectValues;
    sqlite3_bind_int64(select, 1, int64_t(fDevice));
    int rc;
    ValueRow row{};
    bool damaged = false;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        row.node = ino_t(sqlite3_column_int64(select, 0));
        size_t size = 0;
        const char* packed = TakeRecordRow(select, row, &size);
        if (packed && !each(row, packed, size))
            damaged = true;
    }
    sqlite3_reset(select);
    sqlite3_clear_bindings(select);
    // A garbled record is damage like any other: the store starts over.
    if (rc != SQLITE_DONE || damaged)
        Fail("select");
}

}  // namespace platform
