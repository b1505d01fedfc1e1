// The sync state file: one header line, the vdir's path, then one line per
// record, fields separated by tabs, texts percent-encoded so that tabs,
// newlines and '%' in a UID or a path cannot break a line.
#include "model/SyncState.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "model/CardWriter.h"
#include "model/StateFolder.h"
#include "platform/storage/AtomicFile.h"
#include "platform/storage/Directory.h"
#include "platform/storage/Entry.h"

namespace rw {

namespace {

const char kHeader[] = "rosterweaver-sync 1";
constexpr size_t kMaxStateFile = size_t(256) << 20;

// What a text may not hold as it is: tabs, newlines, spaces, '%'.
bool Special(unsigned char c)
{
    // Needs an unsigned byte: as a negative char, the bytes of UTF-8 letters would fall under 0x20
    // and be escaped. They pass through as they are.
    return c <= 0x20 || c == '%' || c == 0x7f;
}

// How much of `text` needs no encoding.
size_t PlainLength(std::string_view text)
{
    size_t plain = 0;
    while (plain < text.size() && !Special(static_cast<unsigned char>(text[plain])))
        plain++;
    return plain;
}

// Appends `text` percent-encoded; most texts need nothing and go in whole.
void EncodeTo(std::string& out, std::string_view text)
{
    static const char* kHex = "0123456789ABCDEF";
    size_t plain = PlainLength(text);
    out.append(text.data(), plain);
    // Goes on from the first special byte, one at a time: "a b%" becomes "a%20b%25", the space
    // 0x20 giving the digits 2 and 0.
    for (size_t i = plain; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (Special(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
}

// Takes capitals only, the form EncodeTo writes; -1 marks anything else.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes EncodeTo and refuses what it would not have left in a text: a raw blank or control byte,
// or a '%' without two hex digits. On false, `out` may hold the part decoded so far.
bool Decode(std::string_view text, std::string* out)
{
    // Most texts need no decoding: taken whole when they hold no '%' and
    // nothing below '!'.
    size_t plain = PlainLength(text);
    if (plain == text.size()) {
        out->assign(text);
        return true;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7f)
            return false;
        if (c != '%') {
            *out += char(c);
            continue;
        }
        // A '%' too near the end gives -1 here instead of reading past the text, so "a%4" is
        // refused.
        int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        *out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Digits only, without sign or blanks. The limit of 20 is the length of the largest uint64_t,
// 18446744073709551615; `value` is set on success only.
bool Number(std::string_view text, uint64_t* value)
{
    if (text.empty() || text.size() > 20)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        uint64_t next = v * 10 + uint64_t(c - '0');
        // Catches wrap-around: for 18446744073709551616 the last step wraps to 0, and 0 / 10 is
        // not the v it came from.
        if (next / 10 != v)
            return false;
        v = next;
    }
    *value = v;
    return true;
}

// The magnitude may be at most INT64_MAX, so negating it cannot overflow. A lone "-" fails because
// Number refuses an empty text.
bool SignedNumber(std::string_view text, int64_t* value)
{
    uint64_t v;
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    if (!Number(text, &v) || v > uint64_t(INT64_MAX))
        return false;
    *value = negative ? -int64_t(v) : int64_t(v);
    return true;
}

// A hash is empty or lowercase hex and '-' (StableUid's form).
bool HashLike(std::string_view text)
{
    if (text.size() > 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'))
            return false;
    return true;
}

// The tab-separated fields of a line, as views into it.
void Split(std::string_view line, std::vector<std::string_view>* fields)
{
    // n tabs give n + 1 fields, empty ones included, so Parse can rely on the count. The views
    // stay valid only as long as the text behind `line`.
    fields->clear();
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields->push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return;
        start = tab + 1;
    }
}

// A number after a tab.
template <typename Number>
void NumberTo(std::string& out, Number n)
{
    // Room for the tab and the longest 64-bit number, 20 characters with its sign, so to_chars
    // cannot run out of space.
    char buffer[24];
    buffer[0] = '\t';
    char* end = std::to_chars(buffer + 1, buffer + sizeof buffer, n).ptr;
    out.append(buffer, size_t(end - buffer));
}

// Four fields, each with its tab in front; ParsePrint reads them back in this same order.
void PrintTo(std::string& out, const SyncFingerprint& p)
{
    NumberTo(out, p.device);
    NumberTo(out, p.node);
    NumberTo(out, p.changed);
    NumberTo(out, p.size);
}

// Reads f[at] to f[at + 3] without a bounds check: Parse has made sure of 13 fields before it
// calls.
bool ParsePrint(const std::vector<std::string_view>& f, size_t at, SyncFingerprint* p)
{
    return Number(f[at], &p->device) && Number(f[at + 1], &p->node) && SignedNumber(f[at + 2], &p->changed) &&
           Number(f[at + 3], &p->size);
}

}  // namespace

SyncState::SyncState(std::string vdir) : fVdir(std::move(vdir)) {}

status_t SyncState::FolderPath(std::string* path)
{
    std::string folder;
    status_t status = StateFolder(&folder);
    if (status != B_OK)
        return status;
    *path = folder + "/sync";
    return create_directory(path->c_str(), 0700);
}

std::string SyncState::LeafFor(const std::string& vdir)
{
    return CardWriter::StableUid(vdir) + ".state";
}

// The map yields the records by UID, so equal states give equal bytes, which Save's comparison
// relies on.
std::string SyncState::Serialize() const
{
    // Written into one string of about its size: no text of its own a field.
    size_t size = sizeof kHeader + fVdir.size() + 1;
    // Eight numbers of at most 21 bytes with their tabs, then 8 for the other separators, the
    // newline and two "-" marks. Escapes can make a text longer; the string then simply grows.
    for (const auto& [uid, r] : fRecords)
        size += r.uid.size() + r.card.size() + r.person.size() + r.personHash.size() + r.cardHash.size() + 8 * 21 + 8;
    std::string out;
    out.reserve(size);
    out += kHeader;
    out += '\n';
    EncodeTo(out, fVdir);
    out += '\n';
    for (const auto& [uid, r] : fRecords) {
        EncodeTo(out, r.uid);
        out += '\t';
        EncodeTo(out, r.card);
        out += '\t';
        EncodeTo(out, r.person);
        PrintTo(out, r.personPrint);
        out += '\t';
        // "-" stands for an empty hash, as Parse refuses an empty field.
        out += r.personHash.empty() ? std::string_view("-") : std::string_view(r.personHash);
        PrintTo(out, r.cardPrint);
        out += '\t';
        out += r.cardHash.empty() ? std::string_view("-") : std::string_view(r.cardHash);
        out += '\n';
    }
    return out;
}

// All or nothing: each failure leaves fRecords empty, and fVdir changes only once the whole text
// has passed.
bool SyncState::Parse(const std::string& text, std::string* error)
{
    fRecords.clear();
    size_t lineNumber = 0, start = 0;
    std::string vdir;
    std::vector<std::string_view> f;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // Serialize ends each line with a newline, so a last line without one means that the file
        // was cut short.
        if (end == std::string::npos) {
            *error = "line " + std::to_string(lineNumber + 1) + ": the file ends inside a line";
            fRecords.clear();
            return false;
        }
        std::string_view line = std::string_view(text).substr(start, end - start);
        start = end + 1;
        lineNumber++;
        auto fail = [&](const char* why) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
            fRecords.clear();
            return false;
        };
        if (lineNumber == 1) {
            if (line != kHeader)
                return fail("not a sync state file");
            continue;
        }
        if (lineNumber == 2) {
            if (!Decode(line, &vdir))
                return fail("a damaged vdir path");
            continue;
        }
        Split(line, &f);
        // UID, card and person are fields 0 to 2, the person's print 3 to 6 and its hash 7, the
        // card's print 8 to 11 and its hash 12.
        if (f.size() != 13)
            return fail("a record needs 13 fields");
        SyncRecord r;
        if (!Decode(f[0], &r.uid) || r.uid.empty() || !Decode(f[1], &r.card) || !Decode(f[2], &r.person))
            return fail("a damaged text");
        if (!ParsePrint(f, 3, &r.personPrint) || !ParsePrint(f, 8, &r.cardPrint))
            return fail("a damaged number");
        r.personHash = f[7] == "-" ? std::string() : std::string(f[7]);
        r.cardHash = f[12] == "-" ? std::string() : std::string(f[12]);
        if (f[7].empty() || f[12].empty() || !HashLike(r.personHash) || !HashLike(r.cardHash))
            return fail("a damaged hash");
        // A pass opens, replaces and deletes the card by this name inside the vdir, so it must be
        // an entry of that folder.
        if (r.card.empty() || r.card.find('/') != std::string::npos || r.card == "." || r.card == "..")
            return fail("a card name that is not a file name");
        // While the UIDs ascend, the end is the right place and no search is needed. Otherwise
        // lower_bound finds the place, or the record that already has this UID.
        auto hint = fRecords.end();
        if (!fRecords.empty() && std::prev(hint)->first >= r.uid)
            hint = fRecords.lower_bound(r.uid);
        if (hint != fRecords.end() && hint->first == r.uid)
            return fail("a UID twice");
        // Written in order, so each record goes at the end.
        std::string uid = r.uid;
        // The key is a separate copy because r, with its own uid, is moved in the same call.
        fRecords.emplace_hint(hint, std::move(uid), std::move(r));
    }
    if (lineNumber < 2) {
        *error = "line " + std::to_string(lineNumber + 1) + ": the file ends early";
        fRecords.clear();
        return false;
    }
    // The file's name is only a hash of the path, so the path inside is compared too. A SyncState
    // made without a vdir accepts any and takes over the one it read.
    if (!fVdir.empty() && vdir != fVdir) {
        *error = "line 2: the state of another vdir (" + vdir + ")";
        fRecords.clear();
        return false;
    }
    fVdir = vdir;
    return true;
}

// A failure leaves the state empty, and a Save after it would replace the file that could not be
// read; Pass::Run returns before that.
status_t SyncState::Load(std::string* error)
{
    fRecords.clear();
    fStored.clear();
    std::string folder;
    status_t status = FolderPath(&folder);
    if (status != B_OK) {
        *error = "cannot make the sync state folder: " + std::string(status_text(status));
        return status;
    }
    std::string path = folder + "/" + LeafFor(fVdir);
    // Opened through its entry: a symbolic link there is never followed.
    BEntry entry(path.c_str());
    BFile file(&entry, B_READ_ONLY);
    // fStored stays empty here, so the next Save writes a file even without records, as Serialize
    // gives at least the header and the path.
    if (file.InitCheck() == B_ENTRY_NOT_FOUND)
        return B_OK;
    if (file.InitCheck() != B_OK) {
        *error = "cannot read " + path + ": " + status_text(file.InitCheck());
        return B_ERROR;
    }
    std::string bytes;
    if (file.ReadToEnd(&bytes, kMaxStateFile) != B_OK) {
        *error = "cannot read " + path;
        return B_IO_ERROR;
    }
    std::string why;
    if (!Parse(bytes, &why)) {
        *error = path + ": " + why + " (remove it to start over)";
        return B_BAD_DATA;
    }
    // Keeps the bytes as read, so that Save compares with what is really in the file.
    fStored = std::move(bytes);
    return B_OK;
}

status_t SyncState::Save(std::string* error)
{
    std::string bytes = Serialize();
    // A pass that changed nothing leaves the file untouched.
    if (bytes == fStored)
        return B_OK;
    std::string folder;
    status_t status = FolderPath(&folder);
    if (status != B_OK) {
        *error = "cannot make the sync state folder";
        return status;
    }
    std::string path = folder + "/" + LeafFor(fVdir);
    // What the last pass saw must survive a crash together with what it did.
    status = BAtomicFile::WriteWhole(path.c_str(), bytes.data(), bytes.size(), 0600);
    if (status != B_OK) {
        *error = "cannot write " + path + ": " + status_text(status);
        return B_IO_ERROR;
    }
    // Set only after the write succeeded, so a failed save is tried again by the next call.
    fStored = std::move(bytes);
    return B_OK;
}

}  // namespace rw
