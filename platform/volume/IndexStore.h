// The persistent index of one volume: a SQLite database that remembers the
// entries of the volume (to notice changes made while no program ran) and the
// values of the indexed attributes. It is a cache: whatever goes wrong with
// the file, the store starts over empty (or in memory) and the volume's
// reconciling crawl fills it again.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class IndexStore {
public:
    struct Attribute {
        int64_t id;
        std::string name;
        bool complete;
    };

    IndexStore();
    ~IndexStore();
    IndexStore(const IndexStore&) = delete;
    IndexStore& operator=(const IndexStore&) = delete;

    // Opens (or creates) the database at path for the volume (device, root).
    // A file that cannot be used is removed and created anew; when that fails
    // too the store lives in memory. Returns true when the file could be used
    // as it was (false: the store starts empty).
    bool Open(const std::string& path, dev_t device, const std::string& root);
    // True while another program has the index at `path` open as its owner
    // (only the owner writes; others may read the file, which is in WAL mode).
    static bool OwnedElsewhere(const std::string& path);
    // Opens another program's index for reading only (no owner lock, no
    // writes). False when the file is not this volume's index.
    bool OpenForReading(const std::string& path, dev_t device, const std::string& root);
    // The most memory SQLite keeps of the file's pages for this connection.
    void SetCacheSize(size_t bytes);
    // The owner's word to readers. kCurrent: its start's crawl has finished
    // and every folder is watched, so the index says what the files say.
    // kBusy (set when an owner opens the file, before it closes it, and while
    // it reconciles after lost events): wait or read the files. kPartial:
    // some folders have no watch, so the index may lag behind for good.
    enum Mark { kBusy = 0, kCurrent = 1, kPartial = 2 };
    void SetMark(Mark mark);
    Mark ReadMark();
    // Every folder the index knows: node, parent folder, leaf name.
    void LoadDirectories(const std::function<void(ino_t node, ino_t parent, const std::string& name)>& each);
    // Drops everything and starts a fresh database (after a failure).
    void Reset();
    void Close();

    bool InMemory() const { return fInMemory; }
    // Changes to the values the index holds and to its attributes (not the
    // entries nor the marks), counted once committed: a reader of values
    // that began after the count was n read what the index holds while the
    // count is still n.
    uint64_t Writes() const { return fWrites.load(); }
    // Set by any failed statement: the caller resets the store and rewrites.
    bool Failed() const { return fFailed; }

    std::vector<Attribute> LoadAttributes();
    int64_t AddAttribute(const std::string& name, uint32_t type);
    void SetAttributeComplete(int64_t id, bool complete);

    size_t CountEntries();
    // The files with values: an upper bound of any query's answers.
    size_t CountRecords();
    // `stale`: the entry's values were written before the last index was
    // added (a fill cut short leaves such entries).
    void LoadEntries(const std::function<void(ino_t node, ino_t dir, const std::string& name, int64_t ctime,
                         bool isDir, bool stale)>& each);

    // Moves the write-ahead log into the database (after a crawl's many
    // writes), which keeps reads fast.
    void Checkpoint();
    void Begin();
    void Commit();
    // `filled`: the index generation the entry's values were read in.
    void PutEntry(ino_t node, ino_t dir, const std::string& name, int64_t ctime, bool isDir, int64_t filled);
    // Bumped by every AddAttribute.
    int64_t FillGeneration() const { return fFillGeneration; }
    void DeleteEntry(ino_t node);
    // Replaces every stored value of the node with these (attribute id, text);
    // each row also records the node's place.
    struct Value {
        int64_t attribute;
        const std::string* text;  // up to the first zero
        size_t stored;            // the size in the file
    };
    void ReplaceValues(ino_t node, ino_t dir, const std::string& name, const std::vector<Value>& values);

    struct ValueRow {
        ino_t node;
        const char* value;
        size_t valueSize;
        ino_t directory;
        const char* name;
        size_t nameSize;
        size_t stored;  // the value's size in the file
    };
    // One file's values as the index keeps them: `row` has its node and
    // place (value fields unset); Find and Each read its values.
    struct Record {
        const ValueRow& row;
        const char* packed;
        size_t size;
        // The value of the attribute, in `out` (value fields); false when
        // the file has none.
        bool Find(int64_t attribute, ValueRow& out) const;
        // each(attribute id, text, length, stored size) for every value.
        template <typename F>
        void Each(F&& each) const
        {
            UnpackRecord(packed, size, each);
        }
    };
    // Reads a record's packed values (the layout: IndexStore.cpp, Pack):
    // each(attribute id, text, length, stored size); false when the blob is
    // damaged (the values before the damage have been handed out).
    template <typename F>
    static bool UnpackRecord(const char* packed, size_t size, F&& each)
    {
        size_t at = 0;
        while (at < size) {
            uint64_t id, stored, length;
            if (!GetVarint(packed, size, at, id) || !GetVarint(packed, size, at, stored) ||
                !GetVarint(packed, size, at, length) || length > size - at)
                return false;
            each(int64_t(id), packed + at, size_t(length), stored ? size_t(stored - 1) : size_t(length) + 1);
            at += size_t(length);
        }
        return true;
    }
    static bool GetVarint(const char* packed, size_t size, size_t& at, uint64_t& value)
    {
        value = 0;
        for (unsigned shift = 0; shift < 64 && at < size; shift += 7) {
            uint8_t byte = uint8_t(packed[at++]);
            value |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    // Every file with values, in the order of their nodes.
    void ForEachRecord(const std::function<void(const Record&)>& each);
    // The same, with the records unchecked, for a reader that copies them
    // out and reads them later (elsewhere, on several threads): it calls
    // RecordDamaged() for one that UnpackRecord refuses.
    void ForEachUncheckedRecord(const std::function<void(const ValueRow& row, const char* packed, size_t size)>& each);
    // A record was found damaged: damage like any other, the store starts over.
    void RecordDamaged() { Fail("select"); }

    // The records on up to `threads` threads, each on a reading connection
    // of its own that sees the index current (see ReadsInParts): one thread
    // stepping through SQLite's pages was most of a command's time. The
    // nodes are cut into parts, and a thread that is done takes half of
    // what is left of the largest part. `each(thread, part, ...)` sees a
    // part's records in the order of their nodes; `parts` gets the parts in
    // that order (at most kMostParts). Unchecked, as ForEachUncheckedRecord.
    // False, with nothing to trust, when a connection could not be opened,
    // saw the index not current, or failed.
    static constexpr size_t kMostParts = 256;
    // The threads worth reading on: as many as there are cores, up to 8.
    static size_t PartThreads();
    using PartEach = std::function<void(size_t thread, size_t part, const ValueRow& row, const char* packed,
        size_t size)>;
    bool ForEachRecordInParts(size_t threads, const PartEach& each, std::vector<size_t>* parts);
    // A reader reads in parts unless told not to; an owner only when
    // allowed (a command's engine, which watches nothing: the other
    // connections cost a window memory and threads), and outside a
    // transaction of its own, whose writes the other connections would not
    // see. Set after opening.
    void SetReadInParts(bool allowed) { fReadInParts = allowed; }
    bool ReadsInParts() const { return fReadInParts && !fInMemory && (fReader || !fInTransaction); }

    sqlite3* Handle() const { return fDb; }

private:
    bool OpenFile(const std::string& path, bool& reused);
    bool Prepare();
    void Finalize();
    bool Exec(const char* sql);
    size_t Count(const char* sql);
    bool Step(sqlite3_stmt* statement);
    void Fail(const char* what);
    // Steps the records' select; each(row with node and place, packed, size)
    // returns false for a damaged blob.
    template <typename Each>
    void StepRecords(Each&& each);

    sqlite3* fDb = nullptr;
    int fOwnerLock = -1;
    std::string fPath;
    dev_t fDevice = 0;
    std::string fRoot;
    bool fInMemory = false;
    bool fReader = false;
    bool fReadInParts = false;
    // Bumped by every new index; an entry records the one it was written in.
    int64_t fFillGeneration = 0;
    bool fFailed = false;
    bool fInTransaction = false;
    bool fBusy = false;
    std::atomic<uint64_t> fWrites{0};
    bool fWroteInTransaction = false;
    void Wrote();
    sqlite3_stmt* fPutEntry = nullptr;
    sqlite3_stmt* fDeleteEntry = nullptr;
    sqlite3_stmt* fDeleteValues = nullptr;
    sqlite3_stmt* fInsertValue = nullptr;
    sqlite3_stmt* fPutDirectory = nullptr;
    sqlite3_stmt* fDeleteDirectory = nullptr;
    sqlite3_stmt* fSelectValues = nullptr;
    std::string fPacked;  // ReplaceValues' blob, kept for its room
};

}  // namespace platform
