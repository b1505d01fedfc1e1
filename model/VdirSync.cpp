// The sync pass. It reads only what changed: a file whose fingerprint
// (device, node, change time, size) is as the last pass left it is taken as
// unchanged without opening it, so a pass over an untouched address book
// costs about one stat a file on each side.
#include "model/VdirSync.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/CardPerson.h"
#include "model/CardReader.h"
#include "model/CardWriter.h"
#include "model/PersonFile.h"
#include "model/PersonImport.h"
#include "model/SyncState.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"
#include "platform/storage/File.h"
#include "platform/storage/Node.h"
#include "platform/storage/Path.h"
#include "platform/storage/Trash.h"
#include "platform/support/WorkerPool.h"

namespace rw {

namespace {

// A card file larger than this is not a contact card.
constexpr size_t kMaxCardFile = CardReader::kMaxCard;
// A file changed this recently may change again within the same tick of
// the file system's clock without its fingerprint moving: read it next time.
constexpr int64_t kRacyNanoseconds = 100'000'000;
constexpr size_t kMaxUidLeaf = 128;
// Threads of a pass at once, and the least a thread gets. Reading a person
// is some forty system calls that share little in the kernel, so more
// threads read persons; writes into one folder wait on each other there.
constexpr unsigned kMaxReaders = 8;
constexpr unsigned kMaxPersonReaders = 14;
constexpr size_t kReadsPerThread = 64;
const char kConflictMark[] = " (conflict copy)";

int64_t Nanoseconds(const struct timespec& t)
{
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t Now()
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return Nanoseconds(t);
}

SyncFingerprint PrintOf(const struct stat& st)
{
    SyncFingerprint p;
    p.device = uint64_t(st.st_dev);
    p.node = uint64_t(st.st_ino);
    p.changed = Nanoseconds(st.st_ctim);
    p.size = uint64_t(st.st_size);
    return p;
}

// What the state keeps: a recent change time is not trusted.
SyncFingerprint Trusted(SyncFingerprint p, int64_t now)
{
    if (now - p.changed < kRacyNanoseconds)
        p.changed = 0;
    return p;
}

bool Matches(const SyncRecord* r, const SyncFingerprint& stored, const SyncFingerprint& now)
{
    return r && stored.changed != 0 && stored == now;
}

// The 41 "META:" attributes and our own of a file, as the codec sees them.
bool ReadPerson(const std::string& path, CardPerson* person)
{
    BNode node;
    if (node.SetToFile(path.c_str()) != B_OK)
        return false;
    // The names first: a person rarely has all of ours, and asking for an
    // absent attribute costs a call that fails. When the list cannot be
    // had, every name is asked for.
    std::vector<std::string> present;
    char name[B_ATTR_NAME_LENGTH];
    status_t listing;
    while ((listing = node.GetNextAttrName(name)) == B_OK)
        present.emplace_back(name);
    bool listed = listing == B_ENTRY_NOT_FOUND;
    auto has = [&](const char* name) {
        return !listed || std::find(present.begin(), present.end(), std::string_view(name)) != present.end();
    };
    CardAttributes attributes;
    std::string text;
    for (int i = 0; i <= F_END; i++) {
        const char* name = PersonAttributeName(FIELDS(i));
        if (has(name) && node.ReadAttrText(name, &text) == B_OK)
            attributes.emplace_back(name, text);
    }
    for (const char* name : {kCardUidAttribute, kCardRevAttribute, kCardExtraAttribute})
        if (has(name) && node.ReadAttrText(name, &text) == B_OK)
            attributes.emplace_back(name, text);
    *person = FromAttributes(attributes);
    return true;
}

// Stores a UID with a person, as export does, with its terminating zero;
// `print` receives the file's fingerprint afterwards.
status_t WriteUid(const std::string& path, const std::string& uid, SyncFingerprint* print)
{
    BNode node;
    if (node.SetToFile(path.c_str()) != B_OK)
        return B_ENTRY_NOT_FOUND;
    ssize_t wrote = node.WriteAttr(kCardUidAttribute, B_STRING_TYPE, 0, uid.c_str(), uid.size() + 1);
    struct stat st;
    if (wrote >= 0 && node.GetStat(&st) == B_OK)
        *print = PrintOf(st);
    return wrote >= 0 ? B_OK : wrote == B_DEVICE_FULL ? B_DEVICE_FULL : B_ERROR;
}

std::string HashOf(const CardPerson& person)
{
    std::string seed;
    for (const auto& [name, value] : ToAttributes(person)) {
        seed += name;
        seed += '\0';
        seed += value;
        seed += '\0';
    }
    return CardWriter::StableUid(seed);
}

bool ReadWhole(const BDirectory& dir, const char* leaf, std::string* bytes, std::string* why)
{
    BFile file;
    status_t status = dir.OpenFile(leaf, &file, B_READ_ONLY);
    if (status == B_OK)
        status = file.ReadToEnd(bytes, kMaxCardFile);
    if (status == B_BUFFER_OVERFLOW)
        *why = "the file is larger than a card may be";
    else if (status != B_OK)
        *why = status_text(status);
    return status == B_OK;
}

// Runs work(i) for every i below n, on a few threads when there is much to
// do: `files`, the files the pieces touch together, when not one a piece.
template <typename Work>
void ForEach(size_t n, Work work, size_t files = SIZE_MAX, unsigned most = kMaxReaders)
{
    unsigned threads = std::min<unsigned>(most, std::max(1u, std::thread::hardware_concurrency()));
    if ((files == SIZE_MAX ? n : files) < kReadsPerThread * 2 || n < 2 || threads < 2) {
        for (size_t i = 0; i < n; i++)
            work(i);
        return;
    }
    // Handed out a few at a time: one shared counter taken for every
    // piece costs more than a cheap piece.
    const size_t chunk = std::clamp<size_t>(n / (threads * 16), 1, 64);
    std::atomic<size_t> next{0};
    platform::RunParallel(threads, [&](size_t) {
        for (size_t k; (k = next.fetch_add(chunk)) < n;)
            for (size_t end = std::min(n, k + chunk); k < end; k++)
                work(k);
    });
}

// Record numbers by a 64-bit key (a node, a hash of a name), in one
// allocation: a pass looks up every file once, and a node-based map would
// cost an allocation a record. Keys may repeat; Find visits each.
class RecordTable {
public:
    explicit RecordTable(size_t n = 0)
    {
        size_t size = 16;
        while (size < n * 2)
            size *= 2;
        fSlots.assign(size, Slot());
    }
    void Insert(uint64_t key, uint32_t record)
    {
        for (size_t s = Start(key);; s = (s + 1) & (fSlots.size() - 1))
            if (fSlots[s].record == kNone) {
                fSlots[s] = {key, record};
                return;
            }
    }
    // The first record of `key` that `accept` takes, or kNone.
    template <typename Accept>
    uint32_t Find(uint64_t key, Accept accept) const
    {
        for (size_t s = Start(key); fSlots[s].record != kNone; s = (s + 1) & (fSlots.size() - 1))
            if (fSlots[s].key == key && accept(fSlots[s].record))
                return fSlots[s].record;
        return kNone;
    }
    static constexpr uint32_t kNone = UINT32_MAX;

private:
    struct Slot {
        uint64_t key = 0;
        uint32_t record = kNone;
    };
    size_t Start(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 17) & (fSlots.size() - 1); }
    std::vector<Slot> fSlots;
};

uint64_t NodeKey(const SyncFingerprint& p)
{
    return p.node ^ (p.device << 40);
}

struct PersonSide {
    std::string path;
    SyncFingerprint print;
    std::string hash;
    bool read = false;
    bool known = false;  // found as its record says: the record has its UID
    std::unique_ptr<CardPerson> person;  // when read: a CardPerson is large
};

struct CardSide {
    std::string leaf;
    SyncFingerprint print;
    std::string hash;
    bool read = false;
    bool known = false;  // found as its record says: the record has its UID
    std::unique_ptr<CardPerson> person;  // when read: a CardPerson is large
};

// A side as its record has it (its file found unchanged): where it is, its
// fingerprint and hash.
template <typename Side>
void AsRecorded(Side& side, std::string Side::*where, const std::string& value, const SyncFingerprint& print,
                const std::string& hash)
{
    side.*where = value;
    side.print = print;
    side.hash = hash;
    side.known = true;
}

std::string NameOf(const CardPerson& p, const std::string& fallback)
{
    return p.fullName.empty() ? fallback : p.fullName;
}

std::string Plural(size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Pass {
public:
    Pass(const std::string& vdir, const std::string& people, VdirSyncReport* report)
        : fVdir(vdir), fPeople(people), fReport(report), fImport(people)
    {
    }

    status_t Run(const VdirSync::PersonLister& listPersons, std::string* error);

private:
    // The fingerprints of both sides, taken while the state loads; the
    // scans then match them with the records and read what changed.
    void StatPersons(const std::vector<std::string>& persons, const std::string& trash);
    // Once the state is loaded: the records in order and by each side's key.
    void IndexRecords();
    status_t StatCards(std::string* error);
    void ScanPersons(const std::vector<std::string>& persons);
    void ScanCards();
    void GiveUids();
    // `r`: the record of `uid`, or none.
    void Decide(const std::string& uid, const SyncRecord* r);
    void Record(const std::string& uid, const std::string& leaf, const std::string& path);

    bool EnsureRead(PersonSide& p);
    bool EnsureRead(CardSide& c);
    // The person as its card should now be: what the card holds that no
    // person file had room for (a photo) stays on the card.
    CardPerson Keeping(const CardPerson& person, CardSide* card);
    // Writes the person's card to `leaf` (replacing it, or a new name when
    // `fresh`); true when written. `leaf` receives the name used.
    bool WriteCard(const CardPerson& person, std::string* leaf, bool fresh);
    // The cards of new persons, written on a few threads.
    void WriteNewCards();
    bool UpdatePerson(const CardSide& c, std::string* path);
    bool CreatePerson(const CardPerson& person, const std::string& leaf, std::string* path);
    bool OpenImport();

    std::string fVdir, fPeople;
    VdirSyncReport* fReport;
    PersonImport fImport;
    bool fImportOpen = false;
    BDirectory fDir;
    BFile fLock;  // held locked while the pass lasts; closing it unlocks
    SyncState fState;
    // The records in their order, and where the scans found each side as
    // the record left it: the number of the file in its scan + 1, or 0.
    // An untouched pair costs these and nothing else.
    std::vector<const SyncRecord*> fRecords;
    std::vector<std::string> fListed;  // the paths of the persons
    std::vector<uint32_t> fPersonAt, fCardAt;
    RecordTable fByNode;  // by the node of the person file
    RecordTable fByLeaf;  // by a hash of the card's name
    struct PersonScan {
        std::vector<SyncFingerprint> prints;  // of each listed path
        std::vector<char> found;              // a regular file, not in the trash
    } fPersonScan;
    struct CardScan {
        std::string names;  // the leaves, each ending in a zero
        std::vector<size_t> starts;
        std::vector<SyncFingerprint> prints;
        std::vector<char> found;
        const char* Leaf(size_t n) const { return names.c_str() + starts[n]; }
    } fCardScan;
    // The number of the record of `uid`, or RecordTable::kNone.
    uint32_t RecordOf(const std::string& uid) const;
    std::unordered_map<std::string, PersonSide> fPersons;  // by UID, those not marked in fPersonAt
    std::unordered_map<std::string, CardSide> fCards;      // by UID, those not marked in fCardAt
    std::vector<PersonSide> fNewPersons;         // without a UID yet
    std::set<std::string> fUnreadable;           // UIDs whose card could not be read this time
    std::set<std::string> fUnreadableLeaves;
    std::map<std::string, SyncRecord> fNext;     // the state after the pass
    struct Pending {
        std::string uid, leaf, path;
        // The fingerprints of sides this pass did not write, or none.
        const SyncFingerprint* personPrint = nullptr;
        const SyncFingerprint* cardPrint = nullptr;
    };
    std::vector<Pending> fToRecord;
    std::vector<const std::string*> fKept;  // UIDs whose record stays as it was (the records' keys)
    struct NewCard {
        const std::string* uid;  // the key of `side` in fPersons
        PersonSide* side;        // read; its person is let go once the card is written
    };
    std::vector<NewCard> fNewCards;
    std::unordered_map<std::string, std::string> fHashAfter[2];  // UID -> hash written: persons, cards
    std::unordered_map<std::string, SyncFingerprint> fPrintAfter[2];  // taken right after a write
    std::unordered_set<std::string> fWrotePerson;                // UIDs whose person file this pass wrote
};

status_t Pass::Run(const VdirSync::PersonLister& listPersons, std::string* error)
{
    if (status_t opened = fDir.SetTo(fVdir.c_str()); opened != B_OK) {
        *error = "cannot open the vdir " + fVdir + ": " + status_text(opened);
        return B_ENTRY_NOT_FOUND;
    }
    // One pass over a vdir at a time, whichever program runs it (the
    // window's service, roster): the other waits for it to end. Opened for
    // reading, so that taking the lock writes nothing.
    std::string folder;
    if (SyncState::FolderPath(&folder) == B_OK) {
        std::string lock = folder + "/" + SyncState::LeafFor(fVdir) + ".lock";
        if (fLock.SetToEntry(lock.c_str(), B_READ_ONLY | B_CREATE_FILE, 0600) == B_OK)
            fLock.Lock(true);
    }
    fState = SyncState(fVdir);
    // What lies in the trash is no longer a person of the address book.
    std::string trash = trash_directory();
    BDirectory trashDir(trash.c_str());
    BEntry trashEntry;
    BPath resolved;
    if (trashDir.GetEntry(&trashEntry) == B_OK && trashEntry.GetPath(&resolved) == B_OK)
        trash = resolved.Path();
    trash += "/";
    // The state loads and the cards are stat-ed while the persons are
    // listed and stat-ed: none of these needs the others (and the lock is
    // held, so what they see stays).
    std::string cardError, stateError, listError;
    status_t cardStatus = B_OK;
    status_t status = B_OK;
    std::vector<std::string>& persons = fListed;
    bool listed;
    {
        std::jthread cardStats([&] { cardStatus = StatCards(&cardError); });
        std::jthread state([&] {
            if ((status = fState.Load(&stateError)) == B_OK)
                IndexRecords();
        });
        listed = listPersons(&persons, &listError);
        if (listed)
            StatPersons(persons, trash);
    }
    if (!listed) {
        *error = listError;
        return B_ERROR;
    }
    if (status != B_OK) {
        *error = stateError;
        return status;
    }
    if (cardStatus != B_OK) {
        *error = cardError;
        return cardStatus;
    }
    ScanPersons(persons);
    ScanCards();
    GiveUids();

    // Every UID once, in order: the records' (sorted already) and those
    // only one side has. A set of them all would cost a node a UID.
    std::vector<const std::string*> extra;
    const auto& known = fState.Records();
    for (const auto& [uid, p] : fPersons)
        if (!p.known && !known.count(uid))
            extra.push_back(&uid);
    for (const auto& [uid, c] : fCards)
        if (!c.known && !known.count(uid) && !fPersons.count(uid))
            extra.push_back(&uid);
    std::sort(extra.begin(), extra.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    auto next = extra.begin();
    for (size_t i = 0; i < fRecords.size(); i++) {
        const SyncRecord& r = *fRecords[i];
        for (; next != extra.end() && **next < r.uid; ++next)
            Decide(**next, nullptr);
        if (fPersonAt[i] != 0 && fCardAt[i] != 0) {
            // Both found as the last pass left them: its record stays.
            fReport->unchanged++;
            fKept.push_back(&r.uid);
            continue;
        }
        // One side found as it was: the decision needs it beside the other.
        if (fPersonAt[i] != 0)
            AsRecorded(fPersons[r.uid], &PersonSide::path, r.person, r.personPrint, r.personHash);
        if (fCardAt[i] != 0)
            AsRecorded(fCards[r.uid], &CardSide::leaf, r.card, r.cardPrint, r.cardHash);
        Decide(r.uid, &r);
    }
    for (; next != extra.end(); ++next)
        Decide(**next, nullptr);
    WriteNewCards();

    // Fingerprints are taken after every write, so that what this pass did
    // is not seen as a change by the next.
    int64_t now = Now();
    for (const Pending& p : fToRecord) {
        SyncRecord r;
        r.uid = p.uid;
        r.card = p.leaf;
        r.person = p.path;
        // Where the write itself told the fingerprint, no stat is needed.
        const SyncFingerprint* personPrint = p.personPrint;
        const SyncFingerprint* cardPrint = p.cardPrint;
        if (auto it = fPrintAfter[0].find(p.uid); !personPrint && it != fPrintAfter[0].end())
            personPrint = &it->second;
        if (auto it = fPrintAfter[1].find(p.uid); !cardPrint && it != fPrintAfter[1].end())
            cardPrint = &it->second;
        struct stat ps, cs;
        if ((!personPrint && get_entry_stat(p.path.c_str(), &ps) != B_OK) ||
            (!cardPrint && fDir.GetStatFor(p.leaf.c_str(), &cs) != B_OK))
            continue;  // gone already: the next pass sees a deletion
        r.personPrint = Trusted(personPrint ? *personPrint : PrintOf(ps), now);
        r.cardPrint = Trusted(cardPrint ? *cardPrint : PrintOf(cs), now);
        for (int side = 0; side < 2; side++)
            if (auto it = fHashAfter[side].find(p.uid); it != fHashAfter[side].end())
                (side == 0 ? r.personHash : r.cardHash) = it->second;
        // Mostly in the order of the UIDs: at the end, where the hint finds it.
        fNext.insert_or_assign(fNext.end(), p.uid, std::move(r));
    }
    // The records of untouched pairs move over as they are.
    auto& records = fState.Records();
    if (fNext.empty() && fKept.size() == records.size())
        return B_OK;  // every record kept, nothing new: the state file stays as it is
    std::vector<decltype(records.extract(records.begin()))> kept;
    kept.reserve(fKept.size());
    for (const std::string* uid : fKept)
        kept.push_back(records.extract(*uid));
    // Nothing new: the state file stays as it is, unread and unwritten.
    bool same = fNext == records;
    for (auto& node : kept)
        fNext.insert(std::move(node));
    if (same)
        return B_OK;
    records = std::move(fNext);
    if (fState.Save(error) != B_OK) {
        fReport->failures.push_back(*error);
        error->clear();
    }
    return B_OK;
}

uint32_t Pass::RecordOf(const std::string& uid) const
{
    auto it = std::lower_bound(fRecords.begin(), fRecords.end(), uid,
                               [](const SyncRecord* r, const std::string& u) { return r->uid < u; });
    return it != fRecords.end() && (*it)->uid == uid ? uint32_t(it - fRecords.begin()) : RecordTable::kNone;
}

void Pass::IndexRecords()
{
    fRecords.reserve(fState.Records().size());
    for (const auto& [uid, r] : fState.Records())
        fRecords.push_back(&r);
    fPersonAt.assign(fRecords.size(), 0);
    fCardAt.assign(fRecords.size(), 0);
    fByNode = RecordTable(fRecords.size());
    fByLeaf = RecordTable(fRecords.size());
    for (size_t i = 0; i < fRecords.size(); i++) {
        fByNode.Insert(NodeKey(fRecords[i]->personPrint), uint32_t(i));
        fByLeaf.Insert(std::hash<std::string_view>()(fRecords[i]->card), uint32_t(i));
    }
}

void Pass::StatPersons(const std::vector<std::string>& persons, const std::string& trash)
{
    fPersonScan.prints.assign(persons.size(), SyncFingerprint());
    fPersonScan.found.assign(persons.size(), 0);
    // The paths come sorted, so a folder's persons lie together: each is
    // stat-ed by its leaf from its folder, one name to look up, not a path.
    // A large folder (every person in ~/people) is shared out in pieces.
    constexpr size_t kMostInRun = 256;
    std::vector<size_t> runs;
    for (size_t i = 0; i < persons.size(); i++) {
        size_t slash = persons[i].rfind('/');
        if (i == 0 || i - runs.back() == kMostInRun || slash != persons[i - 1].rfind('/') ||
            persons[i].compare(0, slash, persons[i - 1], 0, slash) != 0)
            runs.push_back(i);
    }
    runs.push_back(persons.size());
    ForEach(runs.size() - 1, [&](size_t run) {
        const std::string& first = persons[runs[run]];
        size_t slash = first.rfind('/');
        if (slash == std::string::npos || first.compare(0, trash.size(), trash) == 0)
            return;  // not a full path, or in the trash: not found
        BDirectory folder(first.substr(0, slash + (slash == 0)).c_str());
        for (size_t i = runs[run]; i < runs[run + 1]; i++) {
            struct stat st;
            bool found = folder.GetStatFor(persons[i].c_str() + slash + 1, &st) == B_OK && S_ISREG(st.st_mode);
            fPersonScan.found[i] = found;
            if (found)
                fPersonScan.prints[i] = PrintOf(st);
        }
    }, persons.size());
}

void Pass::ScanPersons(const std::vector<std::string>& persons)
{
    // The fingerprints first (StatPersons); then the files that changed are
    // read, by a few threads, since reading 41 attributes costs forty
    // system calls. A file found as its record left it is only marked,
    // never copied.
    const std::vector<SyncFingerprint>& prints = fPersonScan.prints;
    const std::vector<char>& found = fPersonScan.found;
    // Each file's record, looked up on a few threads (each lookup waits on
    // memory), then taken in order.
    std::vector<uint32_t> matched(persons.size(), RecordTable::kNone);
    ForEach(persons.size(), [&](size_t at) {
        if (found[at])
            matched[at] = fByNode.Find(NodeKey(prints[at]), [&](uint32_t i) {
                const SyncRecord* r = fRecords[i];
                return Matches(r, r->personPrint, prints[at]) && r->person == persons[at];
            });
    });
    std::vector<size_t> toRead;
    for (size_t at = 0; at < persons.size(); at++) {
        if (!found[at])
            continue;
        uint32_t record = matched[at];
        if (record != RecordTable::kNone && fPersonAt[record] == 0)
            fPersonAt[record] = uint32_t(at + 1);
        else
            toRead.push_back(at);
    }
    std::vector<PersonSide> sides(toRead.size());
    std::vector<char> readable(toRead.size(), 0);
    ForEach(toRead.size(), [&](size_t k) {
        PersonSide& side = sides[k];
        side.path = persons[toRead[k]];
        side.print = prints[toRead[k]];
        side.person = std::make_unique<CardPerson>();
        if (!ReadPerson(side.path, side.person.get()))
            return;
        readable[k] = 1;
        side.read = true;
        side.hash = HashOf(*side.person);
    }, SIZE_MAX, kMaxPersonReaders);
    for (size_t k = 0; k < sides.size(); k++) {
        if (!readable[k])
            continue;
        PersonSide& side = sides[k];
        const std::string& uid = side.person->uid;
        if (uid.empty()) {
            fNewPersons.push_back(std::move(side));
            continue;
        }
        // Two files with one UID: the first in the listing keeps it.
        uint32_t record = RecordOf(uid);
        if (record != RecordTable::kNone && fPersonAt[record] != 0) {
            const std::string& other = persons[fPersonAt[record] - 1];
            if (fPersonAt[record] - 1 < toRead[k]) {
                fReport->failures.push_back(side.path + ": has the UID of " + other + " and is left out");
                continue;
            }
            fReport->failures.push_back(other + ": has the UID of " + side.path + " and is left out");
            fPersonAt[record] = 0;
        }
        std::string path = side.path;
        auto [at, fresh] = fPersons.emplace(uid, std::move(side));
        if (!fresh && at->second.path != path)
            fReport->failures.push_back(path + ": has the UID of " + at->second.path + " and is left out");
    }
}

status_t Pass::StatCards(std::string* error)
{
    // The names one after the other, each with its zero: one buffer, not a
    // string a card.
    std::string& names = fCardScan.names;
    std::vector<size_t>& starts = fCardScan.starts;
    std::string name;
    status_t listing;
    while ((listing = fDir.GetNextName(&name)) == B_OK) {
        std::string_view leaf(name);
        // Hidden names are temporary files, ours or vdirsyncer's.
        if (leaf.empty() || leaf[0] == '.' || leaf.size() < 5 || leaf.substr(leaf.size() - 4) != ".vcf")
            continue;
        starts.push_back(names.size());
        names.append(leaf);
        names += '\0';
    }
    if (listing != B_ENTRY_NOT_FOUND) {
        *error = "cannot read the vdir " + fVdir + ": " + status_text(listing);
        return B_ERROR;
    }
    fCardScan.prints.assign(starts.size(), SyncFingerprint());
    fCardScan.found.assign(starts.size(), 0);
    ForEach(starts.size(), [&](size_t i) {
        struct stat st;
        bool found = fDir.GetStatFor(fCardScan.Leaf(i), &st) == B_OK && S_ISREG(st.st_mode);
        fCardScan.found[i] = found;
        if (found)
            fCardScan.prints[i] = PrintOf(st);
    });
    return B_OK;
}

void Pass::ScanCards()
{
    const std::vector<size_t>& starts = fCardScan.starts;
    const std::vector<SyncFingerprint>& prints = fCardScan.prints;
    const std::vector<char>& found = fCardScan.found;
    auto leafAt = [&](size_t n) { return fCardScan.Leaf(n); };
    // Every card found as its record left it is marked before any other is
    // read, so that a copy of it is seen as a second holder of its UID.
    // The records are looked up on a few threads, then taken in order.
    std::vector<uint32_t> matched(starts.size(), RecordTable::kNone);
    ForEach(starts.size(), [&](size_t n) {
        if (!found[n])
            return;
        std::string_view name(leafAt(n));
        matched[n] = fByLeaf.Find(std::hash<std::string_view>()(name),
                                  [&](uint32_t i) { return fRecords[i]->card == name; });
    });
    std::vector<std::pair<size_t, const SyncRecord*>> toRead;
    for (size_t n = 0; n < starts.size(); n++) {
        if (!found[n])
            continue;
        uint32_t record = matched[n];
        const SyncRecord* r = record == RecordTable::kNone ? nullptr : fRecords[record];
        if (Matches(r, r ? r->cardPrint : SyncFingerprint(), prints[n]))
            fCardAt[record] = uint32_t(n + 1);
        else
            toRead.emplace_back(n, r);
    }
    fCards.reserve(toRead.size());
    std::string bytes;
    for (const auto& item : toRead) {
        // Named, not bound: a lambda below uses them.
        const size_t n = item.first;
        const SyncRecord* r = item.second;
        std::string leaf(leafAt(n));
        CardSide side;
        side.leaf = leaf;
        side.print = prints[n];
        std::string why;
        auto refuse = [&](const std::string& message) {
            fReport->refused.push_back(leaf + ": " + message);
            fUnreadableLeaves.insert(leaf);
            if (r)
                fUnreadable.insert(r->uid);
        };
        if (!ReadWhole(fDir, leaf.c_str(), &bytes, &why)) {
            refuse(why);
            continue;
        }
        std::istringstream in(bytes);
        CardReader reader(in);
        CardProblem problem;
        side.person = std::make_unique<CardPerson>();
        CardReader::Status status = reader.Next(*side.person, problem);
        if (status == CardReader::Status::End) {
            refuse("holds no card");
            continue;
        }
        if (status == CardReader::Status::Refused) {
            refuse(problem.message);
            continue;
        }
        CardPerson second;
        if (reader.Next(second, problem) != CardReader::Status::End) {
            refuse("holds more than one card");
            continue;
        }
        side.read = true;
        side.hash = CardWriter::StableUid(bytes);
        // A card without UID is known by its file name, as vdirsyncer knows it.
        if (side.person->uid.empty())
            side.person->uid = leaf.substr(0, leaf.size() - 4);
        const std::string& uid = side.person->uid;
        // Two cards with one UID: the first in the folder keeps it.
        uint32_t same = RecordOf(uid);
        if (same != RecordTable::kNone && fCardAt[same] != 0) {
            const char* other = leafAt(fCardAt[same] - 1);
            if (fCardAt[same] - 1 < n) {
                fReport->refused.push_back(leaf + ": has the UID of " + other + " and is left alone");
                fUnreadableLeaves.insert(leaf);
                continue;
            }
            fReport->refused.push_back(std::string(other) + ": has the UID of " + leaf + " and is left alone");
            fUnreadableLeaves.insert(other);
            fCardAt[same] = 0;
        }
        auto [at, fresh] = fCards.emplace(uid, std::move(side));
        if (!fresh) {
            fReport->refused.push_back(leaf + ": has the UID of " + at->second.leaf + " and is left alone");
            fUnreadableLeaves.insert(leaf);
        }
    }
}

void Pass::GiveUids()
{
    // The derived UIDs are hashes of all the values: computed by a few
    // threads, then made unique in order.
    std::vector<std::string> given(fNewPersons.size());
    ForEach(fNewPersons.size(), [&](size_t i) { given[i] = CardWriter::UidFor(*fNewPersons[i].person); });
    std::set<std::string> taken;
    for (size_t i = 0; i < fNewPersons.size(); i++) {
        std::string uid = std::move(given[i]);
        // Two persons of the same values would share the derived UID.
        for (int n = 2; fPersons.count(uid) || fCards.count(uid) || fState.Records().count(uid) || taken.count(uid);
             n++)
            uid = CardWriter::StableUid(uid + "\n" + fNewPersons[i].path + "\n" + std::to_string(n));
        taken.insert(uid);
        given[i] = uid;
    }
    std::vector<status_t> stored(fNewPersons.size());
    std::vector<SyncFingerprint> prints(fNewPersons.size());
    fPersons.reserve(fPersons.size() + fNewPersons.size());
    fWrotePerson.reserve(fNewPersons.size());
    ForEach(fNewPersons.size(), [&](size_t i) {
        stored[i] = WriteUid(fNewPersons[i].path, given[i], &prints[i]);
        if (stored[i] == B_OK) {
            fNewPersons[i].person->uid = given[i];
            fNewPersons[i].hash = HashOf(*fNewPersons[i].person);
        }
    });
    for (size_t i = 0; i < fNewPersons.size(); i++) {
        PersonSide& side = fNewPersons[i];
        if (stored[i] != B_OK) {
            fReport->failures.push_back(side.path + ": cannot store its UID: " + status_text(stored[i]));
            continue;
        }
        fWrotePerson.insert(given[i]);
        if (prints[i].node != 0)
            fPrintAfter[0][given[i]] = prints[i];
        fPersons.emplace(given[i], std::move(side));
    }
    fNewPersons.clear();
}

bool Pass::EnsureRead(PersonSide& p)
{
    if (p.read)
        return true;
    p.person = std::make_unique<CardPerson>();
    if (!ReadPerson(p.path, p.person.get()))
        return false;
    p.read = true;
    return true;
}

bool Pass::EnsureRead(CardSide& c)
{
    if (c.read)
        return true;
    std::string bytes, why;
    if (!ReadWhole(fDir, c.leaf.c_str(), &bytes, &why))
        return false;
    std::istringstream in(bytes);
    CardReader reader(in);
    CardProblem problem;
    c.person = std::make_unique<CardPerson>();
    if (reader.Next(*c.person, problem) != CardReader::Status::Card)
        return false;
    if (c.person->uid.empty())
        c.person->uid = c.leaf.substr(0, c.leaf.size() - 4);
    c.read = true;
    return true;
}

CardPerson Pass::Keeping(const CardPerson& person, CardSide* card)
{
    CardPerson out = person;
    if (!card || !EnsureRead(*card))
        return out;
    // The window never edits these lines: one the person lacks was dropped
    // for room when the card came in.
    std::vector<std::string> lines = out.ExtraLines();
    std::set<std::string> have(lines.begin(), lines.end());
    bool added = false;
    for (const std::string& line : card->person->ExtraLines())
        if (!have.count(line)) {
            lines.push_back(line);
            added = true;
        }
    if (added)
        out.SetExtraLines(lines);
    return out;
}

// Writes a card into the vdir: to a hidden temporary name (or none), then
// renamed to `leaf` (replacing it, or, when `fresh`, never replacing a file
// it did not read: another name is taken). Safe to call from several threads.
bool PutCard(const BDirectory& dir, const CardPerson& person, std::string* leaf, bool fresh, std::string* hash,
             SyncFingerprint* print, std::string* error)
{
    CardWriteOptions options;
    options.rev = CardWriter::Timestamp(time(nullptr));
    std::string bytes = CardWriter::Write(person, options);
    *hash = CardWriter::StableUid(bytes);
    // A new card is made without a name until it is whole: linking it in is
    // one change of the folder, where a temporary name takes two.
    BAtomicFile file;
    // Not flushed to the disk, as vdirsyncer's own copies are not waited
    // for either: a first pass writes thousands, and the server keeps them.
    file.SetSync(false);
    status_t status = file.SetTo(&dir, leaf->c_str(), 0644, fresh);
    if (status == B_OK) {
        ssize_t put = file.Write(bytes.data(), bytes.size());
        if (put != ssize_t(bytes.size()))
            status = put < 0 ? status_t(put) : B_DEVICE_FULL;
    }
    if (status == B_OK && !fresh)
        status = file.Commit();
    for (int n = 2; status == B_OK && fresh; n++) {
        status = file.CommitNew(leaf->c_str());
        if (status != B_FILE_EXISTS || n > 100)
            break;
        *leaf = CardWriter::StableUid(person.uid + "\n" + std::to_string(n)) + ".vcf";
        status = B_OK;
    }
    if (status != B_OK) {
        *error = *leaf + ": cannot be written: " + status_text(status);
        return false;
    }
    struct stat st;
    if (file.GetStat(&st) == B_OK)
        *print = PrintOf(st);
    return true;
}

bool Pass::WriteCard(const CardPerson& person, std::string* leaf, bool fresh)
{
    std::string hash, error;
    SyncFingerprint print;
    if (!PutCard(fDir, person, leaf, fresh, &hash, &print, &error)) {
        fReport->failures.push_back(error);
        return false;
    }
    fHashAfter[1][person.uid] = hash;
    if (print.node != 0)
        fPrintAfter[1][person.uid] = print;
    fReport->cardsWritten++;
    return true;
}

void Pass::WriteNewCards()
{
    struct Result {
        std::string leaf, hash, error;
        SyncFingerprint print;
        bool ok = false;
    };
    std::vector<Result> results(fNewCards.size());
    ForEach(fNewCards.size(), [&](size_t i) {
        results[i].leaf = VdirSync::CardLeafFor(*fNewCards[i].uid);
        results[i].ok =
            PutCard(fDir, *fNewCards[i].side->person, &results[i].leaf, true, &results[i].hash,
                    &results[i].print, &results[i].error);
        // Nothing after the card needs the values; let go of them here, on
        // the writing threads, rather than all at once at the end of the pass.
        fNewCards[i].side->person.reset();
        fNewCards[i].side->read = false;
    });
    // A first pass records every person here: room for all at once.
    fHashAfter[0].reserve(fHashAfter[0].size() + fNewCards.size());
    fHashAfter[1].reserve(fHashAfter[1].size() + fNewCards.size());
    fPrintAfter[1].reserve(fPrintAfter[1].size() + fNewCards.size());
    fToRecord.reserve(fToRecord.size() + fNewCards.size());
    for (size_t i = 0; i < fNewCards.size(); i++) {
        Result& result = results[i];
        if (!result.ok) {
            fReport->failures.push_back(std::move(result.error));
            continue;
        }
        const std::string& uid = *fNewCards[i].uid;
        fHashAfter[1][uid] = std::move(result.hash);
        if (result.print.node != 0)
            fPrintAfter[1][uid] = result.print;
        fReport->cardsWritten++;
        Record(uid, result.leaf, fNewCards[i].side->path);
    }
    fNewCards.clear();
}

bool Pass::OpenImport()
{
    if (fImportOpen)
        return true;
    std::string error;
    if (fImport.Open(&error) != B_OK) {
        fReport->failures.push_back(error);
        return false;
    }
    fImportOpen = true;
    return true;
}

bool Pass::UpdatePerson(const CardSide& c, std::string* path)
{
    PersonImport::Outcome out = fImport.UpdateFile(*path, *c.person);
    if (!out.dropped.empty())
        fReport->dropped.push_back(c.leaf + " (" + NameOf(*c.person, c.leaf) + "): " + out.dropped);
    if (out.result == PersonImport::Result::Refused) {
        fReport->failures.push_back(c.leaf + ": " + out.error);
        return false;
    }
    *path = out.leaf;
    if (out.result == PersonImport::Result::Updated) {
        fReport->personsUpdated++;
        CardPerson now;
        if (ReadPerson(*path, &now))
            fHashAfter[0][c.person->uid] = HashOf(now);
    }
    return true;
}

bool Pass::CreatePerson(const CardPerson& person, const std::string& leaf, std::string* path)
{
    if (!OpenImport())
        return false;
    PersonImport::Outcome out = fImport.CreateNew(person);
    std::string where = leaf + " (" + NameOf(person, person.uid) + ")";
    if (!out.dropped.empty())
        fReport->dropped.push_back(where + ": " + out.dropped);
    if (out.result == PersonImport::Result::Refused) {
        fReport->failures.push_back(where + ": " + out.error);
        return false;
    }
    fReport->personsCreated++;
    *path = fPeople + "/" + out.leaf;
    return true;
}

void Pass::Record(const std::string& uid, const std::string& leaf, const std::string& path)
{
    Pending pending{uid, leaf, path};
    // A side this pass did not write keeps the fingerprint it was found with.
    if (!fHashAfter[0].count(uid)) {
        auto p = fPersons.find(uid);
        if (p != fPersons.end() && p->second.path == path) {
            fHashAfter[0][uid] = p->second.hash;
            if (!fWrotePerson.count(uid))
                pending.personPrint = &p->second.print;
        } else {
            CardPerson now;
            if (!ReadPerson(path, &now))
                return;
            fHashAfter[0][uid] = HashOf(now);
        }
    }
    if (!fHashAfter[1].count(uid)) {
        auto c = fCards.find(uid);
        if (c == fCards.end() || c->second.leaf != leaf)
            return;
        fHashAfter[1][uid] = c->second.hash;
        pending.cardPrint = &c->second.print;
    }
    fToRecord.push_back(std::move(pending));
}

void Pass::Decide(const std::string& uid, const SyncRecord* r)
{
    auto pIt = fPersons.find(uid);
    auto cIt = fCards.find(uid);
    PersonSide* p = pIt == fPersons.end() ? nullptr : &pIt->second;
    CardSide* c = cIt == fCards.end() ? nullptr : &cIt->second;

    // What failed is tried again by the next pass, from the same record,
    // so a failed write never turns into a conflict or a deletion.
    auto keep = [&] {
        if (r)
            fNext[uid] = *r;
    };
    if (fUnreadable.count(uid) && !c) {
        // Its card is there but could not be read: keep everything as it was.
        keep();
        return;
    }
    // The query may not have found a person that is still there (an index
    // behind the files): a person is only taken as deleted when its file is.
    if (!p && r) {
        CardPerson there;
        struct stat st;
        if (get_entry_stat(r->person.c_str(), &st) == B_OK && !ReadPerson(r->person, &there)) {
            fReport->failures.push_back(r->person + ": cannot be read");
            keep();
            return;
        }
        if (there.uid == uid && !r->person.empty() && S_ISREG(st.st_mode)) {
            PersonSide side;
            side.path = r->person;
            side.print = PrintOf(st);
            side.person = std::make_unique<CardPerson>(there);
            side.read = true;
            side.hash = HashOf(there);
            p = &fPersons.emplace(uid, std::move(side)).first->second;
        }
    }
    bool pChanged = p && (!r || p->hash != r->personHash);
    bool cChanged = c && (!r || c->hash != r->cardHash);

    if (p && c) {
        if (r && !pChanged && !cChanged && !p->read && !c->read && p->path == r->person && c->leaf == r->card) {
            // Both found as the last pass left them: its record stays.
            fReport->unchanged++;
            fKept.push_back(&r->uid);
            return;
        }
        std::string path = p->path, leaf = c->leaf;
        if (r && !pChanged && !cChanged) {
            fReport->unchanged++;
        } else if (r && pChanged && !cChanged) {
            if (!EnsureRead(*p) || !WriteCard(Keeping(*p->person, c), &leaf, false))
                return keep();
        } else if (r && cChanged && !pChanged) {
            if (!EnsureRead(*c) || !UpdatePerson(*c, &path))
                return keep();
        } else {
            // Both changed, or both new with one UID.
            if (!EnsureRead(*p) || !EnsureRead(*c))
                return keep();
            bool same = p->person->fullName == c->person->fullName;
            for (int i = 0; i < F_END && same; i++)
                same = p->person->values[i] == c->person->values[i];
            if (same) {
                // The fields agree; what else the card holds comes in.
                if (!UpdatePerson(*c, &path))
                    return keep();
            } else {
                CardPerson copy = *c->person;
                copy.uid = CardWriter::StableUid("conflict\n" + uid + "\n" + c->hash);
                copy.fullName += kConflictMark;
                std::string& last = copy.values[F_LASTNAME].empty() ? copy.values[F_FIRSTNAME]
                                                                    : copy.values[F_LASTNAME];
                last += kConflictMark;
                std::string copyPath, copyLeaf = VdirSync::CardLeafFor(copy.uid);
                if (!CreatePerson(copy, c->leaf, &copyPath))
                    return keep();
                if (WriteCard(copy, &copyLeaf, true))
                    Record(copy.uid, copyLeaf, copyPath);
                if (!WriteCard(Keeping(*p->person, c), &leaf, false))
                    return keep();
                fReport->conflicts.push_back(NameOf(*p->person, uid) +
                                             ": changed here and in the vdir; this version is kept, the vdir's is now \"" +
                                             copy.fullName + "\"");
            }
        }
        Record(uid, leaf, path);
    } else if (p) {
        if (r && !pChanged) {
            // Its card was deleted: the person goes to the trash.
            std::string trashed;
            status_t status = move_to_trash(p->path.c_str(), &trashed);
            if (status != B_OK) {
                fReport->failures.push_back(p->path + ": cannot be moved to the trash: " + status_text(status));
                keep();
            } else {
                fReport->personsTrashed++;
            }
            return;
        }
        if (!EnsureRead(*p))
            return keep();
        if (!r) {
            fNewCards.push_back({&fPersons.find(uid)->first, p});
            return;
        }
        std::string leaf = !fUnreadableLeaves.count(r->card) ? r->card : VdirSync::CardLeafFor(uid);
        fReport->conflicts.push_back(NameOf(*p->person, uid) +
                                     ": its card was deleted while it changed here; the card is written again");
        if (WriteCard(*p->person, &leaf, true))
            Record(uid, leaf, p->path);
        else
            keep();
    } else if (c) {
        if (r && !cChanged) {
            // Its person was deleted: so is the card (the server keeps its history).
            BEntry card(&fDir, c->leaf.c_str());
            if (status_t removed = card.Remove(); removed != B_OK) {
                fReport->failures.push_back(c->leaf + ": cannot be deleted: " + status_text(removed));
                keep();
            } else {
                fReport->cardsDeleted++;
            }
            return;
        }
        if (!EnsureRead(*c))
            return keep();
        if (r)
            fReport->conflicts.push_back(NameOf(*c->person, uid) +
                                         ": deleted here while its card changed; the person is made again");
        std::string path;
        if (CreatePerson(*c->person, c->leaf, &path))
            Record(uid, c->leaf, path);
        else
            keep();
    }
    // Neither side: the record is dropped.
}

}  // namespace

std::string VdirSyncReport::Summary() const
{
    return Plural(cardsWritten, "card", "cards") + " written, " + std::to_string(cardsDeleted) + " deleted, " +
           Plural(personsCreated, "person", "persons") + " created, " + std::to_string(personsUpdated) +
           " updated, " + std::to_string(personsTrashed) + " moved to the trash, " +
           Plural(conflicts.size(), "conflict", "conflicts") + ", " + Plural(refused.size(), "card", "cards") +
           " refused";
}

VdirSync::VdirSync(std::string vdir, std::string people) : fVdir(std::move(vdir)), fPeople(std::move(people)) {}

status_t VdirSync::Run(const std::vector<std::string>& persons, VdirSyncReport* report, std::string* error)
{
    return Run(
        [&](std::vector<std::string>* paths, std::string*) {
            // In order, as every listing is: a folder's persons together.
            *paths = persons;
            std::sort(paths->begin(), paths->end());
            return true;
        },
        report, error);
}

status_t VdirSync::Run(const PersonLister& listPersons, VdirSyncReport* report, std::string* error)
{
    auto pass = std::make_unique<Pass>(fVdir, fPeople, report);
    status_t status = pass->Run(listPersons, error);
    if (fLeaveMemory) {
        // Never freed: the system takes it back with the process, faster
        // than tens of thousands of frees.
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        static auto* left = new std::vector<std::unique_ptr<Pass>>;
        left->push_back(std::move(pass));
    }
    return status;
}

std::string VdirSync::CardLeafFor(const std::string& uid)
{
    // The characters vdirsyncer itself takes as safe in a file name.
    bool safe = !uid.empty() && uid.size() <= kMaxUidLeaf && uid[0] != '.';
    for (char c : uid) {
        if (!safe)
            break;
        safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '-' || c == '+' || c == '@';
    }
    return (safe ? uid : CardWriter::StableUid(uid)) + ".vcf";
}

std::string VdirSync::PersonHash(const std::string& path, bool* isPerson)
{
    CardPerson person;
    bool ok = ReadPerson(path, &person);
    if (isPerson)
        *isPerson = ok;
    return ok ? HashOf(person) : std::string();
}

}  // namespace rw
